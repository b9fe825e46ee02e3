// A master on a private JACK server whose MIDI clock out on midi1 witnesses where 303 0's
// steps fall: each clock leaves exactly 64 engine frames after its place on the step grid.
#pragma once

#include "MasterOnJack.h"
#include "testsupport/JackMidiRecorder.h"
#include "testsupport/WaitFor.h"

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
    bool WaitForCount(uint8_t status, size_t count) const {
        using namespace std::chrono_literals;
        return WaitFor([&] { return CountOf(status) >= count; }, 30s);
    }

    std::unique_ptr<JackMidiRecorder> clocks_;
};

} // namespace integration
