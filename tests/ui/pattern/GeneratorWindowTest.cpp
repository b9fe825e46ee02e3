// The pattern generator's window against a real hub on a loop the test pumps: what the
// controls say is what the hub generates, into the pattern the window was opened for.
#include "ui/pattern/GeneratorWindow.h"
#include "WidgetTestSupport.h"
#include "hub/MessHandler.h"
#include "kit/app/MainLoop.h"
#include "rack/MessageCodes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <cstring>

namespace {

// The hub and the window live on one thread here: hub_ runs on loop_, which advances only when a
// test or Press runs it, so State() can be read at a fixed point after each action. The fixture
// never deletes hub_; it asks it to quit.
class GeneratorWindowTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        MessHandler::Setup setup;
        hub_ = new MessHandler("MyMess", 120, setup);
        hub_->RunOn(loop_);
        window_ = std::make_unique<GeneratorWindow>(hub_);
    }
    void TearDown() override {
        // The window was given hub_, so it goes first. The loop then runs once more, because the
        // hub runs on it and needs it to act on Quit.
        window_.reset();
        hub_->Quit();
        loop_.RunUntilIdle();
        WidgetTest::TearDown();
    }

    void Press(QPushButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        // Pump serves the widget side, then loop_ serves the hub. Reading State() before both have
        // run could still show the old pattern.
        Pump();
        loop_.RunUntilIdle();
    }
    static bool SameSteps(const SequenceRecord& sequence, const GeneratedPattern& pattern) {
        // This compares raw bytes of the steps alone. Chances, ratchets and drums are not covered,
        // so the tests check those separately.
        return std::memcmp(sequence.notes, pattern.notes, sizeof pattern.notes) == 0 &&
               std::memcmp(sequence.velocities, pattern.velocities, sizeof pattern.velocities) == 0;
    }
    const RackState& State() const { return hub_->State(); }

    ManualMainLoop loop_;
    MessHandler* hub_ = nullptr;
    std::unique_ptr<GeneratorWindow> window_;
};

TEST_F(GeneratorWindowTest, TheControlsMakeTheSettingsAndGenerateWritesTheSelected303) {
    window_->Open(-1, -1);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->TargetLabel()->text(), "Into the selected 303's pattern");
    EXPECT_EQ(window_->ScaleField()->count(), kScaleCount);
    EXPECT_EQ(window_->ScaleField()->itemText(kScaleMinorPentatonic), "Minor pentatonic");

    window_->ScaleField()->setCurrentIndex(window_->ScaleField()->findText("Blues"));
    window_->RootField()->setCurrentIndex(window_->RootField()->findText("D"));
    window_->OctaveField()->setValue(1);
    window_->SpanField()->setValue(3);
    window_->DensityField()->setValue(100);
    window_->AccentField()->setValue(40);
    window_->SlideField()->setValue(35);
    window_->TieField()->setValue(5);
    window_->DrumField(3)->setValue(60);
    window_->RatchetField()->setValue(45);
    window_->SometimesField()->setValue(30);
    window_->SometimesChanceField()->setValue(70);
    window_->SeedField()->setValue(1234);
    const GeneratorSettings s = window_->Settings();
    EXPECT_EQ(s.scale, kScaleBlues);
    // Root and octave fields fold into one note number: 12 * (1 + 1) for octave 1, plus 2 for D,
    // gives 26.
    EXPECT_EQ(s.root, 26); // D1
    EXPECT_EQ(s.octaves, 3);
    EXPECT_FLOAT_EQ(s.density, 1.0f);
    EXPECT_FLOAT_EQ(s.accent, 0.4f);
    EXPECT_FLOAT_EQ(s.slide, 0.35f);
    EXPECT_FLOAT_EQ(s.tie, 0.05f);
    EXPECT_FLOAT_EQ(s.drumDensity[3], 0.6f);
    EXPECT_EQ(s.drums, 1);
    EXPECT_FLOAT_EQ(s.ratchet, 0.45f);
    EXPECT_FLOAT_EQ(s.sometimes, 0.3f);
    // The chance stays a whole percent, while the other percent fields become fractions: 30 turns
    // into 0.3, but 70 stays 70.
    EXPECT_EQ(s.sometimesChance, 70);
    EXPECT_EQ(s.seed, 1234u);

    // This has to be a copy. State() returns a reference to the hub's live state, which the
    // presses below overwrite.
    const SequenceRecord before = State().banks[0].sequences[0];
    Press(window_->GenerateButton());
    // Generating again from the same settings gives the expected result, which works because the
    // seed fixes every choice.
    const GeneratedPattern expected = GeneratePattern(s);
    EXPECT_TRUE(SameSteps(State().banks[0].sequences[0], expected));
    EXPECT_EQ(State().banks[0].drumMaps[0].patterns[3].velocity[0], expected.drums[3][0]);
    // The pattern lives as the settings say: its ratchets and chances came along.
    EXPECT_TRUE(State().banks[0].sequenceExtensions[0] == expected.living);
    EXPECT_TRUE(State().banks[0].drumMapExtensions[0] == expected.drumLiving);
    // Without this, the two comparisons above would also pass if neither side had any ratchets or
    // chances at all.
    EXPECT_FALSE(IsDefault(expected.living));
    ASSERT_NE(hub_->History().NextUndo(), nullptr);
    EXPECT_EQ(hub_->History().NextUndo()->label, "Generate Pattern");

    // The same seed again makes the same pattern; a new one another.
    Press(window_->GenerateButton());
    EXPECT_TRUE(SameSteps(State().banks[0].sequences[0], expected));
    // This button both draws a seed and generates: no Generate press follows, yet the pattern
    // already matches the new settings.
    Press(window_->NewSeedButton());
    EXPECT_NE(window_->SeedField()->value(), 1234);
    EXPECT_TRUE(SameSteps(State().banks[0].sequences[0], GeneratePattern(window_->Settings())));
    EXPECT_FALSE(SameSteps(State().banks[0].sequences[0], expected));

    // Three presses generated, so three undos lead back past the first. The loop runs after each
    // one so that it is done before the next is posted.
    for (int i = 0; i < 3; ++i) {
        hub_->PostMessage(msg::undo);
        loop_.RunUntilIdle();
    }
    EXPECT_EQ(std::memcmp(&State().banks[0].sequences[0], &before, sizeof before), 0);
    EXPECT_TRUE(IsDefault(State().banks[0].sequenceExtensions[0]));
}

