#include "ui/master/PanelTickPacer.h"

#include "rack/MessageCodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

BMessage Tick(int32_t row, int32_t step, int32_t recd = 0) {
    BMessage tick(msg::tick);
    tick.AddInt32(field::which303, row);
    tick.AddInt32(field::seqind, step);
    tick.AddInt32(field::recd, recd);
    return tick;
}

// The pacer with its frame ends in our hands: what it hands on is written down as
// "row:step" for ticks and "disp" for anything else.
class PacerFixture : public ::testing::Test {
protected:
    PacerFixture()
        : pacer_(
              [this](const BMessage& message) {
                  if (message.what != msg::tick) {
                      delivered_.push_back("disp");
                      return;
                  }
                  delivered_.push_back(std::to_string(message.FindInt32(field::which303)) + ":" +
                                       std::to_string(message.FindInt32(field::seqind)));
              },
              [this](std::chrono::milliseconds delay) {
                  EXPECT_EQ(delay, PanelTickPacer::kFrame);
                  ++scheduled_;
              }) {}

    // The timer the pacer started fires.
    void EndFrame() {
        ASSERT_GT(scheduled_, 0) << "no frame end was asked for";
        --scheduled_;
        pacer_.Flush();
    }

    std::vector<std::string> delivered_;
    int scheduled_ = 0; // frame ends asked for and not yet run
    PanelTickPacer pacer_;
};

using Strings = std::vector<std::string>;

TEST_F(PacerFixture, TheFirstTickGoesAtOnceAndTheNextWaitForTheFrameEndNewestPerRow) {
    pacer_.Post(Tick(0, 1));
    EXPECT_EQ(delivered_, Strings{"0:1"});
    ASSERT_EQ(scheduled_, 1);

    pacer_.Post(Tick(3, 7));
    pacer_.Post(Tick(0, 2));
    pacer_.Post(Tick(3, 8));
    EXPECT_EQ(delivered_, Strings{"0:1"}) << "kept until the frame ends";
    EndFrame();
    EXPECT_EQ(delivered_, (Strings{"0:1", "3:8", "0:2"}));
    ASSERT_EQ(scheduled_, 1) << "a frame that handed ticks on is followed by another";

    // A frame without ticks closes: the next tick goes at once again.
    EndFrame();
    EXPECT_EQ(scheduled_, 0);
    pacer_.Post(Tick(5, 0));
    EXPECT_EQ(delivered_.back(), "5:0");
    EXPECT_EQ(scheduled_, 1);
}

TEST_F(PacerFixture, OtherMessagesAndRecordedNotesGoAtOnceAfterTheKeptTicks) {
    pacer_.Post(Tick(0, 1));
    pacer_.Post(Tick(1, 4));
    pacer_.Post(BMessage(msg::disp)); // such as a stop: it must not overtake the tick
    EXPECT_EQ(delivered_, (Strings{"0:1", "1:4", "disp"}));

    pacer_.Post(Tick(2, 9));
    pacer_.Post(Tick(1, 5, 1)); // a recorded note is shown at once
    EXPECT_EQ(delivered_, (Strings{"0:1", "1:4", "disp", "2:9", "1:5"}));
    EndFrame();
    EXPECT_EQ(delivered_.size(), 5u) << "nothing left to hand on";
}

} // namespace
