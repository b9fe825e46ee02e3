/*
 * Drives the step editor with simulated mouse, key and menu input and checks both results of an
 * edit: the message that reaches the target, and the editor's own copy of the sequence and drum
 * map. Each test starts with an editor built for the main panel, a scripted tracker that answers
 * its menus, and a recorder as its target. The recorder's log keeps growing during a test, so
 * checks look at the last message, filter by code or compare sizes. Setters are the other way in:
 * they change the copy and the controls, and are checked through field texts, control values and
 * pixels.
 */
#include "ui/pattern/SeqEdit.h"
#include "WidgetTestSupport.h"
#include "kit/interface/PopUpMenu.h"
#include "kit/interface/TextView.h"
#include "rack/MessageCodes.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/ModeCtrl.h"
#include "ui/widgets/MyButton.h"
#include "ui/widgets/NumCtrl.h"
#include "ui/widgets/ParamControl.h"
#include "ui/widgets/Slider.h"
#include "ui/widgets/TPot.h"

#include "rack/PatternExtension.h"
#include "rack/RackDefaults.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace {

// Menus show the names and messages carry the numbers, so choosing "snare" sends 1. Make passes
// the entry count by hand, so a new entry here needs the 3 there raised too.
const ValueName kKit[] = {{"kick", 0}, {"snare", 1}, {"hat", 2}};

// A mouse event with any set of buttons held, for presses of a second button and releases
// of the first while another stays down.
void Mouse(BView* view, QEvent::Type type, BPoint where, Qt::MouseButton button,
           Qt::MouseButtons held) {
    QWidget* widget = view->Widget();
    const QPointF local(where.x, where.y);
    // Qt expects the held set as it stands after the event: a press includes its own button, a
    // release leaves it out. Callers must pass it that way, or the view sees the wrong buttons
    // down.
    QMouseEvent event(type, local, local, widget->mapToGlobal(local), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    Pump();
}

class SeqEditTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        SetMenuTracker(&menus_);
        editor_ = Make(-1, -1);
    }
    void TearDown() override {
        // The tracker is installed as a bare pointer to a member of this fixture, so it must be
        // withdrawn before the fixture is destroyed.
        SetMenuTracker(nullptr);
        WidgetTest::TearDown();
    }

    // Only the frame's position counts for the result: the default is 290 by 50, yet the editor
    // comes out 500 by 103. A bank and 303 of -1 make an editor whose messages carry no indices.
    SeqEdit* Make(int16_t bank, int16_t which303, BRect frame = BRect(10, 10, 300, 60)) {
        auto* editor = new SeqEdit(frame, ValueNameTable(kKit, 3), bank, which303);
        Add(editor);
        editor->SetTarget(recorder());
        return editor;
    }

    // Types into a field and presses Enter, which commits and reports the value.
    void Enter(NumCtrl* field, const char* text) {
        field->MakeFocus(true);
        Pump();
        Type(field->TextView(), text);
        Key(field->TextView(), Qt::Key_Return);
    }

    // The messages of one code that reached the target.
    std::vector<BMessage> Sent(uint32_t what) const {
        std::vector<BMessage> found;
        // The search covers everything sent since the test began, oldest first. Tests that act
        // several times therefore take back() or compare sizes before and after.
        for (const BMessage& m : sent())
            if (m.what == what)
                found.push_back(m);
        return found;
    }

    // The main panel's editor (bank and 303 -1) names neither in anything it sends.
    void ExpectNoIndices() const {
        // It walks the whole log, so it fits only tests in which no bank row's editor has sent to
        // the same recorder.
        for (const BMessage& m : sent()) {
            EXPECT_FALSE(m.HasInt32(field::which303)) << FourCCText(m.what);
            EXPECT_FALSE(m.HasInt32(field::bank)) << FourCCText(m.what);
        }
    }

    ScriptedMenuTracker menus_;
    SeqEdit* editor_ = nullptr;
};

