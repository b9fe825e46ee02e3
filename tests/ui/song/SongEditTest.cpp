/*
 * Exercises the song editor as a user would, by clicking its drawn buttons, choosing from its
 * child controls' menus and dropping messages on it. An edit shows up twice, in the editor's own
 * step list and current step, and in a message to the recorder that carries the whole song; the
 * tests compare both. SetSong() and moving between steps post nothing, so message counts tell
 * edits from navigation. Dropped slots need only the window's queue pumped, whereas a dropped bank
 * song also needs a round trip to a hub on a hand-driven loop.
 */
#include "ui/song/SongEdit.h"
#include "WidgetTestSupport.h"
#include "hub/MessHandler.h"
#include "kit/app/MainLoop.h"
#include "kit/interface/DragAndDrop.h"
#include "kit/interface/PopUpMenu.h"
#include "rack/MessageCodes.h"
#include "ui/song/BitmapCtrl.h"
#include "ui/song/StepCtrl.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/ModeCtrl.h"

#include <QWidget>
#include <cstring>
#include <vector>

namespace {

// Fills SongStep by position, so the order here must follow the struct's fields. -1 stands for "-"
// in a selector and a mute of 0xFF sets all four flag cells to keep, which makes Step(-1) the
// blank step.
SongStep Step(int8_t sequence, int8_t slider = -1, int8_t drumMap = -1, uint8_t mute = 0xFF) {
    return SongStep{-1, mute, 0, sequence, 0, slider, 0, drumMap};
}

// Compares the five fields the editor's controls show. The three that Step() fills with 0 are left
// out, so a difference there goes unnoticed.
bool SameStep(const SongStep& a, const SongStep& b) {
    return a.command == b.command && a.drumMute == b.drumMute && a.sequence == b.sequence &&
           a.slider == b.slider && a.drumMap == b.drumMap;
}

const SongStep kBlank = Step(-1);

// The drawn buttons, at points inside their hit zones.
const BPoint kDelete(5, 11);
const BPoint kInsert(15, 11);
const BPoint kAppend(25, 11);
// Previous and next share one column, previous above next, so only y tells them apart.
const BPoint kPrevious(35, 6);
const BPoint kNext(35, 16);

class SongEditTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        SetMenuTracker(&menus_);
        editor_ = new SongEdit(BRect(190, 5, 480, 21));
        Add(editor_);
        editor_->SetTarget(recorder());
    }
    void TearDown() override {
        // The registered pointer leads to menus_, so it is cleared before the fixture is
        // destroyed.
        SetMenuTracker(nullptr);
        WidgetTest::TearDown();
    }

    void SetSong(const std::vector<SongStep>& steps) {
        editor_->SetSong(steps.data(), int32_t(steps.size()));
    }
    // A song of five steps whose sequence slots are 0 to 4.
    void SetFiveSteps() { SetSong({Step(0), Step(1), Step(2), Step(3), Step(4)}); }
    // Chooses a step in the step control's menu.
    void ChooseStep(int index) {
        menus_.ChooseIndex(4 + index); // after the three commands and the separator
        Click(editor_->StepControl(), BPoint(5, 5));
    }

    // The steps of the last 'seqr', or none with "no song data".
    std::vector<SongStep> PostedSong() const {
        // The checks are EXPECT rather than ASSERT, since a fatal assertion cannot be used in a
        // function that returns a value. The early returns do the stopping instead.
        EXPECT_FALSE(sent().empty());
        if (sent().empty())
            return {};
        const BMessage& m = sent().back();
        EXPECT_EQ(m.what, msg::seqr);
        const void* data = nullptr;
        ssize_t size = 0;
        // Song data and the "no song data" flag exclude each other: an empty song carries the flag
        // and no info block, any other the data and its info without the flag.
        if (m.FindData(field::songData, B_RAW_TYPE, &data, &size) != B_OK) {
            EXPECT_TRUE(m.HasInt32(field::noSongData));
            EXPECT_FALSE(m.HasData(field::songInfo, B_RAW_TYPE));
            return {};
        }
        EXPECT_FALSE(m.HasInt32(field::noSongData));
        const void* info = nullptr;
        ssize_t infoSize = 0;
        EXPECT_EQ(m.FindData(field::songInfo, B_RAW_TYPE, &info, &infoSize), B_OK);
        EXPECT_EQ(infoSize, ssize_t(sizeof(SongInfo)));
        std::vector<SongStep> steps(size_t(size) / sizeof(SongStep));
        // Copied out, so the result does not depend on the message's buffer.
        std::memcpy(steps.data(), data, steps.size() * sizeof(SongStep));
        // The size is tested again because the EXPECT above does not stop the function, and a
        // short block must not be read as a SongInfo.
        if (info && infoSize == ssize_t(sizeof(SongInfo))) {
            EXPECT_EQ(static_cast<const SongInfo*>(info)->stepCount, int32_t(steps.size()));
        }
        return steps;
    }

    // Every selector and the flag cells show "keep" or "-".
    void ExpectNothingShown() const {
        for (ModeCtrl* s : {editor_->CommandSelector(), editor_->SequenceSelector(),
                            editor_->SliderSelector(), editor_->DrumMapSelector()}) {
            EXPECT_EQ(s->Value(), -1);
            EXPECT_STREQ(s->Field()->Text(), "-");
        }
        // Masked to the four cells' eight bits, so a value of -1 counts as all keep just as 0xFF
        // does.
        EXPECT_EQ(editor_->FlagCells()->Bitmap() & 0xFFu, 0xFFu);
        EXPECT_EQ(editor_->StepControl()->Caption(), "Step -");
    }

    ScriptedMenuTracker menus_;
    SongEdit* editor_ = nullptr;
};

