// Latency of a knob: from the moment a knob message leaves for the hub to the first frame of
// the rack's output that carries the change, on a private jackd with the dummy driver.
//
// Method. A playing master instance's outputs go to a recorder client of this process, which
// keeps every frame by its absolute JACK frame time (jack_last_frame_time of the cycle plus
// the offset in the period). The knob is the volume ('ampl'): 0 makes the instance's output
// exactly zero from the block that applies it, so the change is found without thresholds.
// Right before sending 'ampl' 0 to the hub, this process reads jack_frame_time(), the
// server's estimate of the current frame on the same time line, kept within the cycle that
// has begun (jack_last_frame_time(); a late cycle lets the estimate run past it). The latency is
// the first frame of the lasting silence minus that frame. A frame computed in the cycle that
// starts at frame F is counted as frame F + offset: the server's own output latency, which is the
// same for every client, is left out. Trials in which the output was already silent, or in which
// the server reported an xrun between the send and the analysis (a late cycle bends the
// frame time line the send is stamped on), are dropped and counted.
//   knob_latency [PERIOD] [TRIALS]
#include "BenchRack.h"

#include <cstdio>
#include <thread>

namespace {

struct Peer {
    JackClient client;
    std::unique_ptr<bench::FrameRecorder> recorder;
    static void Process(void* user, jack_nframes_t frames) {
        static_cast<Peer*>(user)->recorder->Process(frames);
    }
};

// The frame on the server's time line at which a message leaves now: the estimate of
// jack_frame_time(), kept within the cycle that has begun (the timer it reads is updated at
// each cycle's start, so the next cycle has not begun). A late cycle makes the estimate run
// past the cycle's end; *clamped counts those.
uint64_t SendFrame(jack_client_t* client, unsigned period, int* clamped) {
    const uint64_t cycle = jack_last_frame_time(client);
    const uint64_t estimate = jack_frame_time(client);
    const uint64_t sent = std::clamp<uint64_t>(estimate, cycle, cycle + period - 1);
    *clamped += sent != estimate ? 1 : 0;
    return sent;
}

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

int main(int argc, char** argv) {
    const unsigned period = argc > 1 ? unsigned(std::atoi(argv[1])) : 256;
    const int trials = argc > 2 ? std::atoi(argv[2]) : 30;
    const double rate = 44100;
    std::printf("knob latency: period %u frames, load before %s\n", period,
                bench::LoadAverage().c_str());

    bench::Rack rack(unsigned(rate), period);
    if (!rack.Ready() || !rack.StartInstance(BRUME62_BINARY, BRUME62_DATA) || !rack.Connect()) {
        std::fprintf(stderr, "the rack did not start\n");
        return 1;
    }
    Peer peer;
    if (peer.client.Open("knobrec", rack.Server()) != B_OK)
        return 1;
    const size_t capacity = size_t(rate) * size_t(trials + 4);
    peer.recorder = std::make_unique<bench::FrameRecorder>(&peer.client, "rec", capacity);
    if (!peer.recorder->Ok() || peer.client.AddProcessHandler(&Peer::Process, &peer) != B_OK ||
        peer.client.Activate() != B_OK ||
        !peer.recorder->Listen("brume62-0:out_L", "brume62-0:out_R")) {
        std::fprintf(stderr, "the recorder did not start\n");
        return 1;
    }
    rack.SendToAll(BMessage(FourCC("flon")));
    Sleep(500);

    std::vector<double> latencies;
    int alreadySilent = 0, gaps = 0, noChange = 0, clamped = 0;
    const uint32_t xrunsBefore = peer.client.Xruns();
    for (int trial = 0; trial < trials; ++trial) {
        BMessage loud = bench::Rack::Knob(FourCC("ampl"), 1.0f);
        rack.Hub().SendMessage(&loud);
        Sleep(300 + trial * 7 % 50); // spreads the sends over the period
        const uint32_t xrunsAtSend = peer.client.Xruns();
        const uint64_t sent = SendFrame(peer.client.Handle(), period, &clamped);
        BMessage quiet = bench::Rack::Knob(FourCC("ampl"), 0.0f);
        rack.Hub().SendMessage(&quiet);
        Sleep(300);
        const bench::FrameRecorder& r = *peer.recorder;
        const uint64_t end = r.End();
        // The silence must last (a playing voice is never silent for 4096 frames); it must
        // begin after frames that still sounded.
        const uint64_t lookBack = 2 * period;
        uint64_t silenceStart = 0, run = 0;
        for (uint64_t f = sent - lookBack; f < end && silenceStart == 0; ++f) {
            run = r.Has(f) && r.Silent(f) ? run + 1 : 0;
            if (run == 4096)
                silenceStart = f + 1 - run;
        }
        if (peer.client.Xruns() != xrunsAtSend) {
            ++gaps; // a late cycle bends the frame time line the send was stamped on
        } else if (silenceStart == 0) {
            ++noChange;
        } else if (silenceStart == sent - lookBack) {
            ++alreadySilent;
        } else if (!r.AllPresent(sent - lookBack, silenceStart + 4096)) {
            ++gaps;
        } else {
            latencies.push_back(double(int64_t(silenceStart) - int64_t(sent)));
        }
    }
    const uint32_t xruns = peer.client.Xruns() - xrunsBefore;
    bench::PrintFrames("knob message to silence", latencies, rate);
    std::printf("bound: one period + one 64-frame block = %u frames\n", period + 64);
    std::printf(
        "dropped trials: %d already silent, %d with an xrun or a skipped cycle, %d without change; "
        "%u xruns during the trials; %d send estimates kept within their cycle\n",
        alreadySilent, gaps, noChange, xruns, clamped);
    std::printf("load after %s\n", bench::LoadAverage().c_str());
    peer.client.Close();
    return 0;
}
