/*
 * Feeds an undo history hand-made steps with made-up times, so merging, undo, redo and the limits
 * are checked without a real clock or rack. The last test leaves the history aside and checks the
 * functions that turn parts of a rack into byte strings and back, which are the form a step's
 * before and after take.
 */
#include "hub/UndoHistory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Times given to Add() are in microseconds: 400 * kMs is 400 ms.
constexpr int64_t kMs = 1000;

// A step that changes 303 `slot`'s sliders from `from` to `to` (bytes of any length).
UndoStep Change(int slot, std::string from, std::string to, uint64_t key = 0,
                const char* label = "Cutoff") {
    UndoStep step;
    step.label = label;
    step.mergeKey = key;
    // The cast is spelled out because brace initialisation refuses to narrow an int.
    step.changes.push_back(RecordChange{RecordRef{RecordRef::Sliders, 0, int8_t(slot)},
                                        std::move(from), std::move(to)});
    return step;
}

TEST(UndoHistoryTest, BurstsOfOneControlMergeUntilAPauseOrAnotherControl) {
    UndoHistory history;
    EXPECT_TRUE(history.Add(Change(0, "a", "b", 7), 0));
    EXPECT_TRUE(history.Add(Change(0, "b", "c", 7), 400 * kMs));
    // The pause is counted from the latest merged edit, not the first: this one comes 800 ms after
    // the step began and still joins it.
    EXPECT_TRUE(history.Add(Change(0, "c", "d", 7), 800 * kMs)); // 400 ms after the last
    ASSERT_EQ(history.UndoCount(), 1u);
    // A merged step keeps the first edit's before and the last one's after, so one undo goes from
    // d back to a.
    EXPECT_EQ(history.NextUndo()->changes[0].before, "a");
    EXPECT_EQ(history.NextUndo()->changes[0].after, "d");

    history.Add(Change(0, "d", "e", 7), 1300 * kMs); // a pause of 500 ms
    history.Add(Change(0, "e", "f", 9), 1310 * kMs); // another control
    history.Add(Change(0, "f", "g", 0), 1320 * kMs); // never merged
    history.Add(Change(0, "g", "h", 0), 1330 * kMs);
    // The five are a to d, d to e, e to f, f to g and g to h.
    EXPECT_EQ(history.UndoCount(), 5u);

    // After an undo the next edit starts a step of its own.
    history.Undo();
    // The undo left four steps and one to redo; this edit discards the redo and brings the count
    // back to five.
    history.Add(Change(0, "g", "x", 0), 1340 * kMs);
    EXPECT_EQ(history.UndoCount(), 5u);
    EXPECT_EQ(history.RedoCount(), 0u);
    history.Seal();
    history.Add(Change(0, "x", "y", 3), 1350 * kMs);
    // Same key and 10 ms apart, so this joins the step opened after Seal(): six steps, not seven.
    history.Add(Change(0, "y", "z", 3), 1360 * kMs);
    EXPECT_EQ(history.UndoCount(), 6u);
}

TEST(UndoHistoryTest, ADragBackToItsStartLeavesNoStepAndNoChangeIsNone) {
    UndoHistory history;
    history.Add(Change(1, "a", "b", 0), 0);
    const uint64_t before = history.Position();
    history.Add(Change(1, "b", "c", 5), 10 * kMs);
    // Merged, the two edits run from b to b, so the step vanishes and the position is again that
    // of the step below it.
    history.Add(Change(1, "c", "b", 5), 20 * kMs);
    EXPECT_EQ(history.UndoCount(), 1u);
    EXPECT_EQ(history.Position(), before);
    EXPECT_FALSE(history.Add(Change(1, "b", "b", 0), 30 * kMs));
    EXPECT_EQ(history.UndoCount(), 1u);
}

TEST(UndoHistoryTest, UndoAndRedoWalkTheStepsAndPositionsFollow) {
    UndoHistory history;
    EXPECT_EQ(history.Position(), 0u);
    history.Add(Change(0, "a", "b", 0, "Cutoff"), 0);
    const uint64_t first = history.Position();
    // Key 0 keeps the two steps apart although their times are equal.
    history.Add(Change(0, "b", "c", 0, "Resonance"), 0);
    const uint64_t second = history.Position();
    EXPECT_NE(first, second);
    EXPECT_EQ(history.Undo().label, "Resonance");
    EXPECT_EQ(history.Position(), first);
    EXPECT_EQ(history.NextRedo()->label, "Resonance");
    EXPECT_EQ(history.Undo().label, "Cutoff");
    EXPECT_EQ(history.Position(), 0u);
    EXPECT_FALSE(history.CanUndo());
    EXPECT_EQ(history.Redo().label, "Cutoff");
    EXPECT_EQ(history.Redo().label, "Resonance");
    EXPECT_EQ(history.Position(), second);
    EXPECT_FALSE(history.CanRedo());
}

