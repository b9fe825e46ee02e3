#include "sync/ClockTempo.h"

#include <algorithm>

namespace {

constexpr double kMicrosecondsPerMinute = 60e6;

// The clock interval at a tempo, in microseconds.
constexpr double IntervalAt(double bpm) {
    return kMicrosecondsPerMinute / (ClockTempo::kClocksPerQuarter * bpm);
}

// Estimates beyond these are no tempo at all: clocks that came in a burst, or a train
// that is barely one.
constexpr double kShortestInterval = IntervalAt(600.0);
constexpr double kLongestInterval = IntervalAt(5.0);

// Once locked, a clock later than this many estimated intervals after the last one, plus
// room for a transport that delivers clocks once per period, starts a new train.
constexpr double kGapIntervals = 4.0;
constexpr double kGapRoom = 25'000.0; // microseconds

// The clocks at each end of the window among which the earliest (the least delayed) is
// taken, and the sub-span whose mean gives the first, rough slope.
constexpr int kEndClocks = 8;
constexpr int kSpan = 6;
// Clocks later than the envelope by more than this share of an interval count as delayed.
constexpr double kLowBand = 0.5;

} // namespace

bool ClockTempo::Clock(int64_t microseconds) {
    if (count_ > 0) {
        const int64_t last = times_[size_t(count_ - 1)];
        const int64_t interval = microseconds - last;
        const bool gap = interval < 0 || interval > kMaxInterval ||
                         (locked_ && double(interval) > kGapIntervals * interval_ + kGapRoom);
        if (gap)
            Restart();
    }
    if (count_ == int(times_.size())) {
        std::copy(times_.begin() + 1, times_.end(), times_.begin());
        --count_;
    }
    times_[size_t(count_++)] = microseconds;
    if (count_ < int(times_.size()))
        return false;
    locked_ = Estimate();
    return locked_;
}

void ClockTempo::Restart() {
    count_ = 0;
    locked_ = false;
}

// Over a full window: a rough slope from the mean of the sub-spans; then the line through
// the earliest clock (against that slope) among the first kEndClocks and among the last
// kEndClocks; then the least-squares line through the clocks that lie no more than half an
// interval above that one. A transport delays clocks but never sends one early, so the
// earliest clocks are the ones nearest to the sender's own timing: the clocks of a burst,
// held back an interval or more, move nothing, while jitter and times cut to whole
// milliseconds average out over the window.
bool ClockTempo::Estimate() {
    constexpr int n = kWindow + 1;
    double y[n];
    for (int i = 0; i < n; ++i)
        y[i] = double(times_[size_t(i)] - times_[0]);

    // The mean of the kSpan-clock spans telescopes into the sums at both ends.
    double first = 0.0, last = 0.0;
    for (int i = 0; i < kSpan; ++i) {
        first += y[i];
        last += y[n - kSpan + i];
    }
    const double rough = (last - first) / double(kSpan * (n - kSpan));
    if (!(rough > 0.0))
        return false; // every clock at once: no tempo to read

    auto earliest = [&](int from, int to) {
        int best = from;
        for (int i = from + 1; i < to; ++i)
            if (y[i] - i * rough < y[best] - best * rough)
                best = i;
        return best;
    };
    const int head = earliest(0, kEndClocks);
    const int tail = earliest(n - kEndClocks, n); // tail - head >= n - 2 * kEndClocks + 1 > 0
    const double envelope = (y[tail] - y[head]) / double(tail - head);

    const double band = kLowBand * envelope;
    double count = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (int i = 0; i < n; ++i) {
        if (y[i] - y[head] - (i - head) * envelope > band)
            continue; // delayed
        count += 1.0;
        sx += i;
        sy += y[i];
        sxx += double(i) * i;
        sxy += i * y[i];
    }
    // Head and tail are always among them: the spread of x is never 0, but a window that is
    // all one burst keeps the envelope's slope.
    const double spread = count * sxx - sx * sx;
    const double interval = spread > 0.0 ? (count * sxy - sx * sy) / spread : envelope;
    if (!(interval >= kShortestInterval && interval <= kLongestInterval))
        return false; // absurd (or not a number): the last good tempo stays
    interval_ = interval;
    tempo_ =
        std::clamp(kMicrosecondsPerMinute / (kClocksPerQuarter * interval), kMinTempo, kMaxTempo);
    return true;
}