TEST_F(SeqEditTest, LayoutAndStartingState) {
    EXPECT_STREQ(editor_->Name(), "SeqEdit");
    EXPECT_EQ(editor_->Bounds(), BRect(0, 0, 500, 103));
    // Steps are 25 pixels wide and the first begins at x 95, so step 7 runs from 95 + 7 * 25 = 270
    // to 295. Note field 0 begins 30 pixels earlier to make room for its divider. The pixel and
    // click positions in the other tests rest on this grid.
    EXPECT_EQ(editor_->NoteField(0)->Frame(), BRect(65, 21, 120, 37));
    EXPECT_EQ(editor_->NoteField(7)->Frame(), BRect(270, 21, 295, 37));
    EXPECT_EQ(editor_->VelocityField(15)->Frame(), BRect(470, 42, 495, 58));
    EXPECT_EQ(editor_->BeatField(0)->Frame(), BRect(95, 63, 120, 79));
    EXPECT_EQ(editor_->RollButtonAt(1)->Frame(), BRect(120, 84, 145, 121));
    EXPECT_EQ(editor_->TempoControl()->Frame(), BRect(0, 0, 495, 16));
    // The first note field's text starts where step 0's beat field does.
    EXPECT_EQ(editor_->NoteField(0)->Frame().left + editor_->NoteField(0)->Divider() + 2, 97.0f);

    const rgb_color groups[] = {
        {100, 100, 238, 255}, {125, 75, 238, 255}, {150, 50, 238, 255}, {175, 25, 238, 255}};
    // Integer division gives each run of four steps one colour: steps 0 to 3 take the first, 12 to
    // 15 the last.
    for (int i = 0; i < kStepCount; ++i)
        EXPECT_EQ(editor_->RollButtonAt(i)->FillColor(), groups[i / 4]) << i;

    EXPECT_EQ(editor_->Start(), 0);
    EXPECT_EQ(editor_->End(), 15);
    EXPECT_FLOAT_EQ(editor_->Begin(), 0);
    EXPECT_EQ(editor_->ShownPattern(), 0);
    EXPECT_EQ(editor_->InstrumentSelector()->Value(), -1);
    EXPECT_STREQ(editor_->TransposeField()->Text(), "0");
    // Attached, it takes its parent's colour and hands it to its children.
    EXPECT_EQ(editor_->ViewColor(), top()->ViewColor());
    EXPECT_EQ(editor_->NoteField(3)->ViewColor(), top()->ViewColor());
    editor_->SetViewColor(palette::purple);
    EXPECT_EQ(editor_->RollButtonAt(9)->ViewColor(), palette::purple);
    EXPECT_EQ(editor_->TempoControl()->ViewColor(), palette::purple);
}

TEST_F(SeqEditTest, AReleaseOnTheStripSetsTheMarkerOfItsStep) {
    // The cases share one editor and run in order, so each expected start and end includes what
    // earlier rows left behind. Left moves the start, right moves the end.
    struct Case {
        Qt::MouseButton button;
        float x;
        int start;
        int end;
        bool posts;
    };
    // The step is (x - 95) / 25 rounded down: 494 gives 15, and 144.9 gives 1 because step 2
    // starts at 145. The strip includes 95 but not 495, so the last three rows change nothing and
    // post nothing.
    const Case cases[] = {
        {Qt::LeftButton, 494, 15, 15, true},   {Qt::LeftButton, 95, 0, 15, true},
        {Qt::RightButton, 144.9f, 0, 1, true}, {Qt::LeftButton, 94, 0, 1, false},
        {Qt::LeftButton, 495, 0, 1, false},    {Qt::RightButton, 495, 0, 1, false},
    };
    for (const Case& c : cases) {
        const size_t before = sent().size();
        Click(editor_, BPoint(c.x, 39), c.button);
        EXPECT_EQ(editor_->Start(), c.start) << c.x;
        EXPECT_EQ(editor_->End(), c.end) << c.x;
        // Counting messages also catches a click that posts twice, or one that misses the strip
        // but still posts.
        ASSERT_EQ(sent().size(), before + (c.posts ? 1 : 0)) << c.x;
        if (!c.posts)
            continue;
        const BMessage& m = sent().back();
        EXPECT_EQ(m.what, msg::cycs);
        EXPECT_EQ(m.FindInt32(field::start), c.start);
        EXPECT_EQ(m.FindInt32(field::end), c.end);
        EXPECT_FLOAT_EQ(m.FindFloat(field::begin), 0);
    }
    // The height does not matter, but a release outside the view does nothing.
    Press(editor_, BPoint(300, 39));
    // The press was on step 8, since (300 - 95) / 25 is 8.2, but y 200 lies below the view's
    // height of 103. The release decides, so the start stays 0.
    Release(editor_, BPoint(300, 200));
    EXPECT_EQ(editor_->Start(), 0);
    Click(editor_, BPoint(300, 19)); // above the note row
    EXPECT_EQ(editor_->Start(), 8);
    ExpectNoIndices();
}