TEST_F(SongEditTest, AppendOnAnEmptySongMakesABlankStepZero) {
    // The size does not come from the rectangle given in SetUp(), which is 290 by 16.
    EXPECT_EQ(editor_->Bounds(), BRect(0, 0, 338, 22));
    EXPECT_EQ(editor_->CurrentStep(), -1);
    Click(editor_, kAppend);
    EXPECT_EQ(editor_->CountSteps(), 1);
    EXPECT_EQ(editor_->CurrentStep(), 0);
    EXPECT_EQ(editor_->StepControl()->Caption(), "Step 0");
    const auto posted = PostedSong();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(SameStep(posted[0], kBlank));
    // A blank step shows the same -1 as no step at all, so the step caption is what tells the two
    // apart.
    EXPECT_EQ(editor_->SequenceSelector()->Value(), -1);
}

TEST_F(SongEditTest, DeletingTheOnlyStepPostsNoSongData) {
    SetSong({Step(3, 4, 5, 0x01)});
    EXPECT_EQ(editor_->CurrentStep(), 0);
    EXPECT_EQ(editor_->SequenceSelector()->Value(), 3);
    EXPECT_EQ(editor_->FlagCells()->Bitmap(), 0x01u);
    EXPECT_TRUE(sent().empty()) << "SetSong sends nothing";
    Click(editor_, kDelete);
    EXPECT_EQ(editor_->CountSteps(), 0);
    EXPECT_EQ(editor_->CurrentStep(), -1);
    ExpectNothingShown();
    // Checked before PostedSong(), whose empty result would not show how many messages were sent.
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_TRUE(PostedSong().empty());
}

TEST_F(SongEditTest, InsertPutsABlankStepBeforeTheCurrentOne) {
    SetSong({Step(0), Step(1)});
    // Moves to step 1 first, so that inserting before the current step differs from inserting at
    // the front.
    Click(editor_, kNext);
    Click(editor_, kInsert);
    const auto posted = PostedSong();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].sequence, 0);
    EXPECT_TRUE(SameStep(posted[1], kBlank));
    EXPECT_EQ(posted[2].sequence, 1);
    // The index stays 1 but now means the blank step, as the old step 1 has moved to 2.
    EXPECT_EQ(editor_->CurrentStep(), 1);

    // From the step control's menu, the same commands.
    menus_.ChooseLabel("append step");
    Click(editor_->StepControl(), BPoint(5, 5));
    // Appending adds after the current step rather than at the song's end: the sequences are now
    // 0, -1, -1, 1.
    EXPECT_EQ(editor_->CurrentStep(), 2);
    menus_.ChooseLabel("delete step");
    Click(editor_->StepControl(), BPoint(5, 5));
    EXPECT_EQ(editor_->CountSteps(), 3);
    // Deleting step 2 closes the gap, so the last step of the original song is back at index 2.
    EXPECT_EQ(editor_->Steps()[2].sequence, 1);
}