TEST(UndoHistoryTest, LimitsDropTheOldestStepsAndKeepTheirPlace) {
    UndoHistory history; // the default limits
    ASSERT_GE(history.MaxSteps(), 200u);
    const std::string record(136, 'x');
    for (int i = 0; i < 300; ++i)
        history.Add(Change(i % 8, record, record + char(i)), i * kMs);
    EXPECT_EQ(history.UndoCount(), history.MaxSteps());
    // A step holds 136 + 137 = 273 bytes of records; 1024 leaves room for its overhead.
    EXPECT_LT(history.Bytes(), history.MaxSteps() * 1024);
    // Undoing everything held does not reach the start: the rack then stands after the
    // dropped steps, which is not where it began.
    while (history.CanUndo())
        history.Undo();
    EXPECT_NE(history.Position(), 0u);

    // A byte limit holds the history to what fits, the newest step always kept.
    UndoHistory small(1000, 4096);
    for (int i = 0; i < 50; ++i)
        small.Add(Change(0, std::string(1000, 'a'), std::string(1000, char('b' + i % 20))), 0);
    EXPECT_LE(small.Bytes(), 4096u);
    EXPECT_GE(small.UndoCount(), 1u);
    // With 20000 bytes this step alone exceeds the limit: the older ones go and it stays.
    small.Add(Change(0, std::string(10000, 'a'), std::string(10000, 'b')), 0);
    EXPECT_EQ(small.UndoCount(), 1u);
}

TEST(UndoHistoryTest, RecordsReadAndWriteAsBytesAndRejectWhatDoesNotFit) {
    RackState state = RackState::Defaults();
    MuteStates mutes = {};
    state.banks[1].songs[2].SetSteps(std::vector<SongStep>(3, SongStep{1, 2, 0, 3, 0, 4, 0, 5}));
    const RecordRef song{RecordRef::Song, 1, 2};
    const std::string bytes = ReadRecord(state, mutes, song);
    // A song's record is its SongInfo followed directly by its steps, so its length varies with
    // the step count.
    EXPECT_EQ(bytes.size(), sizeof(SongInfo) + 3 * sizeof(SongStep));
    // Emptied first, so the three steps found afterwards can only come from the record.
    state.banks[1].songs[2].Clear();
    WriteRecord(state, mutes, song, bytes);
    EXPECT_EQ(state.banks[1].songs[2].Count(), 3);
    EXPECT_EQ(state.banks[1].songs[2].info.stepCount, 3);
    // One byte short, the record no longer matches its step count and the song stays as it was.
    WriteRecord(state, mutes, song, bytes.substr(0, bytes.size() - 1)); // a torn song
    EXPECT_EQ(state.banks[1].songs[2].Count(), 3);

    const RecordRef cutoff{RecordRef::Sliders, 0, 5};
    SliderRecord sliders = state.banks[0].sliders[5];
    sliders.cutoff = 0.25f;
    WriteRecord(state, mutes, cutoff,
                std::string(reinterpret_cast<const char*>(&sliders), sizeof sliders));
    EXPECT_FLOAT_EQ(state.banks[0].sliders[5].cutoff, 0.25f);
    // Five bytes are not a whole SliderRecord, so the earlier 0.25 remains.
    WriteRecord(state, mutes, cutoff, "short");
    EXPECT_FLOAT_EQ(state.banks[0].sliders[5].cutoff, 0.25f);

    WriteRecord(state, mutes, RecordRef{RecordRef::Mute, 0, 3}, std::string(1, '\1'));
    EXPECT_EQ(mutes[3], 1);
    // Bank 2 here and index 8 below are out of range and read as an empty string.
    EXPECT_EQ(ReadRecord(state, mutes, RecordRef{RecordRef::Sequence, 2, 0}), "");
    EXPECT_EQ(ReadRecord(state, mutes, RecordRef{RecordRef::Sequence, 0, 8}), "");
}

} // namespace