TEST_F(SeqEditTest, BothButtonsDownAtAnyTimeSetBegin) {
    const Qt::MouseButton orders[][2] = {{Qt::LeftButton, Qt::RightButton},
                                         {Qt::RightButton, Qt::LeftButton}};
    for (const auto& order : orders) {
        // The reset keeps the second order from passing on the begin marker that the first one
        // set.
        editor_->SetRange(0, 15, 0);
        // This is exactly the left edge of step 5, 95 + 5 * 25 = 220, and the edge belongs to the
        // step on its right.
        const BPoint at(220, 39); // step 5
        Mouse(editor_, QEvent::MouseButtonPress, at, order[0], order[0]);
        Mouse(editor_, QEvent::MouseButtonPress, at, order[1], order[0] | order[1]);
        // The first button goes up first: the other alone would set start or end.
        Mouse(editor_, QEvent::MouseButtonRelease, at, order[0], order[1]);
        Mouse(editor_, QEvent::MouseButtonRelease, at, order[1], Qt::NoButton);
        // Begin must win even though each button is released alone: had either release been taken
        // as a single click, the start or the end would now be 5.
        EXPECT_FLOAT_EQ(editor_->Begin(), 5);
        EXPECT_EQ(editor_->Start(), 0);
        EXPECT_EQ(editor_->End(), 15);
        ASSERT_FALSE(sent().empty());
        EXPECT_FLOAT_EQ(sent().back().FindFloat(field::begin), 5);
    }
}

TEST_F(SeqEditTest, MarkersAreDrawnOnTheStrip) {
    // The arguments are start, end and begin. On the grid, step 2 starts at 145, step 5 ends at
    // 245 and the middle of step 3 is 182.5, which is where the pixels below are read. The one at
    // 400 lies in step 12, which has no marker.
    editor_->SetRange(2, 5, 3);
    const QImage image = Grab(editor_);
    const rgb_color grey = palette::lightGrey;
    EXPECT_EQ(PixelAt(image, 147, 40), grey) << "start: right of step 2's left edge";
    EXPECT_EQ(PixelAt(image, 145, 40), palette::black) << "its outline";
    EXPECT_EQ(PixelAt(image, 243, 40), grey) << "end: left of step 5's right edge";
    EXPECT_EQ(PixelAt(image, 182, 41), grey) << "begin: under the middle of step 3";
    EXPECT_EQ(PixelAt(image, 400, 39), editor_->ViewColor());
}