TEST_F(SongEditTest, PreviousAndNextStopAtTheEnds) {
    SetSong({Step(0), Step(1), Step(2)});
    Click(editor_, kPrevious);
    EXPECT_EQ(editor_->CurrentStep(), 0);
    // The third click is already at the last step and leaves it at 2. Each step's sequence equals
    // its index, so one number checks both the position and the selector.
    const int expected[] = {1, 2, 2};
    for (int current : expected) {
        Click(editor_, kNext);
        EXPECT_EQ(editor_->CurrentStep(), current);
        EXPECT_EQ(editor_->SequenceSelector()->Value(), current);
    }
    Click(editor_, kPrevious);
    EXPECT_EQ(editor_->CurrentStep(), 1);
    EXPECT_TRUE(sent().empty()) << "moving between steps posts nothing";
}

TEST_F(SongEditTest, APressFollowsThePointerAndActsOnlyWhenReleasedOnItsButton) {
    SetSong({Step(0), Step(1)});
    Press(editor_, kDelete);
    EXPECT_EQ(editor_->HeldButton(), SongEdit::kDelete);
    EXPECT_TRUE(editor_->HeldButtonPressed());
    // The pressed fill is blue darkened twice. It is sampled at x 7, still inside the delete
    // button but beside the pressed point.
    const rgb_color pressedFill = Darken(Darken(palette::blue, 30), 30);
    EXPECT_EQ(PixelAt(Grab(editor_), 7, 11), pressedFill);

    // This point lies on the insert button. Releasing there must neither delete, as the pointer
    // has left the held button, nor insert, as the press began elsewhere.
    MoveTo(editor_, BPoint(15, 11));
    EXPECT_FALSE(editor_->HeldButtonPressed());
    EXPECT_EQ(PixelAt(Grab(editor_), 7, 11), palette::blue);
    Release(editor_, BPoint(15, 11));
    EXPECT_EQ(editor_->CountSteps(), 2);
    EXPECT_TRUE(sent().empty());

    // Outside every zone nothing is held; on a zone's border neither.
    EXPECT_EQ(SongEdit::ButtonAt(BPoint(10, 5)), SongEdit::kNoButton);
    EXPECT_EQ(SongEdit::ButtonAt(BPoint(45, 5)), SongEdit::kNoButton);
    Click(editor_, BPoint(60, 11));
    EXPECT_EQ(editor_->CountSteps(), 2);
}

TEST_F(SongEditTest, SelectorsWriteTheCurrentStepOrFallBackToDash) {
    // With no song there is no step to write to, so the choice of 3 is dropped and the selector
    // returns to "-". A message is still posted.
    menus_.ChooseLabel("3");
    Click(editor_->SequenceSelector()->Field(), BPoint(3, 5));
    ExpectNothingShown();
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_TRUE(PostedSong().empty()) << "the song is posted unchanged";

    SetSong({Step(0), Step(1)});
    struct Case {
        ModeCtrl* selector;
        const char* label;
    };
    // Three selectors get distinct values, so a value written to the wrong field is caught. The
    // command stays at -1, yet choosing it still posts.
    const Case cases[] = {{editor_->SequenceSelector(), "5"},
                          {editor_->SliderSelector(), "6"},
                          {editor_->DrumMapSelector(), "7"},
                          {editor_->CommandSelector(), "-"}};
    for (const Case& c : cases) {
        menus_.ChooseLabel(c.label);
        Click(c.selector->Field(), BPoint(3, 5));
    }
    const BRect cells = editor_->FlagCells()->CellArea();
    Click(editor_->FlagCells(), BPoint(cells.left + 2, 8)); // cell 0: keep → off
    const auto posted = PostedSong();
    ASSERT_EQ(posted.size(), 2u);
    // SetSong() made step 0 current, so only it changes. Cell 0 going from 11 to 00 turns the mute
    // from 0xFF into 0xFC.
    EXPECT_TRUE(SameStep(posted[0], Step(5, 6, 7, 0xFC)));
    EXPECT_TRUE(SameStep(posted[1], Step(1)));
    // One message from the empty song, four from the selectors and one from the flag cell.
    EXPECT_EQ(sent().size(), 6u);
}

