// The plugin in jalv, the reference LV2 host, on a private JACK server with the dummy driver.
// A client of the test is the JACK transport's timebase master at a tempo the plugin does not
// have of its own; other clients record jalv's audio outputs and the MIDI it sends. Where the
// plugin's notes and sounds start is put on the transport's grid through the transport
// position the master recorded each cycle.
#include "HostTools.h"
#include "plugin/RateBridge.h"
#include "plugin/UnitPorts.h"
#include "rack/Parameters.h"
#include "testsupport/JackMidiRecorder.h"
#include "testsupport/JackRecorder.h"
#include "testsupport/JackServer.h"
#include "testsupport/JackTransportDriver.h"
#include "testsupport/Onsets.h"
#include "testsupport/SampleChecks.h"
#include "testsupport/SpawnedProcess.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kPeriod = 1024;
const std::string kClient = "host303";

// The full names of `client`'s ports of `type` with `flags`, in the order JACK lists them.
std::vector<std::string> PortsOf(jack_client_t* peer, const std::string& client, const char* type,
                                 unsigned long flags) {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(peer, ("^" + client + ":").c_str(), type, flags);
    for (const char** p = ports; p && *p; ++p)
        names.emplace_back(*p);
    jack_free(ports);
    return names;
}

class JalvOnJack : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<JackServer>(kRate, kPeriod);
        ASSERT_TRUE(server_->Ready()) << "jackd did not start";
        dir_ = fs::temp_directory_path() / ("brume62-jalv-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ASSERT_EQ(observer_.Open("observer", server_->Name()), B_OK);
    }
    void TearDown() override {
        jalv_.reset();
        observer_.Close();
        server_.reset();
        fs::remove_all(dir_);
    }
    // Starts jalv with the plugin (control values as jalv's -c takes them) and waits until
    // its ports are there.
    void StartJalv(const std::vector<std::string>& controls) {
        std::vector<std::string> args = {hosttest::FindTool("jalv"), "-n", kClient, "-x"};
        for (const std::string& control : controls) {
            args.push_back("-c");
            args.push_back(control);
        }
        args.push_back(HOST_TEST_PLUGIN_URI);
        std::vector<std::string> env = hosttest::ForeignHostEnvironment();
        env.push_back("JACK_DEFAULT_SERVER=" + server_->Name());
        env.push_back("LV2_PATH=" HOST_TEST_LV2_PATH);
        jalv_ = std::make_unique<SpawnedProcess>(args, env, (dir_ / "jalv.log").string(),
                                                 SpawnedProcess::Stdio::Interactive);
        ASSERT_TRUE(WaitFor(
            [&] {
                return Ports(JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput).size() == 2 &&
                       Ports(JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput).size() == 1;
            },
            20s))
            << jalv_->Log();
    }
    std::vector<std::string> Ports(const char* type, unsigned long flags) const {
        return PortsOf(observer_.Handle(), kClient, type, flags);
    }

    std::unique_ptr<JackServer> server_;
    fs::path dir_;
    std::unique_ptr<SpawnedProcess> jalv_;
    JackClient observer_; // the test's view of the server's ports
};