TEST_F(SeqEditTest, AStepsSecondaryClickMenuSetsItsProbabilityAndRatchet) {
    struct Case {
        const char* name;
        // The click is stored as a function so that it runs inside the loop, after the menu's
        // answer has been scripted.
        std::function<void()> click; // opens the menu
        const char* choice;
        const char* menu;
        const char* part; // the field naming the step in the 'edpr'
        int32_t step, value;
        int32_t line; // of a drum hit; -1 none
    };
    const Case cases[] = {
        {"a note field's probability",
         [&] { ClickText(editor_->NoteField(4)->TextView(), Qt::RightButton); }, "75 %", "step",
         field::probability, 4, 75, -1},
        {"a velocity field's ratchet",
         [&] { ClickText(editor_->VelocityField(9)->TextView(), Qt::RightButton); }, "3 strikes",
         "step", field::ratchet, 9, 3, -1},
        {"a beat field of drum line 2",
         [&] {
             // A hit's chance belongs to the drum line on show, so the line is selected first. It
             // stays selected for the rest of the test.
             editor_->SelectDrumPattern(2);
             ClickText(editor_->BeatField(15)->TextView(), Qt::RightButton);
         },
         "0 %", "drum step", field::drumProbability, 15, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer must be in place before the click, because the tracker gives it when the menu
        // opens.
        menus_.ChooseLabel(c.choice);
        c.click();
        EXPECT_EQ(menus_.LastMenuName(), c.menu);
        const auto posted = Sent(msg::edpr);
        ASSERT_FALSE(posted.empty());
        // Earlier cases sent the same code, so only the last message belongs to this one.
        const BMessage& m = posted.back();
        EXPECT_EQ(m.FindInt32(c.part), c.step);
        EXPECT_EQ(m.FindInt32(field::change), c.value);
        // Naming a drum line is what marks a hit's message; a note step's message must not carry
        // the field at all.
        EXPECT_EQ(m.HasInt32(field::pattern), c.line >= 0);
        if (c.line >= 0) {
            EXPECT_EQ(m.FindInt32(field::pattern), c.line);
        }
        void* source = nullptr;
        EXPECT_EQ(m.FindPointer(field::source, &source), B_OK);
        EXPECT_EQ(source, static_cast<void*>(editor_));
    }
    // The menus offer probability and ratchet for a step, probability alone for a hit.
    ClickText(editor_->NoteField(0)->TextView(), Qt::RightButton);
    EXPECT_EQ(menus_.LastLabels(), (std::vector<std::string>{"Probability", "Ratchet"}));
    ClickText(editor_->BeatField(0)->TextView(), Qt::RightButton);
    EXPECT_EQ(menus_.LastLabels(), std::vector<std::string>{"Probability"});
    // The editor shows what it sent; a dismissed menu or the value a step has sends nothing.
    EXPECT_EQ(editor_->Chances().probability[4], 75);
    EXPECT_EQ(editor_->Chances().ratchet[9], 3);
    EXPECT_EQ(editor_->DrumChances().probability[2][15], 0);
    // From here the count must not move. The first click is dismissed, and the second picks the 75
    // % that step 4 has had since the first case.
    const size_t before = Sent(msg::edpr).size();
    menus_.Dismiss();
    ClickText(editor_->NoteField(4)->TextView(), Qt::RightButton);
    menus_.ChooseLabel("75 %");
    ClickText(editor_->NoteField(4)->TextView(), Qt::RightButton);
    EXPECT_EQ(Sent(msg::edpr).size(), before);
    ExpectNoIndices();
}

TEST_F(SeqEditTest, TheLinesUnderTheVelocityAndBeatRowsShowWhatPlaysOnlySometimes) {
    const rgb_color background = editor_->ViewColor();
    // A pattern that always plays once draws nothing there.
    QImage image = Grab(editor_);
    // The scan covers the two gaps between rows over all sixteen steps: y 59 to 62 under the
    // velocity fields, which end at 58, and 80 to 83 under the beat fields, which end at 79.
    for (int x = 95; x < 495; ++x)
        for (int y : {59, 60, 61, 62, 80, 81, 82, 83})
            ASSERT_EQ(PixelAt(image, x, y), background) << x << ", " << y;

    editor_->SetStepChance(4, 50, 1); // step 4: x 195 to 220
    // At 100 percent no bar is drawn, so this step shows its ratchet ticks alone, the reverse of
    // step 4.
    editor_->SetStepChance(6, 100, 4);
    editor_->SetDrumChance(0, 1, 0);  // shown line
    editor_->SetDrumChance(3, 2, 25); // another line: not shown
    image = Grab(editor_);
    EXPECT_EQ(PixelAt(image, 199, 59), SeqEdit::kChanceColor) << "the first half of the bar";
    // Step 4's middle is at 207.5, so with 50 percent x 199 falls in the filled part and 213 in
    // the unfilled one.
    EXPECT_EQ(PixelAt(image, 213, 60), palette::darkGrey) << "the rest of the track";
    EXPECT_EQ(PixelAt(image, 199, 61), background) << "one strike: no ticks";
    // Step 6 (x 245): four ticks, every 5 pixels and a quarter, no bar.
    for (int x : {248, 253, 258, 263})
        EXPECT_EQ(PixelAt(image, x, 62), palette::white) << x;
    EXPECT_EQ(PixelAt(image, 251, 62), background);
    EXPECT_EQ(PixelAt(image, 250, 59), background);
    // A chance of 0 still draws its track, with nothing filled. Drawing nothing is kept for hits
    // that always play.
    EXPECT_EQ(PixelAt(image, 125, 80), palette::darkGrey) << "a hit that never plays";
    EXPECT_EQ(PixelAt(image, 150, 80), background) << "line 3 is not shown";
    editor_->SelectDrumPattern(3);
    image = Grab(editor_);
    EXPECT_EQ(PixelAt(image, 148, 81), SeqEdit::kChanceColor);
    EXPECT_EQ(PixelAt(image, 125, 80), background);

    // A whole pattern and drum map come with theirs; the plain setters keep the shown ones.
    SequenceExtension chances = DefaultSequenceExtension();
    chances.ratchet[0] = 2;
    editor_->SetSequence(DefaultSequenceRecord(3), chances);
    EXPECT_TRUE(editor_->Chances() == chances);
    // With no extension given, the notes are replaced and the shown chances stay, so a caller that
    // wants them cleared has to pass a default extension.
    editor_->SetSequence(DefaultSequenceRecord(5));
    EXPECT_TRUE(editor_->Chances() == chances);
    editor_->SetDrumMap(DefaultDrumMapRecord(1), DefaultDrumMapExtension());
    EXPECT_TRUE(IsDefault(editor_->DrumChances()));
    // Values no step can take are not shown.
    editor_->SetStepChance(1, 33, 1);
    // One bad value rejects the whole call: 50 is a valid chance, but paired with a ratchet of 5
    // it must leave the probability at 100.
    editor_->SetStepChance(1, 50, 5);
    editor_->SetDrumChance(4, 0, 50);
    EXPECT_EQ(editor_->Chances().probability[1], 100);
    EXPECT_EQ(editor_->Chances().ratchet[1], 1);
}

TEST_F(SeqEditTest, TransposePostsOnlyANonZeroAmountAndShowsZeroAgain) {
    NumCtrl* trans = editor_->TransposeField();
    Enter(trans, "0");
    EXPECT_TRUE(Sent(msg::tran).empty());
    EXPECT_STREQ(trans->Text(), "0");

    Enter(trans, "5");
    const auto posted = Sent(msg::tran);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].FindInt32(field::trans), 5);
    void* source = nullptr;
    EXPECT_EQ(posted[0].FindPointer(field::source, &source), B_OK);
    EXPECT_EQ(source, static_cast<void*>(editor_));
    // The amount is relative, so the field returns to 0 after posting and the next entry counts
    // from the notes as they then are.
    EXPECT_STREQ(trans->Text(), "0");
    ExpectNoIndices();
}

