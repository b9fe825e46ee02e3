// A JACK transport peer for tests and benchmarks: a client of its own that can be the
// timebase master (stating bar, beat and tick at a tempo it is told, in 4/4 from frame 0, or
// any tempo value at all for bad-input checks), starts, stops and relocates the transport,
// and records once per cycle where the transport was, so that a frame of the server's clock
// can be turned into a transport position afterwards.
#pragma once

#include "kit/media/JackClient.h"

#include <jack/transport.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class JackTransportDriver {
public:
    JackTransportDriver(const std::string& server, size_t cycles,
                        const std::string& name = "transport");
    ~JackTransportDriver();
    JackTransportDriver(const JackTransportDriver&) = delete;
    JackTransportDriver& operator=(const JackTransportDriver&) = delete;

    bool Ok() const { return ok_; }
    // Becomes the timebase master stating `tempo` (any value, stated as it is).
    bool Lead(double tempo);
    void SetTempo(double tempo) { tempo_.store(tempo, std::memory_order_relaxed); }
    void Start() { jack_transport_start(client_.Handle()); }
    void Stop() { jack_transport_stop(client_.Handle()); }
    void Locate(jack_nframes_t frame) { jack_transport_locate(client_.Handle(), frame); }
    // The transport now, from any thread.
    jack_transport_state_t Query(jack_position_t* position) const {
        return jack_transport_query(client_.Handle(), position);
    }

    struct Cycle {
        uint32_t frameTime = 0; // the server's frame time at the cycle's start
        uint32_t frame = 0;     // the transport's frame then
        bool rolling = false;
        uint64_t usecs = 0;       // the server's clock (microseconds) at the cycle's start
        double periodUsecs = 0.0; // its estimate of the cycle's length
    };
    size_t Count() const { return count_.load(std::memory_order_acquire); }
    const Cycle& operator[](size_t i) const { return cycles_[i]; }
    // The transport's frame at server frame time `frameTime` (a rolling cycle recorded
    // around it); false when no recorded rolling cycle holds it.
    bool TransportFrameAt(uint64_t frameTime, double* frame) const;
    // The server's clock at frame time `frameTime`, as the server had it then (its frame
    // clock and the system clock drift apart: mapping an old frame with today's estimate
    // is off by the drift since); false when no recorded cycle holds it.
    bool UsecsAt(uint64_t frameTime, double* usecs) const;
    JackClient& Client() { return client_; }

private:
    static void Process(void* user, jack_nframes_t frames);
    static void Timebase(jack_transport_state_t, jack_nframes_t, jack_position_t* position, int,
                         void* user);

    JackClient client_;
    std::vector<Cycle> cycles_;
    std::atomic<size_t> count_{0};
    std::atomic<double> tempo_{120.0};
    bool leading_ = false;
    bool ok_ = false;
};