TEST_F(GeneratorWindowTest, FromABankRowItWritesThatPatternAndCanLeaveTheDrums) {
    // The first argument is the bank and the second the pattern. Bank 0 holds the 303s' own
    // patterns and bank 1 is labelled A, while -1, -1 means whatever 303 is selected.
    window_->Open(1, 4);
    EXPECT_EQ(window_->TargetLabel()->text(), "Into bank A's pattern 4");
    window_->DrumsBox()->setChecked(false);
    for (int line = 0; line < kDrumPatternCount; ++line)
        EXPECT_FALSE(window_->DrumField(line)->isEnabled());
    const RackState before = State();
    Press(window_->GenerateButton());
    EXPECT_TRUE(SameSteps(State().banks[1].sequences[4], GeneratePattern(window_->Settings())));
    EXPECT_EQ(std::memcmp(&State().banks[1].drumMaps[4], &before.banks[1].drumMaps[4],
                          sizeof(DrumMapRecord)),
              0);
    EXPECT_EQ(std::memcmp(&State().banks[0], &before.banks[0], sizeof(before.banks[0].sequences)),
              0);

    window_->Open(0, 2);
    EXPECT_EQ(window_->TargetLabel()->text(), "Into the pattern of 303 2");
    window_->DrumsBox()->setChecked(true);
    Press(window_->GenerateButton());
    EXPECT_TRUE(SameSteps(State().banks[0].sequences[2], GeneratePattern(window_->Settings())));
}

// What the window shows of settings is what it sends back, whole percents and all.
TEST_F(GeneratorWindowTest, ShownSettingsComeBackAsTheyWere) {
    GeneratorSettings s;
    s.scale = kScalePhrygian;
    s.root = 47; // B2
    s.octaves = 1;
    s.density = 0.33f;
    s.accent = 0.0f;
    s.slide = 1.0f;
    s.tie = 0.25f;
    s.drumDensity[1] = 0.5f;
    s.drums = 0;
    s.seed = 99;
    s.ratchet = 0.1f;
    s.sometimes = 0.9f;
    s.sometimesChance = 15;
    window_->ShowSettings(s);
    const GeneratorSettings shown = window_->Settings();
    // Comparing bytes demands exact floats: 0.33f is shown as a whole 33 and must come back as the
    // identical value, not merely a close one. It also covers the drum densities left at their
    // defaults.
    EXPECT_EQ(std::memcmp(&shown, &s, sizeof s), 0);
    EXPECT_EQ(window_->RootField()->currentText(), "B");
    // Showing reverses the folding of root and octave: 47 = 12 * (2 + 1) + 11, so the fields read
    // B and 2.
    EXPECT_EQ(window_->OctaveField()->value(), 2);
}

} // namespace