TEST_F(SeqEditTest, NoteAndVelocityEditsReportTheStepAndTheTruncatedValue) {
    Enter(editor_->NoteField(4), "48.7");
    Enter(editor_->VelocityField(15), "100");
    const auto posted = Sent(msg::edsq);
    ASSERT_EQ(posted.size(), 2u);
    // Note and velocity edits share one message code. The field that holds the step number tells
    // them apart, and the drum line's field is absent from both.
    EXPECT_EQ(posted[0].FindInt32(field::note), 4);
    EXPECT_EQ(posted[0].FindInt32(field::change), 48);
    EXPECT_FALSE(posted[0].HasInt32(field::pattern));
    EXPECT_EQ(posted[1].FindInt32(field::vel), 15);
    EXPECT_EQ(posted[1].FindInt32(field::change), 100);
    ExpectNoIndices();
}

TEST_F(SeqEditTest, RollButtonsCreateAndRemoveBeats) {
    RollButton* roll = editor_->RollButtonAt(3);
    Click(roll, BPoint(10, 10)); // an empty step gets a beat of 80
    EXPECT_EQ(editor_->DrumMap().patterns[0].velocity[3], 80);
    EXPECT_EQ(editor_->DrumMap().patterns[0].roll[3], 1);
    EXPECT_STREQ(editor_->BeatField(3)->Text(), "80");

    // With Shift, a click on a lit button adds a hit and keeps the velocity, where a plain click
    // would turn the beat off.
    Click(roll, BPoint(10, 10), Qt::LeftButton, Qt::ShiftModifier); // 1 → 2 hits
    EXPECT_EQ(editor_->DrumMap().patterns[0].velocity[3], 80);
    EXPECT_EQ(editor_->DrumMap().patterns[0].roll[3], 2);

    Click(roll, BPoint(10, 10)); // off: the beat goes
    EXPECT_EQ(editor_->DrumMap().patterns[0].velocity[3], 0);
    EXPECT_STREQ(editor_->BeatField(3)->Text(), "0");

    const auto posted = Sent(msg::serl);
    ASSERT_EQ(posted.size(), 3u);
    // These follow the three clicks: a new beat with one hit, the same beat with two, then off,
    // where the roll and the velocity both drop to 0.
    const int32_t rolls[] = {1, 2, 0};
    const int32_t changes[] = {80, 80, 0};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(posted[i].FindInt32(field::drumBeat), 3);
        EXPECT_EQ(posted[i].FindInt32(field::pattern), 0);
        EXPECT_EQ(posted[i].FindInt32(field::rollValue), rolls[i]) << i;
        EXPECT_EQ(posted[i].FindInt32(field::change), changes[i]) << i;
    }
    ExpectNoIndices();
}

