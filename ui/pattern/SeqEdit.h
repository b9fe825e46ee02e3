// The pattern editor: one 303 step sequence and one drum map. Rows of sixteen note,
// velocity and drum beat fields with roll buttons under them, a tempo control, a transpose
// field, the drum pattern and instrument selectors, a mute box and three knobs; between
// the note and velocity rows a strip with the loop start, end and begin markers, which the
// mouse sets (primary button: start, secondary: end, both: begin).
//
// Living patterns: the secondary button on a step's note or velocity field opens its menu
// of probability (100 % to 0 % in steps of 5) and ratchet (1 to 4 strikes), on a drum beat
// field the hit's probability. A thin line under the velocity row shows each step that
// plays only sometimes (a bar as long as its chance) or strikes more than once (a tick per
// strike); one under the beat row shows the shown drum line's hits that play only
// sometimes. A step that always plays once draws nothing there.
//
// The editor owns no rack data. Every edit becomes a message to the target (the hub); the
// hub shows changes made elsewhere through the PatternEditorSink setters. Of the drum map
// it keeps a private copy, since the drum rows show one of the four drum lines at a time.
//
// Threads: everything runs on the window's thread. The hub never calls the setters from its
// own thread; the window that owns the editor runs them, so nothing here locks.
#pragma once

#include "hub/PatternEditorSink.h"
#include "kit/interface/Control.h"
#include "rack/PatternExtension.h"
#include "rack/RackRecords.h"
#include "rack/ValueNameTable.h"

class ModeCtrl;
class MyCheckBox;
class NumCtrl;
class ParamControl;
class RollButton;
class TPot;

class SeqEdit : public BControl, public PatternEditorSink {
public:
    // drumInstruments: the drum kit's instrument names, copied by the instrument selector.
    // bank and which303: -1 leaves the field out of every message the editor sends (the
    // main panel's editor); 0 or more puts it in (a bank window row).
    SeqEdit(BRect frame, const ValueNameTable& drumInstruments, int16_t bank, int16_t which303);

    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32_t transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;
    void MessageReceived(BMessage* message) override;
    // Sets the colour on every child too and redraws them.
    void SetViewColor(rgb_color color) override;
    using BView::SetViewColor;

    // The step fields, roll buttons, transpose field, selectors and mute box send to the
    // editor, which adds what the hub needs and posts on to `handler`; the tempo control,
    // the knobs and the range markers send to `handler` directly.
    status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr) override;
    using BControl::SetTarget;
    void SetWhich303(int16_t which303);
    void SetBank(int16_t bank);
    int16_t Which303() const { return which303_; }
    int16_t Bank() const { return bank_; }

    // PatternEditorSink.
    void SetSequence(const SequenceRecord& sequence, const SequenceExtension& extension) override;
    void SetDrumMap(const DrumMapRecord& map, const DrumMapExtension& extension) override;
    void SetStepNote(int32_t step, int32_t note, int32_t velocity) override;
    void SetDrumBeat(int32_t pattern, int32_t step, int32_t velocity, int32_t roll) override;
    void SetStepChance(int32_t step, int32_t probability, int32_t ratchet) override;
    void SetDrumChance(int32_t pattern, int32_t step, int32_t probability) override;
    // The same, keeping the extension the editor shows (a recorded take changes none).
    void SetSequence(const SequenceRecord& sequence);
    void SetDrumMap(const DrumMapRecord& map);
    void SetDrumInstrument(int32_t pattern, int32_t drum) override;
    void SetDrumFlags(uint8_t bitmap) override;
    void SetDrumLevel(int32_t pattern, float value) override;
    void SetDrumPan(int32_t pattern, float value) override;
    void SetDrumTune(int32_t pattern, float value) override;
    void SetTempo(float tempo) override;
    void SetRange(int16_t start, int16_t end, float begin) override;

    void SelectDrumPattern(int16_t pattern);
    // Highlights the note field of the step that plays (0 to 15); another value only
    // removes the highlight.
    void ShowPlayStep(int16_t step);
    void RefreshDrumPattern();
    void Redraw() { Invalidate(); }

    // What the editor shows; for its owner and for tests.
    const DrumMapRecord& DrumMap() const { return drums_; }
    const SequenceExtension& Chances() const { return chances_; }
    const DrumMapExtension& DrumChances() const { return drumChances_; }
    int16_t ShownPattern() const { return shown_; }
    int16_t PlayStep() const { return playStep_; }
    int16_t Start() const { return start_; }
    int16_t End() const { return end_; }
    float Begin() const { return begin_; }
    NumCtrl* NoteField(int step) const { return notes_[step]; }
    NumCtrl* VelocityField(int step) const { return velocities_[step]; }
    NumCtrl* BeatField(int step) const { return beats_[step]; }
    RollButton* RollButtonAt(int step) const { return rolls_[step]; }
    ParamControl* TempoControl() const { return tempo_; }
    NumCtrl* TransposeField() const { return transpose_; }
    TPot* TuneKnob() const { return tune_; }
    TPot* LevelKnob() const { return level_; }
    TPot* PanKnob() const { return pan_; }
    ModeCtrl* PatternSelector() const { return patternSelector_; }
    ModeCtrl* InstrumentSelector() const { return instrumentSelector_; }
    MyCheckBox* MuteBox() const { return mute_; }

    // The strip of the range markers and the x range in which a release sets one.
    static constexpr float kStepWidth = 25;
    static constexpr float kFirstStepX = 95;
    static constexpr float kLastStepEndX = 495; // exclusive
    // The bar of a step or hit that plays only sometimes, on a dark grey track.
    static constexpr rgb_color kChanceColor{255, 220, 0, 255};