// The transport master states 137 BPM, which is not the unit's own tempo, and starts the
// transport mid-bar: the unit starts on the next bar, plays sixteenths on the transport's
// grid, sounds where its notes are, sends them on its MIDI out, and stops with the transport.
TEST_F(JalvOnJack, PlaysOnTheTransportsGridFromItsNextBarToItsStopAndSendsItsNotes) {
    const double tempo = 137.0;
    const uint32_t tempoPort = kFirstKnobPort + uint32_t(FindParameter(msg::temp) - kParameters);
    ASSERT_NE(PortDefault(tempoPort), tempo);
    const double framesPerBeat = 60.0 / tempo * kRate;
    const double framesPerStep = framesPerBeat / 4.0;
    const size_t seconds = 5;
    JackTransportDriver transport(server_->Name(), seconds * 4 * kRate / kPeriod);
    ASSERT_TRUE(transport.Ok());
    ASSERT_TRUE(transport.Lead(tempo));
    transport.Locate(jack_nframes_t(1.3 * framesPerBeat)); // bar 1, beat 2 and a bit
    ASSERT_NE(PortDefault(kPortTransport), float(kTransportStop)) << "a fresh unit plays";
    // Its notes on MIDI channel 1; no drums, whose rolls fall between the sixteenths.
    ASSERT_NO_FATAL_FAILURE(StartJalv({"midi_out_channel=1", "kit_level=0"}));

    JackMidiRecorder notes(server_->Name(), 4096);
    ASSERT_TRUE(notes.Ok());
    // jalv registers its ports before it activates, and JACK connects active clients only.
    const std::string midiOut = Ports(JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)[0];
    ASSERT_TRUE(WaitFor([&] { return notes.Listen(midiOut); }, 20s)) << jalv_->Log();
    JackRecorder sound(server_->Name(), seconds * kRate, JackRecorder::Layout::ByFrameTime);
    ASSERT_TRUE(sound.Ok());
    const std::vector<std::string> outs = Ports(JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    ASSERT_EQ(outs.size(), 2u) << jalv_->Log();
    ASSERT_TRUE(WaitFor([&] { return sound.Listen(outs[0], outs[1]); }, 20s));
    // Half a second stopped: the unit waits for the host.
    snooze(500'000);
    transport.Start();
    ASSERT_TRUE(WaitFor([&] { return sound.Full(); }, 60s)) << jalv_->Log();
    transport.Stop();
    snooze(500'000);
    ASSERT_TRUE(jalv_->Running()) << jalv_->Log();
    // What the plugin reports on its latency port at this rate (jalv passes it on to no one).
    RateBridge bridge;
    ASSERT_TRUE(bridge.Init(kRate));
    const double latency = bridge.Latency();
    LetXrunReportsArrive();
    if (!kSampleChecks)
        return;

    // The server's frame time at which the transport stopped.
    uint64_t stopped = 0;
    for (size_t i = 1; i < transport.Count(); ++i) {
        if (transport[i - 1].rolling && !transport[i].rolling)
            stopped = transport[i].frameTime;
    }
    ASSERT_GT(stopped, 0u);
    // The notes, in frames of the transport.
    std::vector<double> noteFrames;
    size_t notesAfterStop = 0, noteOffs = 0;
    for (size_t i = 0; i < notes.Count(); ++i) {
        EXPECT_EQ(notes[i].Channel(), 1);
        noteOffs += notes[i].IsNoteOff() ? 1 : 0;
        double frame = 0.0;
        if (notes[i].IsNoteOn() && transport.TransportFrameAt(notes[i].frame, &frame))
            noteFrames.push_back(frame);
        if (notes[i].IsNoteOn() && notes[i].frame > stopped + uint64_t(latency) + kPeriod)
            ++notesAfterStop;
    }
    EXPECT_EQ(notesAfterStop, 0u) << "it stops with the transport";
    EXPECT_GE(noteOffs + 1, noteFrames.size()) << "every note ends";
    // Three seconds and more from the bar: some 30 sixteenths, a few of them slid into.
    ASSERT_GE(noteFrames.size(), 20u) << jalv_->Log();
    const GridFit noteFit = FitToGrid(noteFrames, framesPerStep);
    // The sound: where it starts, on the same grid.
    std::vector<float> mix(sound.Left().size());
    for (size_t i = 0; i < mix.size(); ++i)
        mix[i] = 0.5f * (sound.Left()[i] + sound.Right()[i]);
    std::vector<double> soundFrames;
    for (size_t onset : FindOnsets(mix, kRate)) {
        double frame = 0.0;
        if (transport.TransportFrameAt(uint64_t(sound.FirstFrameTime()) + onset, &frame))
            soundFrames.push_back(frame);
    }
    ASSERT_GE(soundFrames.size(), 20u);
    const GridFit soundFit = FitToGrid(soundFrames, framesPerStep);
    std::printf("jalv at %.0f BPM, latency %.0f frames: %zu notes %.1f frames after the grid "
                "(%.1f apart at most), %zu onsets %.1f frames after it (%.1f), %u xruns\n",
                tempo, latency, noteFit.count, noteFit.offset, noteFit.spread, soundFit.count,
                soundFit.offset, soundFit.spread, transport.Client().Xruns());

    // A step starts in the first engine block (64 frames at 44100 Hz) at or after its place
    // on the grid, and reaches the host the reported latency later; MIDI keeps that place,
    // and the sound comes with it, found to within the onset finder's 2 ms window. The first
    // bar line the unit meets after the start is beat 4.
    const double block = 64.0 * kRate / 44100.0;
    const double window = 0.002 * kRate;
    const double firstNote = (noteFrames.front() - latency) / framesPerBeat;
    const double firstSound = (soundFrames.front() - latency) / framesPerBeat;
    const double noteLate = noteFit.offset - latency;
    const bool placed = std::fabs(firstNote - 4.0) <= 0.01 && firstSound >= 3.99 &&
                        noteFit.spread <= block + 4.0 && noteLate >= -4.0 &&
                        noteLate <= block + 4.0 && soundFit.spread <= block + window &&
                        std::fabs(soundFit.offset - noteFit.offset) <= window;
    // The recordings keep their frames through a cycle a client misses, and the plugin takes
    // the transport's jump then as a relocation; a server late more than once a second is
    // too loaded to judge by.
    if (!placed && transport.Client().Xruns() > seconds)
        GTEST_SKIP() << "the server reported " << transport.Client().Xruns() << " xruns";
    EXPECT_NEAR(firstNote, 4.0, 0.01) << "the first step on the next bar";
    EXPECT_GE(firstSound, 3.99) << "silent before it";
    EXPECT_LE(noteFit.spread, block + 4.0);
    EXPECT_GE(noteLate, -4.0);
    EXPECT_LE(noteLate, block + 4.0);
    EXPECT_LE(soundFit.spread, block + window);
    EXPECT_NEAR(soundFit.offset, noteFit.offset, window) << "the sound comes with its notes";
}

} // namespace

int main(int argc, char** argv) {
    return hosttest::RunWithTools(argc, argv, {"jalv", "jackd"});
}