TEST_F(SeqEditTest, ABeatTurnsItsRollButtonOnAndOff) {
    Enter(editor_->BeatField(2), "60");
    EXPECT_EQ(editor_->RollButtonAt(2)->Value(), 1);
    EXPECT_EQ(editor_->DrumMap().patterns[0].velocity[2], 60);
    Enter(editor_->BeatField(2), "0");
    EXPECT_EQ(editor_->RollButtonAt(2)->Value(), 0);

    const auto posted = Sent(msg::edsq);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].FindInt32(field::drumBeat), 2);
    EXPECT_EQ(posted[0].FindInt32(field::pattern), 0);
    // A typed beat carries its roll along: 60 on an empty step turns the button on with one hit,
    // and 0 turns it off, so the two never disagree.
    EXPECT_EQ(posted[0].FindInt32(field::rollValue), 1);
    EXPECT_EQ(posted[0].FindInt32(field::change), 60);
    EXPECT_EQ(posted[1].FindInt32(field::rollValue), 0);
    EXPECT_EQ(posted[1].FindInt32(field::change), 0);

    // A typed number left with the mouse is not pulled into the range by the field; the
    // drum line's byte must still get a velocity it can hold.
    editor_->BeatField(5)->MakeFocus(true);
    Pump();
    Type(editor_->BeatField(5)->TextView(), "300");
    // Moving the focus commits the number without Return. The 300 has to be held to 127 in both
    // the copy and the message.
    editor_->NoteField(0)->MakeFocus(true);
    Pump();
    EXPECT_EQ(editor_->DrumMap().patterns[0].velocity[5], 127);
    EXPECT_EQ(Sent(msg::edsq).back().FindInt32(field::change), 127);
}

TEST_F(SeqEditTest, MuteBoxSendsTheShownPatternsFlags) {
    menus_.ChooseLabel("2");
    Click(editor_->PatternSelector()->Field(), BPoint(3, 5));
    ASSERT_EQ(editor_->ShownPattern(), 2);

    const BRect box = editor_->MuteBox()->Box();
    const BPoint inBox((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    Click(editor_->MuteBox(), inBox);
    Click(editor_->MuteBox(), inBox);
    const auto posted = Sent(msg::sedm);
    ASSERT_EQ(posted.size(), 2u);
    // Each pattern has two bits, pattern 0 lowest: 01 mutes, 00 unmutes and 11 leaves it alone.
    // Pattern 2 uses bits 4 and 5, so muting it gives 1101 1111, or 0xDF, and unmuting gives 1100
    // 1111, or 0xCF.
    EXPECT_EQ(posted[0].FindInt32(field::bitmap), 0xDF);
    EXPECT_EQ(posted[1].FindInt32(field::bitmap), 0xCF);
    EXPECT_EQ(editor_->DrumMap().patterns[2].mute, 0);
    ExpectNoIndices();
}

TEST_F(SeqEditTest, TheInstrumentChosenGoesToTheShownPattern) {
    menus_.ChooseLabel("1");
    Click(editor_->PatternSelector()->Field(), BPoint(3, 5));
    ASSERT_EQ(editor_->ShownPattern(), 1);
    // Remembered so that the end of the test can tell a write to the shown pattern from one to
    // pattern 0, the line shown at the start.
    const int16_t pattern0 = editor_->DrumMap().patterns[0].instrument;

    menus_.ChooseLabel("snare");
    Click(editor_->InstrumentSelector()->Field(), BPoint(3, 5));
    const auto posted = Sent(msg::sedi);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].FindInt32(field::pattern), 1);
    EXPECT_EQ(posted[0].FindInt32(field::drum), 1);
    void* source = nullptr;
    EXPECT_EQ(posted[0].FindPointer(field::source, &source), B_OK);
    EXPECT_EQ(source, editor_) << "the hub tells the panel's editor from a row's by it";
    EXPECT_EQ(editor_->DrumMap().patterns[1].instrument, 1);
    EXPECT_EQ(editor_->DrumMap().patterns[0].instrument, pattern0);
    EXPECT_STREQ(editor_->InstrumentSelector()->Field()->Text(), "snare");
    ExpectNoIndices();
}