TEST_F(SongEditTest, ADroppedSlotBecomesAStepAfterTheCurrentOne) {
    SetSong({Step(0), Step(1)});
    BMessage drop(msg::load);
    drop.AddInt32(field::source, 1);
    drop.AddInt32(field::sequence, 3);
    drop.AddInt32(field::drummap, 5);
    ASSERT_TRUE(SimulateDrop(editor_, drop, BPoint(41, 11)));
    // The drop reaches the editor through the window's queue, so nothing has changed until it is
    // pumped.
    Pump();
    ASSERT_EQ(editor_->CountSteps(), 3);
    EXPECT_EQ(editor_->CurrentStep(), 1);
    // The drop named no slider, and a slot left out becomes -1. The new step goes in at 1, becomes
    // current and pushes the old step 1 to 2.
    EXPECT_TRUE(SameStep(editor_->Steps()[1], Step(3, -1, 5)));
    EXPECT_EQ(editor_->Steps()[2].sequence, 1);
    EXPECT_EQ(editor_->DrumMapSelector()->Value(), 5);
    EXPECT_EQ(PostedSong().size(), 3u);

    // A slot dragged with the secondary button arrives as 'stor' and changes nothing.
    BMessage store(msg::stor);
    store.AddInt32(field::source, 1);
    store.AddInt32(field::sequence, 2);
    // The drop is accepted, so the checks below are what show that it had no effect.
    ASSERT_TRUE(SimulateDrop(editor_, store, BPoint(41, 11)));
    Pump();
    EXPECT_EQ(editor_->CountSteps(), 3);
    EXPECT_EQ(editor_->CurrentStep(), 1);
    EXPECT_EQ(sent().size(), 1u);
}

// A slot dragged from the bank window lands on whatever child lies under the pointer (the
// step control, a selector's label or its field, the flag cells) and must still reach the
// editor, which is the view that understands it.
TEST_F(SongEditTest, ADropAnywhereOnTheEditorAddsAStep) {
    struct Case {
        const char* over;
        BView* view;
        BPoint where; // in that view
    };
    const Case cases[] = {
        {"the step control", editor_->StepControl(), BPoint(10, 6)},
        {"the command label", editor_->CommandSelector(), BPoint(3, 6)},
        {"the command field", editor_->CommandSelector()->Field(), BPoint(4, 6)},
        {"the sequence field", editor_->SequenceSelector()->Field(), BPoint(4, 6)},
        {"the slider field", editor_->SliderSelector()->Field(), BPoint(4, 6)},
        {"the drum map label", editor_->DrumMapSelector(), BPoint(3, 6)},
        {"the flag cells", editor_->FlagCells(),
         BPoint(editor_->FlagCells()->CellArea().left + 2, 8)},
        {"the drawn buttons", editor_, BPoint(25, 11)},
    };
    QWidget* windowWidget = window()->Widget();
    int8_t slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.over);
        // The drop is sent to the window, not to the editor, so the point is mapped from the
        // child's coordinates to the window's.
        const QPoint p =
            c.view->Widget()->mapTo(windowWidget, QPoint(int(c.where.x), int(c.where.y)));
        // The point really lies over that view, so the drop goes through it.
        ASSERT_EQ(windowWidget->childAt(p), c.view->Widget());
        // The song starts empty and grows by one step per case, so each check is relative to the
        // count before the drop.
        const int32_t before = editor_->CountSteps();
        BMessage drop(msg::load);
        drop.AddInt32(field::source, 1);
        drop.AddInt32(field::sequence, slot);
        ASSERT_TRUE(SimulateDrop(window(), drop, BPoint(float(p.x()), float(p.y()))));
        Pump();
        ASSERT_EQ(editor_->CountSteps(), before + 1);
        EXPECT_EQ(editor_->Steps()[size_t(editor_->CurrentStep())].sequence, slot);
        EXPECT_EQ(PostedSong().size(), size_t(before + 1));
        // A new sequence number for each case, so a step left by an earlier drop cannot pass for
        // the new one.
        slot = int8_t((slot + 1) % 8);
    }
}

