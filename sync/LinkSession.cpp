/*
 * Makes an Ableton Link session the timeline the engine plays on. For each block Read works out
 * when its first frame is heard, asks Link for the beat at that moment and keeps the time.
 * RequestPlaying and ProposeTempo stamp their changes with that kept time, so they belong after
 * the Read of the same block. Joining and leaving the session is a separate path: two flags are
 * merged under a mutex that the block path never takes.
 */
#include "sync/LinkSession.h"

#include "engine/EngineConstants.h"
#include "kit/media/JackStream.h"
#include "rack/Parameters.h"
#include "sync/JackBlockClock.h"

#include <ableton/Link.hpp>
#include <ableton/link/HostTimeFilter.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <optional>

namespace {

int64_t ClockMicros(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

} // namespace

struct LinkSession::Impl {
    explicit Impl(const JackOutputStream* stream) : link(120.0) {
        if (stream != nullptr) {
            jackClock.emplace(*stream);
            jack = stream->Client()->Handle();
        }
    }

    // Link's clock at the first frame of the block about to be rendered.
    std::chrono::microseconds HeardAt() {
        if (jackClock) {
            jackClock->Advance();
            // JACK's clock is CLOCK_MONOTONIC, Link's CLOCK_MONOTONIC_RAW: the two are read
            // together to carry one over to the other.
            const jack_time_t heard = jack_frames_to_time(jack, jackClock->FrameTime());
            // Taken anew for each block because the system's time adjustment slews CLOCK_MONOTONIC
            // but not the raw clock, so their distance drifts. With raw at 5,000,300 and monotonic
            // at 5,000,000, 300 microseconds are added.
            const int64_t offset = ClockMicros(CLOCK_MONOTONIC_RAW) - ClockMicros(CLOCK_MONOTONIC);
            return std::chrono::microseconds(int64_t(heard) + offset);
        }
        // Without JACK the filter fits a line through pairs of frame count and host time, which
        // smooths the jitter of the calls. The first block counts as frame 0.
        const auto at = filter.sampleTimeToHostTime(double(frames));
        frames += kBlockFrames;
        return at;
    }

    ableton::Link link;
    ableton::link::HostTimeFilter<ableton::link::platform::Clock> filter;
    std::optional<JackBlockClock> jackClock;
    jack_client_t* jack = nullptr;
    uint64_t frames = 0;                // engine frames rendered, for the filter
    std::chrono::microseconds heard{0}; // the current block's time, for requests in it
    std::mutex enabling;                // control threads
};

LinkSession::LinkSession(const JackOutputStream* stream) : impl_(std::make_unique<Impl>(stream)) {
    impl_->link.enableStartStopSync(true);
}

LinkSession::~LinkSession() {
    impl_->link.enable(false);
}

void LinkSession::SetUsed(bool used) {
    used_.store(used, std::memory_order_relaxed);
    UpdateEnabled();
}

void LinkSession::SetWanted(bool wanted) {
    wanted_.store(wanted, std::memory_order_relaxed);
    UpdateEnabled();
}

// Link runs while either flag is set and stops only when both are clear. Callers store their flag
// before taking the lock, so whichever comes last sees both current values.
void LinkSession::UpdateEnabled() {
    std::lock_guard lock(impl_->enabling);
    const bool enable =
        used_.load(std::memory_order_relaxed) || wanted_.load(std::memory_order_relaxed);
    if (enable != impl_->link.isEnabled())
        impl_->link.enable(enable);
}

bool LinkSession::Enabled() const {
    return impl_->link.isEnabled();
}

void LinkSession::SetStartStopSync(bool on) {
    startStopSync_.store(on, std::memory_order_relaxed);
    impl_->link.enableStartStopSync(on);
}

size_t LinkSession::Peers() const {
    return impl_->link.numPeers();
}

void LinkSession::SetPeersCallback(void (*callback)(void* user, size_t peers), void* user) {
    // Both pointers are captured as they are: `callback` must not be null, and `user` must stay
    // valid for as long as Link can call. The call comes on a thread of Link's own.
    impl_->link.setNumPeersCallback([callback, user](size_t peers) { callback(user, peers); });
}

// The engine's own tempo is ignored, since a Link session has a tempo even without peers.
void LinkSession::Read(double, TimelineBlock* block) {
    const auto heard = impl_->HeardAt();
    impl_->heard = heard;
    const auto state = impl_->link.captureAudioSessionState();
    const bool startStop = startStopSync_.load(std::memory_order_relaxed);
    block->controlsPlay = startStop;
    // With start/stop sync off the timeline counts as rolling whatever the peers do, and
    // `controlsPlay` is false.
    block->rolling = !startStop || state.isPlaying();
    block->tempo = state.tempo();
    block->beat = state.beatAtTime(heard, kQuantum);
    block->beatsPerFrame = state.tempo() / 60.0 / kSampleRate;
    block->beatsPerBar = kQuantum;
}

void LinkSession::RequestPlaying(bool playing) {
    auto state = impl_->link.captureAudioSessionState();
    state.setIsPlaying(playing, impl_->heard);
    impl_->link.commitAudioSessionState(state);
}

void LinkSession::ProposeTempo(double tempo) {
    // Must come before the clamp, which would let a NaN through unchanged.
    if (!std::isfinite(tempo) || tempo <= 0.0)
        return;
    auto state = impl_->link.captureAudioSessionState();
    // A proposal of 500 goes out as kHighestTempo. Link keeps the beat at `heard` and changes the
    // slope from there.
    state.setTempo(std::clamp(tempo, double(kLowestTempo), double(kHighestTempo)), impl_->heard);
    impl_->link.commitAudioSessionState(state);
}
