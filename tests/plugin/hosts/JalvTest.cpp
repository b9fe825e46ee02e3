// The plugin in jalv, the reference LV2 host, on a private JACK server with the dummy driver:
// a client of the test records jalv's audio outputs.
#include "HostTools.h"
#include "testsupport/JackMidiSender.h"
#include "testsupport/JackRecorder.h"
#include "testsupport/JackServer.h"
#include "testsupport/PitchEstimator.h"
#include "testsupport/SampleChecks.h"
#include "testsupport/SpawnedProcess.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kPeriod = 256;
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
    }
    void TearDown() override {
        jalv_.reset();
        observer_.Close();
        server_.reset();
        fs::remove_all(dir_);
    }
    // Starts jalv with the plugin and waits until its ports are there.
    void StartJalv(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {hosttest::FindTool("jalv"), "-n", kClient, "-x"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(HOST_TEST_PLUGIN_URI);
        jalv_ = std::make_unique<SpawnedProcess>(
            args,
            std::vector<std::string>{"JACK_DEFAULT_SERVER=" + server_->Name(),
                                     "LV2_PATH=" HOST_TEST_LV2_PATH},
            (dir_ / "jalv.log").string(), SpawnedProcess::Stdio::Interactive);
        ASSERT_EQ(observer_.Open("observer", server_->Name()), B_OK);
        ASSERT_TRUE(WaitFor([&] { return AudioOutputs().size() == 2; }, 20s)) << jalv_->Log();
    }
    std::vector<std::string> AudioOutputs() const {
        return PortsOf(observer_.Handle(), kClient, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    }
    std::vector<std::string> MidiPorts(unsigned long flags) const {
        return PortsOf(observer_.Handle(), kClient, JACK_DEFAULT_MIDI_TYPE, flags);
    }

    std::unique_ptr<JackServer> server_;
    fs::path dir_;
    std::unique_ptr<SpawnedProcess> jalv_;
    JackClient observer_; // the test's view of the server's ports
};

TEST_F(JalvOnJack, PlaysANoteItIsSentOnItsMidiInput) {
    StartJalv();
    const std::vector<std::string> midiIn = MidiPorts(JackPortIsInput);
    ASSERT_EQ(midiIn.size(), 1u);
    JackMidiSender keyboard(server_->Name());
    ASSERT_TRUE(keyboard.Ok());
    ASSERT_TRUE(keyboard.ConnectTo(midiIn[0]));
    JackRecorder recorder(server_->Name(), kRate);
    ASSERT_TRUE(recorder.Ok());
    const std::vector<std::string> outs = AudioOutputs();
    ASSERT_TRUE(recorder.Listen(outs[0], outs[1]));
    ASSERT_TRUE(keyboard.Send(0x90, 69, 100));
    ASSERT_TRUE(WaitFor([&] { return recorder.Full(); }, 20s));
    ASSERT_TRUE(jalv_->Running()) << jalv_->Log();
    if (!kSampleChecks)
        return;
    const std::vector<float>& left = recorder.Left();
    EXPECT_NEAR(EstimatePitch(left, kRate, 300.0, 600.0), 440.0, 2.0);
}

} // namespace

int main(int argc, char** argv) {
    return hosttest::RunWithTools(argc, argv, {"jalv", "jackd"});
}
