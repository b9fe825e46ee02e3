/*
 * Drives and observes the JACK transport from a client of its own. Process logs one entry per
 * cycle until the log is full, pairing the server's frame time with the transport position and the
 * microsecond clock. Timebase, installed by Lead, turns the transport frame into bar, beat and
 * tick. UsecsAt and TransportFrameAt later search the log backwards to map a frame time.
 */
#include "testsupport/JackTransportDriver.h"

#include <cmath>

JackTransportDriver::JackTransportDriver(const std::string& server, size_t cycles,
                                         const std::string& name)
    : cycles_(cycles) {
    ok_ = client_.Open(name, server) == B_OK &&
          client_.AddProcessHandler(&JackTransportDriver::Process, this) == B_OK &&
          client_.Activate() == B_OK;
}

JackTransportDriver::~JackTransportDriver() {
    // Needs the open client, so it comes before Close.
    if (leading_)
        jack_release_timebase(client_.Handle());
    client_.Close();
}

bool JackTransportDriver::Lead(double tempo) {
    // Stored before the callback is registered, so that the callback starts from this tempo and
    // not the initial 120.
    SetTempo(tempo);
    leading_ =
        jack_set_timebase_callback(client_.Handle(), 0, &JackTransportDriver::Timebase, this) == 0;
    return leading_;
}

void JackTransportDriver::Process(void* user, jack_nframes_t) {
    auto* self = static_cast<JackTransportDriver*>(user);
    const size_t count = self->count_.load(std::memory_order_relaxed);
    if (count == self->cycles_.size())
        return;
    jack_position_t position;
    const jack_transport_state_t state = jack_transport_query(self->client_.Handle(), &position);
    Cycle& c = self->cycles_[count];
    c.frameTime = jack_last_frame_time(self->client_.Handle());
    c.frame = position.frame;
    c.rolling = state == JackTransportRolling;
    jack_nframes_t frames = 0;
    jack_time_t now = 0;
    jack_time_t next = 0;
    float period = 0.0f;
    // On failure periodUsecs stays 0, which UsecsAt treats as no answer.
    if (jack_get_cycle_times(self->client_.Handle(), &frames, &now, &next, &period) == 0) {
        c.usecs = now;
        c.periodUsecs = double(next - now);
    }
    self->count_.store(count + 1, std::memory_order_release);
}

// Bar, beat and tick from frame 0 at the tempo, whatever it is; a tempo that is no usable
// number states beat 1 of bar 1.
void JackTransportDriver::Timebase(jack_transport_state_t, jack_nframes_t,
                                   jack_position_t* position, int, void* user) {
    auto* self = static_cast<JackTransportDriver*>(user);
    const double tempo = self->tempo_.load(std::memory_order_relaxed);
    double beats = double(position->frame) * tempo / (60.0 * double(position->frame_rate));
    // The upper bound also keeps the bar number within int32_t. The tempo itself is still passed
    // on unchanged below.
    if (!std::isfinite(beats) || beats < 0.0 || beats > 1e9)
        beats = 0.0;
    // At 48000 Hz and tempo 120, frame 108000 is 4.5 beats: one whole bar and half a beat, stated
    // as bar 2, beat 1, tick 960, with a bar start tick of 7680.
    const double bars = std::floor(beats / 4.0);
    const double inBar = beats - bars * 4.0;
    position->valid = jack_position_bits_t(position->valid | JackPositionBBT);
    position->bar = int32_t(bars) + 1;
    position->beat = int32_t(inBar) + 1;
    position->tick = int32_t((inBar - std::floor(inBar)) * 1920.0);
    position->bar_start_tick = bars * 4.0 * 1920.0;
    position->beats_per_bar = 4.0f;
    position->beat_type = 4.0f;
    position->ticks_per_beat = 1920.0;
    position->beats_per_minute = tempo;
}

bool JackTransportDriver::UsecsAt(uint64_t frameTime, double* usecs) const {
    const uint32_t at = uint32_t(frameTime);
    const uint32_t period = client_.BufferSize();
    for (size_t i = Count(); i-- > 0;) {
        const Cycle& c = cycles_[i];
        // The signed difference survives the wrap of the 32-bit frame clock: frame 5 lies 10
        // frames into a cycle that began at 0xFFFFFFFB. A negative result means the cycle began
        // later, so the search goes on to older ones.
        const int32_t into = int32_t(at - c.frameTime);
        if (into < 0)
            continue;
        // This is the newest cycle starting at or before the frame; if the frame lies past its
        // end, it fell into a gap in the log. Otherwise the time is interpolated: 128 frames into
        // a 256-frame cycle adds half of periodUsecs.
        if (into >= int32_t(period) || c.periodUsecs <= 0.0)
            return false;
        *usecs = double(c.usecs) + double(into) * c.periodUsecs / double(period);
        return true;
    }
    return false;
}

bool JackTransportDriver::TransportFrameAt(uint64_t frameTime, double* frame) const {
    const size_t count = Count();
    const uint32_t at = uint32_t(frameTime);
    for (size_t i = count; i-- > 0;) {
        const Cycle& c = cycles_[i];
        const int32_t into = int32_t(at - c.frameTime);
        if (into < 0)
            continue;
        const uint32_t period = client_.BufferSize();
        // A stopped transport does not advance with the server's clock, so there is nothing to add
        // to. In a rolling cycle that began at transport frame 4800, 100 frames in gives 4900.
        if (!c.rolling || into >= int32_t(period))
            return false;
        *frame = double(c.frame) + double(into);
        return true;
    }
    return false;
}
