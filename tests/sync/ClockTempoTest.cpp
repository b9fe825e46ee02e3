#include "sync/ClockTempo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// One MIDI clock, or a MIDI Start, at a time in microseconds.
struct Event {
    int64_t time;
    bool start;
};

// Clock trains as senders and transports make them. Times are kept exact in double and
// rounded to whole microseconds as they arrive.
class Train {
public:
    static double Interval(double bpm) { return 60e6 / (24.0 * bpm); }

    Train& Steady(double bpm, int clocks, double jitter = 0.0) {
        std::uniform_real_distribution<double> spread(-jitter, jitter);
        for (int i = 0; i < clocks; ++i) {
            now_ += Interval(bpm);
            Add(now_ + (jitter > 0 ? spread(random_) : 0.0));
        }
        return *this;
    }
    // The tempo moves linearly from `from` to `to` over `clocks`.
    Train& Ramp(double from, double to, int clocks) {
        for (int i = 0; i < clocks; ++i) {
            now_ += Interval(from + (to - from) * i / clocks);
            Add(now_);
        }
        return *this;
    }
    // Clocks held back by a buffer and delivered `group` at a time with the last of them.
    Train& Bursts(double bpm, int clocks, int group) {
        for (int i = 0; i < clocks; i += group) {
            now_ += Interval(bpm) * group;
            for (int k = 0; k < group; ++k)
                Add(now_);
        }
        return *this;
    }
    // Clocks handed over once per `period` microseconds, as an audio server's cycle does.
    Train& Periods(double bpm, int clocks, double period) {
        for (int i = 0; i < clocks; ++i) {
            now_ += Interval(bpm);
            Add(std::ceil(now_ / period) * period);
        }
        return *this;
    }
    Train& Pause(double microseconds) {
        now_ += microseconds;
        return *this;
    }
    Train& Start() {
        events_.push_back({int64_t(std::llround(now_)), true});
        return *this;
    }
    // Raw arrival times.
    Train& At(std::initializer_list<int64_t> times) {
        for (int64_t t : times)
            events_.push_back({t, false});
        return *this;
    }
    const std::vector<Event>& Events() const { return events_; }

private:
    void Add(double time) { events_.push_back({int64_t(std::llround(time)), false}); }

    std::vector<Event> events_;
    double now_ = 1e6;
    std::mt19937 random_{62};
};

struct Outcome {
    double lowest = std::numeric_limits<double>::infinity();
    double highest = 0.0;
    int estimates = 0;
};

Outcome Feed(ClockTempo& estimator, const std::vector<Event>& events) {
    Outcome outcome;
    for (const Event& e : events) {
        if (e.start) {
            estimator.Restart();
            continue;
        }
        if (!estimator.Clock(e.time))
            continue;
        ++outcome.estimates;
        outcome.lowest = std::min(outcome.lowest, estimator.Tempo());
        outcome.highest = std::max(outcome.highest, estimator.Tempo());
    }
    return outcome;
}

struct Case {
    std::string name;
    Train train;
    double expected;  // Tempo() at the end; 0: no estimate ever
    double tolerance; // for the end and for every estimate on the way
    double lowest;    // every estimate on the way lies within [lowest, highest]
    double highest;
    bool lockedAtEnd;
};