TEST_F(SeqEditTest, DrumSettersActOnlyOnTheShownPattern) {
    DrumMapRecord map{};
    // Each line gets its own values, so a mix-up shows: line k has its only beat on step k with
    // velocity 10 + k, and level 0.1 * (k + 1).
    for (int k = 0; k < kDrumPatternCount; ++k) {
        map.patterns[k].instrument = int16_t(k % 3);
        map.patterns[k].level = 0.1f * float(k + 1);
        map.patterns[k].velocity[k] = uint8_t(10 + k);
        map.patterns[k].mute = uint8_t(k & 1);
    }
    map.patterns[1].roll[1] = 4;
    editor_->SetDrumMap(map);
    EXPECT_STREQ(editor_->BeatField(0)->Text(), "10");
    EXPECT_EQ(editor_->RollButtonAt(0)->Value(), 1) << "a beat without a roll shows one hit";
    EXPECT_FLOAT_EQ(editor_->LevelKnob()->FloatValue(), 0.1f);

    // Level and instrument changes for a line that is not shown are dropped, not stored. Beats
    // differ: SetDrumBeat below stores them for a hidden line too.
    editor_->SetDrumLevel(1, 0.9f);
    EXPECT_FLOAT_EQ(editor_->DrumMap().patterns[1].level, 0.2f) << "not shown: no change";
    EXPECT_FLOAT_EQ(editor_->LevelKnob()->FloatValue(), 0.1f);
    editor_->SetDrumLevel(0, 0.7f);
    EXPECT_FLOAT_EQ(editor_->DrumMap().patterns[0].level, 0.7f);
    EXPECT_FLOAT_EQ(editor_->LevelKnob()->FloatValue(), 0.7f);
    editor_->SetDrumInstrument(2, 1);
    // Pattern 2 keeps the instrument it got from the map, 2 % 3 = 2, because pattern 0 is the one
    // shown.
    EXPECT_EQ(editor_->DrumMap().patterns[2].instrument, 2);

    editor_->SetDrumBeat(1, 7, 90, 3); // stored, not shown
    EXPECT_EQ(editor_->DrumMap().patterns[1].velocity[7], 90);
    EXPECT_STREQ(editor_->BeatField(7)->Text(), "0");

    editor_->SelectDrumPattern(1);
    EXPECT_STREQ(editor_->BeatField(1)->Text(), "11");
    EXPECT_EQ(editor_->RollButtonAt(1)->Value(), 4);
    EXPECT_STREQ(editor_->BeatField(7)->Text(), "90");
    EXPECT_EQ(editor_->MuteBox()->Value(), 1);
    EXPECT_EQ(editor_->InstrumentSelector()->Value(), 1);
    // Selecting a line must also rewrite the line number in the controls' messages, or a turn of
    // the knob would be sent for the line shown before.
    EXPECT_EQ(editor_->LevelKnob()->Message()->FindInt32(field::pattern), 1);

    // Pattern 1 flags "unmute" (00), pattern 0 "mute" (01), the others keep (11).
    editor_->SetDrumFlags(0xF1);
    // Unlike the level, flags reach hidden lines as well. The map set mute to k & 1, so pattern 0
    // goes from 0 to 1, pattern 1 from 1 to 0, and pattern 3 keeps its 1.
    EXPECT_EQ(editor_->DrumMap().patterns[0].mute, 1);
    EXPECT_EQ(editor_->DrumMap().patterns[1].mute, 0);
    EXPECT_EQ(editor_->DrumMap().patterns[3].mute, 1);
    EXPECT_EQ(editor_->MuteBox()->Value(), 0);

    // The knobs now write pattern 1 of the copy.
    editor_->LevelKnob()->SetValue(0.25f);
    EXPECT_FLOAT_EQ(editor_->DrumMap().patterns[1].level, 0.25f);
    EXPECT_FLOAT_EQ(editor_->DrumMap().patterns[0].level, 0.7f);
}