// A dropped bank song is read from a real hub, on a loop the test pumps.
class SongDropTest : public SongEditTest {
protected:
    void SetUp() override {
        // The base comes first, because it creates the editor that SetHub() is called on.
        SongEditTest::SetUp();
        hub_ = new MessHandler("MyMess", 120, MessHandler::Setup{});
        hub_->RunOn(loop_);
        editor_->SetHub(hub_);
    }
    void TearDown() override {
        hub_->Quit();
        // The loop runs only when told to, so whatever Quit() leaves queued is carried out here,
        // while loop_ still exists.
        loop_.RunUntilIdle();
        SongEditTest::TearDown();
    }
    // The drop reaches the editor through the window's queue, the hub answers on its loop,
    // and the copy comes back through the window's queue.
    void Settle() {
        Pump();
        loop_.RunUntilIdle();
        Pump();
    }

    ManualMainLoop loop_;
    MessHandler* hub_ = nullptr;
};

TEST_F(SongDropTest, ASongOfThreeStepsFollowsTheCurrentStep) {
    // Written straight into the hub's state. The hub's loop first runs in Settle(), so the song is
    // in place before the request is handled.
    hub_->MutableState().banks[1].songs[2].SetSteps({Step(5, 1), Step(6, 2), Step(7, 3)});
    SetFiveSteps();
    // Starts from the middle of the song, so the result shows steps kept on both sides of the
    // inserted ones.
    ChooseStep(1);
    ASSERT_EQ(editor_->CurrentStep(), 1);

    BMessage drop(msg::load);
    // With no "source" the song is read from banks[1], the one filled above.
    drop.AddInt32(field::song, 2); // bank A by default
    ASSERT_TRUE(SimulateDrop(editor_, drop, BPoint(41, 11)));
    Settle();

    const int8_t expected[] = {0, 1, 5, 6, 7, 2, 3, 4};
    ASSERT_EQ(editor_->CountSteps(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(editor_->Steps()[size_t(i)].sequence, expected[i]) << i;
    EXPECT_EQ(editor_->Steps()[4].slider, 3);
    // The last inserted step becomes current: three steps after step 1 end at index 4.
    EXPECT_EQ(editor_->CurrentStep(), 4);
    EXPECT_EQ(editor_->SequenceSelector()->Value(), 7);
    EXPECT_EQ(PostedSong().size(), 8u);
    // Three steps arrive as one edit with one message, and choosing step 1 from the menu posted
    // nothing.
    EXPECT_EQ(sent().size(), 1u);

    // "source" names the bank; the running bank's song of slot 0 here.
    hub_->MutableState().banks[0].songs[0].SetSteps({Step(2, 2, 2)});
    BMessage running(msg::load);
    running.AddInt32(field::source, 0);
    running.AddInt32(field::song, 0);
    ASSERT_TRUE(SimulateDrop(editor_, running, BPoint(41, 11)));
    Settle();
    ASSERT_EQ(editor_->CountSteps(), 9);
    EXPECT_TRUE(SameStep(editor_->Steps()[5], Step(2, 2, 2)));
    // The single step follows current step 4 and so lands at 5.
    EXPECT_EQ(editor_->CurrentStep(), 5);
}

TEST_F(SongDropTest, AnEditorGoneBeforeTheHubAnswersIsLeftAlone) {
    hub_->MutableState().banks[1].songs[0].SetSteps({Step(1)});
    BMessage drop(msg::load);
    drop.AddInt32(field::song, 0);
    ASSERT_TRUE(SimulateDrop(editor_, drop, BPoint(41, 11)));
    // Only the window's queue is pumped. The editor has received the drop, but the hub's loop has
    // not run, so the answer is still outstanding when the editor goes.
    Pump();
    // A view has to be detached from its parent before it is deleted. Clearing editor_ afterwards
    // leaves no dangling pointer in the fixture.
    editor_->RemoveSelf();
    delete editor_;
    editor_ = nullptr;
    Settle(); // the copy finds no editor and is dropped
    EXPECT_TRUE(sent().empty());
}

} // namespace