TEST(ClockTempo, ClockTrains) {
    const double bar = 96;
    const Case cases[] = {
        {"10 BPM", Train().Steady(10, 60), 10, 0.001, 10, 10, true},
        {"60 BPM", Train().Steady(60, 100), 60, 0.001, 60, 60, true},
        {"120 BPM", Train().Steady(120, 200), 120, 0.001, 120, 120, true},
        {"174.5 BPM", Train().Steady(174.5, 200), 174.5, 0.005, 174.5, 174.5, true},
        {"300 BPM", Train().Steady(300, 200), 300, 0.001, 300, 300, true},
        {"120 BPM, jitter of 1 ms", Train().Steady(120, 4 * bar, 1000), 120, 0.5, 120, 120, true},
        {"300 BPM, jitter of 1 ms", Train().Steady(300, 4 * bar, 1000), 300, 3.0, 300, 300, true},
        {"40 BPM, jitter of 1 ms", Train().Steady(40, 2 * bar, 1000), 40, 0.05, 40, 40, true},
        {"bursts of 3", Train().Bursts(120, 4 * bar, 3), 120, 0.001, 120, 120, true},
        {"bursts of 5", Train().Bursts(135, 4 * bar, 5), 135, 0.001, 135, 135, true},
        // Clocks held for eight intervals look like a stop: every fourth burst ends a whole
        // train again, which reads the same tempo.
        {"bursts of 8", Train().Steady(120, 50).Bursts(120, 4 * bar, 8), 120, 0.001, 120, 120,
         true},
        // A transport that hands clocks over once per period only tells their times to the
        // period: over one beat the estimate is as good as the period is short against it.
        {"a period of 1024 frames at 48 kHz", Train().Periods(120, 4 * bar, 1024 / 48e-3), 120, 5.0,
         120, 120, true},
        {"a period of 256 frames at 48 kHz", Train().Periods(120, 4 * bar, 256 / 48e-3), 120, 1.3,
         120, 120, true},
        {"a period of 2048 frames at 44.1 kHz", Train().Periods(140, 4 * bar, 2048 / 44.1e-3), 140,
         13.0, 140, 140, true},
        {"times in whole milliseconds at 300 BPM", Train().Periods(300, 4 * bar, 1000), 300, 1.0,
         300, 300, true},
        {"times in whole milliseconds at 97 BPM", Train().Periods(97, 4 * bar, 1000), 97, 0.1, 97,
         97, true},
        {"a burst inside a steady train",
         Train().Steady(120, 100).Bursts(120, 5, 5).Steady(120, 100), 120, 0.001, 120, 120, true},
        {"a clock that stops mid-bar for two seconds",
         Train().Steady(120, 150).Pause(2e6).Steady(120, 100), 120, 0.001, 120, 120, true},
        {"a stop of 200 ms", Train().Steady(120, 150).Pause(2e5).Steady(120, 100), 120, 0.001, 120,
         120, true},
        {"resumes at another tempo", Train().Steady(120, 150).Pause(1e6).Steady(90, 100), 90, 0.001,
         90, 120, true},
        {"stops before a new train is whole", Train().Steady(120, 150).Pause(1e6).Steady(90, 20),
         120, 0.001, 120, 120, false},
        {"restarted with a Start at another tempo",
         Train().Steady(120, 100).Start().Steady(150, 30), 150, 0.001, 120, 150, true},
        {"a Start keeps the tempo until the new train is whole",
         Train().Steady(120, 100).Start().Steady(150, 24), 120, 0.001, 120, 120, false},
        {"too few clocks", Train().Steady(120, 24), 0, 0, 0, 0, false},
        {"3000 BPM is refused", Train().Steady(3000, 200), 0, 0, 0, 0, false},
        // The window passes through the range on its way there; then the last good one stays.
        {"3000 BPM after 120 stays in the range", Train().Steady(120, 50).Steady(3000, 200), 300,
         0.001, 120, 300, false},
        {"400 BPM is clamped", Train().Steady(400, 100), 300, 0, 300, 300, true},
        {"8.5 BPM is clamped", Train().Steady(8.5, 60), 10, 0, 10, 10, true},
        {"2 BPM is no clock", Train().Steady(2, 60), 0, 0, 0, 0, false},
        {"2 BPM keeps the last good tempo", Train().Steady(120, 50).Steady(2, 60), 120, 0.001, 120,
         120, false},
        {"every clock at once", Train().Bursts(120, 100, 100), 0, 0, 0, 0, false},
        {"time going back", Train().Steady(120, 30).At({5, 4, 3, 2, 1, 0, -1}), 120, 0.001, 120,
         120, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClockTempo estimator;
        const Outcome outcome = Feed(estimator, c.train.Events());
        EXPECT_EQ(estimator.Locked(), c.lockedAtEnd);
        if (c.expected == 0) {
            EXPECT_EQ(outcome.estimates, 0);
            EXPECT_EQ(estimator.Tempo(), 0.0);
            continue;
        }
        EXPECT_NEAR(estimator.Tempo(), c.expected, c.tolerance);
        ASSERT_GT(outcome.estimates, 0);
        EXPECT_GE(outcome.lowest, c.lowest - c.tolerance);
        EXPECT_LE(outcome.highest, c.highest + c.tolerance);
    }
}

// The first estimate comes with the 25th clock, a beat after the first; after a gap the
// next one comes a beat after the clocks resume.
TEST(ClockTempo, ReportsOnlyWholeWindows) {
    ClockTempo estimator;
    const std::vector<Event> events = Train().Steady(120, 30).Pause(1e6).Steady(120, 30).Events();
    std::vector<int> estimated;
    for (size_t i = 0; i < events.size(); ++i)
        if (estimator.Clock(events[i].time))
            estimated.push_back(int(i));
    ASSERT_FALSE(estimated.empty());
    EXPECT_EQ(estimated.front(), 24);
    // Clocks 24 to 29, then the second train's 25th clock (index 54) onwards.
    std::vector<int> expected;
    for (int i = 24; i < 30; ++i)
        expected.push_back(i);
    for (int i = 54; i < 60; ++i)
        expected.push_back(i);
    EXPECT_EQ(estimated, expected);
}

// A clock that speeds up from 100 to 140 BPM over eight bars, or slows down as much: at
// every bar line the estimate is the tempo of half a beat earlier, give or take a little.
TEST(ClockTempo, FollowsARampBetweenBars) {
    const int clocks = 8 * 96;
    for (const auto& [from, to] : {std::pair{100.0, 140.0}, std::pair{140.0, 100.0}}) {
        SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
        ClockTempo estimator;
        const std::vector<Event> events = Train().Ramp(from, to, clocks).Events();
        int bars = 0;
        for (int i = 0; i < clocks; ++i) {
            estimator.Clock(events[size_t(i)].time);
            if ((i + 1) % 96 != 0)
                continue;
            ++bars;
            const double halfBeatAgo = from + (to - from) * (i - 12) / clocks;
            EXPECT_TRUE(estimator.Locked());
            EXPECT_NEAR(estimator.Tempo(), halfBeatAgo, 0.3) << "bar " << bars;
        }
        EXPECT_EQ(bars, 8);
    }
}

} // namespace
