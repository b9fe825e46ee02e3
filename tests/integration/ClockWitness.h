// A master on a private JACK server whose MIDI clock out on midi1 witnesses where 303 0's
// steps fall: each clock leaves exactly 64 engine frames after its place on the step grid.
#pragma once

#include "MasterOnJack.h"
#include "testsupport/JackMidiRecorder.h"
#include "testsupport/WaitFor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace integration {

class ClockWitness : public MasterOnJack {
protected:
    static constexpr uint8_t kClock = 0xF8;
    static constexpr uint8_t kStart = 0xFA;
    static constexpr uint8_t kStop = 0xFC;
    static constexpr double kClockLatency = 64.0; // engine frames

    // The master with `extra` arguments and its clock out on midi1, recorded.
    void StartMaster(const std::vector<std::string>& extra) {
        MasterOnJack::StartMaster(extra);
        clocks_ = std::make_unique<JackMidiRecorder>(server_->Name(), 1 << 15, "clockrec");
        ASSERT_TRUE(clocks_->Ok());
        ASSERT_TRUE(clocks_->Listen("brume62-0:midi1_out"));
    }
    // 303 `slot`'s Sync set to `source`, as the panel's selector sends it.
    void Follow(int slot, int source) {
        const std::string m = std::to_string(source);
        ASSERT_EQ(Remote({"--hub", "setm", "which303=" + std::to_string(slot), "mode=" + m,
                          "master=" + m}),
                  "1\n");
    }
    size_t CountOf(uint8_t status) const {
        size_t n = 0;
        for (size_t i = 0; i < clocks_->Count(); ++i)
            n += (*clocks_)[i].status == status;
        return n;
    }
    // Bounded generously: 30 s and 50 ms more per message awaited.
    bool WaitForCount(uint8_t status, size_t count) const {
        const auto limit = std::chrono::milliseconds(30'000 + 50 * count);
        return WaitFor([&] { return CountOf(status) >= count; }, limit);
    }

    // Clocks a run waits for: `clocks`, or as many as BRUME62_SYNC_SECONDS seconds give at
    // `tempo` (the accuracy benchmark's long runs).
    static size_t ClocksFor(size_t clocks, double tempo) {
        const char* seconds = std::getenv("BRUME62_SYNC_SECONDS");
        const double s = seconds != nullptr ? std::atof(seconds) : 0.0;
        return s > 0.0 ? size_t(s * tempo / 60.0 * 24.0) : clocks;
    }
    // Frames off the grid, over the clocks measured.
    struct GridError {
        double sum = 0.0;
        double worst = 0.0;
        size_t count = 0;
        void Add(double frames) {
            sum += std::fabs(frames);
            worst = std::max(worst, std::fabs(frames));
            ++count;
        }
        double Mean() const { return count > 0 ? sum / double(count) : 0.0; }
    };

    std::unique_ptr<JackMidiRecorder> clocks_;
};

} // namespace integration