TEST_F(SeqEditTest, SequenceFillsTheRowsTempoAndMarkers) {
    SequenceRecord seq{};
    seq.start = 3;
    seq.end = 12;
    seq.begin = 4;
    seq.tempo = 133;
    for (int i = 0; i < kStepCount; ++i) {
        seq.notes[i] = int8_t(40 + i);
        // A single step stands out with 120, so a velocity row shifted by one step would fail the
        // check on step 5.
        seq.velocities[i] = int8_t(i == 5 ? 120 : 80);
    }
    editor_->SetSequence(seq);
    EXPECT_STREQ(editor_->NoteField(0)->Text(), "40");
    EXPECT_STREQ(editor_->NoteField(15)->Text(), "55");
    EXPECT_STREQ(editor_->VelocityField(5)->Text(), "120");
    EXPECT_STREQ(editor_->TempoControl()->Field()->Text(), "133");
    EXPECT_EQ(editor_->Start(), 3);
    EXPECT_EQ(editor_->End(), 12);
    EXPECT_FLOAT_EQ(editor_->Begin(), 4);
    EXPECT_TRUE(sent().empty()) << "setters send nothing";
}

TEST_F(SeqEditTest, PlayStepHighlightMovesAndTabRunsRoundTheRow) {
    // A three-digit note makes a highlight over the whole text measurable as a selection from 0 to
    // 3.
    editor_->SetStepNote(4, 100, 80);
    editor_->ShowPlayStep(4);
    int32_t from = -1, to = -1;
    editor_->NoteField(4)->TextView()->GetSelection(&from, &to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 3);
    editor_->ShowPlayStep(5);
    editor_->NoteField(4)->TextView()->GetSelection(&from, &to);
    EXPECT_EQ(from, to) << "the old highlight is gone";
    EXPECT_STREQ(editor_->NoteField(4)->Text(), "100");
    EXPECT_EQ(editor_->PlayStep(), 5);

    editor_->NoteField(15)->MakeFocus(true);
    Pump();
    // Tab on the last note field wraps to the first of the same row; it does not move on to the
    // velocities.
    Key(editor_->NoteField(15)->TextView(), Qt::Key_Tab);
    EXPECT_TRUE(editor_->NoteField(0)->TextView()->IsFocus());
}

TEST_F(SeqEditTest, BankRowMessagesCarryTheirIndicesAndFollowChanges) {
    // This second editor reports to the same recorder as the panel's, so the checks read only the
    // latest message.
    SeqEdit* row = Make(1, 3, BRect(10, 150, 300, 200));
    Enter(row->NoteField(1), "50");
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent().back().FindInt32(field::which303), 3);
    EXPECT_EQ(sent().back().FindInt32(field::bank), 1);

    row->SetWhich303(6);
    row->SetBank(0);
    // The indices sit in every control's prepared message, not only in the editor's own, so a
    // change of bank or 303 has to reach all of them. A control left out would go on editing the
    // old pattern.
    const BMessage* messages[] = {row->Message(),
                                  row->TempoControl()->Slider()->Message(),
                                  row->TransposeField()->Message(),
                                  row->PanKnob()->Message(),
                                  row->MuteBox()->Message(),
                                  row->InstrumentSelector()->Message(),
                                  row->RollButtonAt(15)->Message(),
                                  row->BeatField(9)->Message()};
    for (const BMessage* m : messages) {
        EXPECT_EQ(m->FindInt32(field::which303), 6) << FourCCText(m->what);
        EXPECT_EQ(m->FindInt32(field::bank), 0) << FourCCText(m->what);
    }
    // The pattern selector's message has no index even in a bank row.
    EXPECT_FALSE(row->PatternSelector()->Message()->HasInt32(field::which303));

    // Built without them, replacing adds nothing.
    editor_->SetWhich303(2);
    EXPECT_FALSE(editor_->NoteField(0)->Message()->HasInt32(field::which303));
}

TEST_F(SeqEditTest, WithoutATargetEditsStayInTheEditor) {
    editor_->SetTarget(nullptr);
    Click(editor_->RollButtonAt(0), BPoint(10, 10));
    // The point lies in step 4, since (200 - 95) / 25 is 4.2. With a null target the marker and
    // the beat still change in the editor, and nothing is posted.
    Click(editor_, BPoint(200, 39));
    EXPECT_EQ(editor_->DrumMap().patterns[0].velocity[0], 80);
    EXPECT_EQ(editor_->Start(), 4);
    EXPECT_TRUE(sent().empty());
}

} // namespace