private:
    // "which303" and "bank" when the editor has them.
    void AddIndices(BMessage* message) const;
    BMessage* IndexedMessage(uint32_t what) const;
    // Replaces the int32 field in every message the editor's children carry.
    void ReplaceInChildMessages(const char* name, int32_t value);
    void BindKnobs();
    // Posts a copy of the message, with "source" = this editor, to the target.
    void PostToTarget(BMessage* message);
    // The field's value truncated and held to the field's range.
    static int32_t ReportedValue(const BMessage* message, const NumCtrl* field);

    void EditStep(BMessage* message);
    void EditRoll(BMessage* message);
    void EditInstrument(BMessage* message);
    void EditMute(BMessage* message);
    void Transpose(BMessage* message);
    // The secondary-click menus of a step's note and velocity fields and of its beat field.
    void StepMenu(int32_t step, BPoint screenPoint);
    void DrumStepMenu(int32_t step, BPoint screenPoint);
    // Posts an 'edpr': field `part` (field::probability, field::ratchet or
    // field::drumProbability, with the shown drum line) names the step, "change" the value.
    void PostChance(const char* part, int32_t step, int32_t value);
    void DrawChances();

    int16_t which303_; // -1: none
    int16_t bank_;     // -1: none
    BHandler* target_ = nullptr;
    int16_t shown_ = 0;     // the drum pattern the drum rows show, 0 to 3
    int16_t playStep_ = -1; // the highlighted step, -1: none
    // The private copy. The knobs write the shown pattern's tune, level and pan into it
    // straight from their drag, on this same thread.
    DrumMapRecord drums_{};
    // The pattern's and the drum map's extensions as shown.
    SequenceExtension chances_ = DefaultSequenceExtension();
    DrumMapExtension drumChances_ = DefaultDrumMapExtension();
    int16_t start_ = 0; // first step of the loop
    int16_t end_ = 15;  // last step of the loop
    float begin_ = 0;   // where playback starts, in steps

    ParamControl* tempo_;
    NumCtrl* transpose_;
    TPot* tune_;
    TPot* level_;
    TPot* pan_;
    ModeCtrl* patternSelector_;
    MyCheckBox* mute_;
    ModeCtrl* instrumentSelector_;
    NumCtrl* notes_[kStepCount];
    NumCtrl* velocities_[kStepCount];
    NumCtrl* beats_[kStepCount];
    RollButton* rolls_[kStepCount];

    // Between a press on the marker strip and the release.
    bool tracking_ = false;
    int32_t buttonCode_ = 0; // 1 primary, 2 secondary, 3 both (sticky); 0 none yet
};
