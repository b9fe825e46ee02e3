// Second JACK clients for the stream tests: a recorder that captures two ports and a player
// that feeds two ports, each on a JackClient of its own in this process. Their buffers are
// allocated up front; the process thread fills or reads them.
#pragma once

#include "JackServer.h"
#include "kit/kernel/Time.h"
#include "kit/media/JackClient.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// ThreadSanitizer slows every thread several times over; a non-real-time JACK server then
// misses cycles by the dozen and hands clients half-written or stale buffers. Tests still run
// every path under it (that is what it is for) but check sample data only without it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSampleChecks = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kSampleChecks = false;
#else
constexpr bool kSampleChecks = true;
#endif
#else
constexpr bool kSampleChecks = true;
#endif

template <typename Condition>
bool WaitFor(Condition condition, bigtime_t limit = 10'000'000) {
    const bigtime_t deadline = system_time() + limit; // bounds a hang, measures nothing
    while (!condition()) {
        if (system_time() > deadline) {
            return false;
        }
        snooze(1000);
    }
    return true;
}

// Records `frames` frames of two input ports, then stops.
class Recorder {
public:
    Recorder(const std::string& server, size_t frames) : left_(frames), right_(frames) {
        ok_ = client_.Open("recorder", server) == B_OK;
        portL_ = client_.RegisterAudioPort("rec_L", false);
        portR_ = client_.RegisterAudioPort("rec_R", false);
        ok_ = ok_ && portL_ != nullptr && portR_ != nullptr &&
              client_.AddProcessHandler(&Recorder::Process, this) == B_OK &&
              client_.Activate() == B_OK;
    }
    // The process thread must stop before the buffers go.
    ~Recorder() { client_.Close(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool Ok() const { return ok_; }
    // Connects the ports `left` and `right` (full names) to the recorder.
    bool Listen(const std::string& left, const std::string& right) {
        return client_.Connect(left, client_.Name() + ":rec_L") == B_OK &&
               client_.Connect(right, client_.Name() + ":rec_R") == B_OK;
    }
    bool Full() const { return count_.load(std::memory_order_acquire) == left_.size(); }
    // Valid once Full().
    const std::vector<float>& Left() const { return left_; }
    const std::vector<float>& Right() const { return right_; }
    JackClient& Client() { return client_; }

private:
    static void Process(void* user, jack_nframes_t frames) {
        auto* self = static_cast<Recorder*>(user);
        const auto* l = static_cast<const float*>(jack_port_get_buffer(self->portL_, frames));
        const auto* r = static_cast<const float*>(jack_port_get_buffer(self->portR_, frames));
        size_t count = self->count_.load(std::memory_order_relaxed);
        for (size_t i = 0; i < frames && count < self->left_.size(); ++i, ++count) {
            self->left_[count] = l[i];
            self->right_[count] = r[i];
        }
        self->count_.store(count, std::memory_order_release);
    }

    JackClient client_;
    jack_port_t* portL_ = nullptr;
    jack_port_t* portR_ = nullptr;
    std::vector<float> left_;
    std::vector<float> right_;
    std::atomic<size_t> count_{0};
    bool ok_ = false;
};

// Plays a signal into two output ports: `Sample(n, channel)` gives frame n.
class Player {
public:
    using Signal = float (*)(uint64_t frame, int channel, double rate);

    Player(const std::string& server, Signal signal) : signal_(signal) {
        ok_ = client_.Open("player", server) == B_OK;
        portL_ = client_.RegisterAudioPort("play_L", true);
        portR_ = client_.RegisterAudioPort("play_R", true);
        rate_ = client_.SampleRate();
        ok_ = ok_ && portL_ != nullptr && portR_ != nullptr &&
              client_.AddProcessHandler(&Player::Process, this) == B_OK &&
              client_.Activate() == B_OK;
    }
    // The process thread must stop before the player goes.
    ~Player() { client_.Close(); }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool Ok() const { return ok_; }
    bool Feed(const std::string& left, const std::string& right) {
        return client_.Connect(client_.Name() + ":play_L", left) == B_OK &&
               client_.Connect(client_.Name() + ":play_R", right) == B_OK;
    }

private:
    static void Process(void* user, jack_nframes_t frames) {
        auto* self = static_cast<Player*>(user);
        auto* l = static_cast<float*>(jack_port_get_buffer(self->portL_, frames));
        auto* r = static_cast<float*>(jack_port_get_buffer(self->portR_, frames));
        for (size_t i = 0; i < frames; ++i, ++self->frame_) {
            l[i] = self->signal_(self->frame_, 0, self->rate_);
            r[i] = self->signal_(self->frame_, 1, self->rate_);
        }
    }

    JackClient client_;
    jack_port_t* portL_ = nullptr;
    jack_port_t* portR_ = nullptr;
    Signal signal_;
    double rate_ = 44100.0;
    uint64_t frame_ = 0; // process thread
    bool ok_ = false;
};

// Frequency in Hz from the rising zero crossings of `samples` at `rate`: the mean of the
// distances between crossings (placed between samples by linear interpolation) that lie within
// one frame of their median. A server that misses a period leaves a gap or a repeat in the
// signal; the distances across it are left out instead of bending the result.
inline double PitchFromCrossings(const float* samples, size_t count, double rate) {
    std::vector<double> crossings;
    for (size_t i = 1; i < count; ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            const double before = samples[i - 1], after = samples[i];
            crossings.push_back(double(i - 1) + before / (before - after));
        }
    }
    if (crossings.size() < 3) {
        return 0.0;
    }
    std::vector<double> distances;
    for (size_t i = 1; i < crossings.size(); ++i) {
        distances.push_back(crossings[i] - crossings[i - 1]);
    }
    std::vector<double> sorted = distances;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0.0;
    int regular = 0;
    for (double d : distances) {
        if (std::fabs(d - median) <= 1.0) {
            sum += d;
            ++regular;
        }
    }
    return regular > 0 ? rate * regular / sum : 0.0;
}

// The number of distances between rising zero crossings of `samples` that are not within one
// frame of `period` frames: a gap or a repeated stretch in a steady sine shows as one, or as
// two when the jump itself makes a crossing. Tests allow two per reported xrun, which also
// covers a report still on its way; a fault in a stream breaks the sine far more often.
constexpr int kIrregularPeriodsPerXrun = 2;

inline int IrregularPeriods(const float* samples, size_t count, double period) {
    long previous = -1;
    int irregular = 0;
    for (size_t i = 1; i < count; ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            const long here = static_cast<long>(i);
            if (previous >= 0 && std::fabs(static_cast<double>(here - previous) - period) > 1.0) {
                ++irregular;
            }
            previous = here;
        }
    }
    return irregular;
}
