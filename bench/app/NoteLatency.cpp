// Latency of a played note: from a note-on arriving at the master's midi1_in to the first
// audible frame of its output, on a private jackd with the dummy driver (64-frame periods by
// default).
//
// Method. A client of this process has a MIDI output connected to brume62-0:midi1_in, a second
// one two audio inputs fed by brume62-0:out_L/out_R. When asked, the first one writes the
// note-on at offset 0 of its period, so the event's frame is that cycle's
// jack_last_frame_time; the audio is kept by absolute frame as in knob_latency. With the
// sequencer stopped and the drums at level 0 the output is exactly zero between notes; the
// latency is the first non-zero frame at or after the note's frame minus that frame. A trial
// starts only after 8192 silent frames and is dropped when the server skipped a cycle
// between the note and the sound; trials that saw an xrun elsewhere are kept and counted
// (the note's frame is the cycle's own, not an estimate an xrun could bend).
//   note_latency [PERIOD] [TRIALS]
#include "BenchRack.h"

#include <jack/midiport.h>

#include <cstdio>
#include <thread>

namespace {

class NotePlayer {
public:
    explicit NotePlayer(size_t frames) : frames_(frames) {}
    // Two clients, so the graph runs player, instance, recorder in that order: one client
    // for both ends would close a loop, and the server would delay one of its edges by a
    // period.
    bool Open(const std::string& server) {
        if (client_.Open("noteplay", server) != B_OK || listener_.Open("noterec", server) != B_OK)
            return false;
        midi_ = client_.RegisterMidiPort("midi_out", true);
        recorder_ = std::make_unique<bench::FrameRecorder>(&listener_, "rec", frames_);
        return midi_ != nullptr && recorder_->Ok() &&
               client_.AddProcessHandler(&NotePlayer::OnProcess, this) == B_OK &&
               listener_.AddProcessHandler(&NotePlayer::OnRecord, this) == B_OK &&
               client_.Activate() == B_OK && listener_.Activate() == B_OK &&
               client_.Connect(jack_port_name(midi_), "brume62-0:midi1_in") == B_OK &&
               recorder_->Listen("brume62-0:out_L", "brume62-0:out_R");
    }
    ~NotePlayer() {
        client_.Close();
        listener_.Close();
    }

    // Any thread: the next cycle writes this message at its first frame.
    void Request(uint8_t status, uint8_t note, uint8_t velocity) {
        pending_.store(uint32_t(status) << 16 | uint32_t(note) << 8 | velocity,
                       std::memory_order_release);
    }
    bool Pending() const { return pending_.load(std::memory_order_acquire) != 0; }
    // The frame of the last message written.
    uint64_t WrittenAt() const { return writtenAt_.load(std::memory_order_acquire); }
    const bench::FrameRecorder& Recorder() const { return *recorder_; }
    uint32_t Xruns() const { return client_.Xruns(); }

private:
    static void OnProcess(void* user, jack_nframes_t frames) {
        auto* self = static_cast<NotePlayer*>(user);
        void* out = jack_port_get_buffer(self->midi_, frames);
        jack_midi_clear_buffer(out);
        if (const uint32_t message = self->pending_.load(std::memory_order_acquire)) {
            const jack_midi_data_t bytes[3] = {jack_midi_data_t(message >> 16),
                                               jack_midi_data_t(message >> 8),
                                               jack_midi_data_t(message)};
            if (jack_midi_event_write(out, 0, bytes, 3) == 0) {
                self->writtenAt_.store(jack_last_frame_time(self->client_.Handle()),
                                       std::memory_order_release);
                self->pending_.store(0, std::memory_order_release);
            }
        }
    }
    static void OnRecord(void* user, jack_nframes_t frames) {
        static_cast<NotePlayer*>(user)->recorder_->Process(frames);
    }

    size_t frames_;
    JackClient client_;   // the MIDI output
    JackClient listener_; // the audio inputs
    jack_port_t* midi_ = nullptr;
    std::unique_ptr<bench::FrameRecorder> recorder_;
    std::atomic<uint32_t> pending_{0};   // written by the main thread, cleared by the process
    std::atomic<uint64_t> writtenAt_{0}; // process thread
};

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

int main(int argc, char** argv) {
    const unsigned period = argc > 1 ? unsigned(std::atoi(argv[1])) : 64;
    const int trials = argc > 2 ? std::atoi(argv[2]) : 40;
    const double rate = 44100;
    std::printf("note latency: period %u frames, load before %s\n", period,
                bench::LoadAverage().c_str());

    bench::Rack rack(unsigned(rate), period);
    if (!rack.Ready() || !rack.StartInstance(BRUME62_BINARY, BRUME62_DATA) || !rack.Connect()) {
        std::fprintf(stderr, "the rack did not start\n");
        return 1;
    }
    // 303 0 listens on channel 1; its drums are silent and its sequencer stays stopped.
    rack.ReceiveOn(0, 1);
    rack.SendToAll(bench::Rack::Knob(FourCC("kitl"), 0.0f));

    NotePlayer player(size_t(rate) * size_t(trials + 10));
    if (!player.Open(rack.Server())) {
        std::fprintf(stderr, "the note player did not start\n");
        return 1;
    }
    const bench::FrameRecorder& r = player.Recorder();
    std::vector<double> latencies;
    int noisy = 0, disturbed = 0, unheard = 0, withXruns = 0;
    for (int trial = 0; trial < trials; ++trial) {
        // Wait (up to 3 s) for 8192 silent frames: the last note's tail is over.
        bool quiet = false;
        for (int wait = 0; wait < 300 && !quiet; ++wait) {
            const uint64_t end = r.End();
            quiet = end > r.First() + 8192 && r.AllSilent(end - 8192, end);
            if (!quiet)
                Sleep(10);
        }
        if (!quiet) {
            ++noisy;
            continue;
        }
        Sleep(trial * 3 % 20); // the note lands anywhere in the server's cycle
        const uint32_t xruns = player.Xruns();
        player.Request(0x90, 40, 100);
        while (player.Pending())
            Sleep(1);
        const uint64_t on = player.WrittenAt();
        Sleep(150);
        player.Request(0x80, 40, 0);
        while (player.Pending())
            Sleep(1);
        const uint64_t end = r.End();
        uint64_t heard = 0;
        for (uint64_t f = on; f < end && heard == 0; ++f)
            if (r.Has(f) && !r.Silent(f))
                heard = f;
        withXruns += player.Xruns() != xruns ? 1 : 0;
        if (heard != 0 && !r.AllPresent(on, heard + 1))
            ++disturbed;
        else if (heard == 0)
            ++unheard;
        else
            latencies.push_back(double(heard - on));
        Sleep(200);
    }
    bench::PrintFrames("note-on at midi1_in to first audible frame", latencies, rate);
    std::printf("one period = %u frames; dropped trials: %d never quiet, %d with a skipped "
                "cycle, %d unheard; %d of the trials saw an xrun\n",
                period, noisy, disturbed, unheard, withXruns);
    std::printf("load after %s\n", bench::LoadAverage().c_str());
    return 0;
}
