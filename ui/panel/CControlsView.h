// The main panel: the selected 303's knobs, LFOs, play mode and oscillator, its pattern and
// song, the MIDI ports and global channels, and one row per running 303 (select, start, mute,
// sync master, MIDI channels, status, pan readout and step metronome).
//
// The panel is a source and a sink. Its row controls, global channel selectors and LFO
// retrigger boxes send to the panel itself, which completes their messages and forwards
// copies to the hub; every other control sends to the hub directly. The hub, the MIDI
// controller and the instances post messages to the panel that make it show the selected
// 303's records and every row's state.
//
// Threads: everything runs on the main window's thread, except the few accessors marked as
// safe from any thread, which the hub's thread calls.
#pragma once

#include "kit/app/Messenger.h"
#include "rack/ValueNameTable.h"
#include "ui/panel/ControllerLearn.h"
#include "ui/widgets/TiledView.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

class BButton;
class BStringView;
class MetroGnome;
class ModeCtrl;
class MyButton;
class MyCheckBox;
class ParamControl;
class SeqEdit;
class SongEdit;
class VParamControl;

class CControlsView : public TiledView {
public:
    static constexpr int kRowCount = 8;
    static constexpr int kKnobCount = 14;
    static constexpr int kLfoControlCount = 8;
    static constexpr int kLfoCount = 4;
    // Row i's top edge is kFirstRowTop + kRowHeight * i, in panel coordinates.
    static constexpr float kFirstRowTop = 431;
    static constexpr float kRowHeight = 21;

    // drumInstruments: the drum kit's instrument list, for the pattern editor.
    CControlsView(BRect frame, const char* name, const ValueNameTable& drumInstruments);

    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;
    // F1 to F8 select a 303; with Shift they start or stop its row, with Control they toggle
    // its mute box. Esc takes back a waiting MIDI learn. Other keys are passed on.
    void KeyDown(const char* bytes, int32_t numBytes) override;
    void MessageReceived(BMessage* message) override;
    // Sets the colour on the panel and every child, and redraws them.
    void SetViewColor(rgb_color color) override;
    using BView::SetViewColor;

    // Points the controls at the hub: `hub` is its handler, `hubLooper` its looper (the hub
    // is a looper, so usually both are the hub). Controls whose messages the panel completes
    // keep the panel as their target. Forwarded messages go to the same place.
    void SetTargets(BHandler* hub, BLooper* hubLooper);
    // Where the panel reads the hub's selected 303. Safe from any thread: the hub's value is
    // an atomic. Until set, the selected 303 is 0.
    void SetSelectedSource(std::function<int32_t()> selected);
    int32_t Selected() const;

    // Builds row `index` (0 to 7) with `label`, or "TB" and the digit when null. A row that
    // exists already, or an index out of range, is left alone. The panel and its window grow
    // so that every built row fits, 21 pixels a row.
    void AddRow(int32_t index, const char* label = nullptr);

    // Accessors for the hub's view of the windows. Safe from any thread: the pointers are
    // fixed at construction, except the row readouts, which are published atomically.
    SeqEdit* PatternEditor() const { return editor_; }
    SongEdit* SongEditor() const { return song_; }
    ParamControl* PanControl() const { return knobs_[13]; }
    BStringView* RowPanReadout(int32_t row) const;
    // True when `source` is the pattern editor itself.
    bool IsEditor(const void* source) const;
    // True when `source` is the pattern editor's tempo control (its slider, as the slider
    // sends) or its tune, level or pan knob.
    bool IsEditorControl(const void* source) const;

    // What the panel shows; for its owner and for tests. Window thread.
    int32_t CountRows() const { return rowCount_; }
    BButton* RowSelect(int32_t row) const { return ValidRow(row) ? rows_[row].select : nullptr; }
    BButton* RowStart(int32_t row) const { return ValidRow(row) ? rows_[row].start : nullptr; }
    MyCheckBox* RowMute(int32_t row) const { return ValidRow(row) ? rows_[row].mute : nullptr; }
    ModeCtrl* RowSync(int32_t row) const { return ValidRow(row) ? rows_[row].sync : nullptr; }
    ModeCtrl* RowReceive(int32_t row) const { return ValidRow(row) ? rows_[row].receive : nullptr; }
    ModeCtrl* RowTransmit(int32_t row) const {
        return ValidRow(row) ? rows_[row].transmit : nullptr;
    }
    BStringView* RowStatus(int32_t row) const {
        return ValidRow(row) ? rows_[row].status : nullptr;
    }
    MetroGnome* RowMetronome(int32_t row) const {
        return ValidRow(row) ? rows_[row].metronome : nullptr;
    }
    // k = 0 to 13 in the order cutoff, resonance, envelope, filter attack and decay,
    // feedback, delay, glide, amp attack and decay, synth, kit and mix levels, pan.
    ParamControl* Knob(int32_t k) const { return k >= 0 && k < kKnobCount ? knobs_[k] : nullptr; }
    // The knob or LFO control that a parameter code moves; null for other codes.
    ParamControl* KnobFor(uint32_t code) const;
    VParamControl* LfoControlFor(uint32_t code) const;
    // n = 1 to 4.
    MyCheckBox* RetriggerBox(int32_t n) const {
        return n >= 1 && n <= kLfoCount ? retrigger_[n - 1] : nullptr;
    }
    ModeCtrl* PlayModeSelector() const { return playMode_; }
    ModeCtrl* OscillatorSelector() const { return oscillator_; }
    ModeCtrl* EffectSelector() const { return effect_; }
    ModeCtrl* FilterSelector() const { return filter_; }
    ModeCtrl* InputPortSelector() const { return inputPort_; }
    ModeCtrl* OutputPortSelector() const { return outputPort_; }
    ModeCtrl* GlobalReceiveSelector() const { return globalReceive_; }
    ModeCtrl* GlobalTransmitSelector() const { return globalTransmit_; }
    BStringView* SelectedNumber() const { return selectedNumber_; }
    BButton* StartButton() const { return start_; }
    BButton* StopButton() const { return stop_; }
    MyButton* RecButton() const { return rec_; }
    MyButton* RandButton() const { return rand_; }
    // MIDI learn on the knobs, the LFO controls and the tempo control.
    const ControllerLearn& Learn() const { return learn_; }

private:
    struct Row {
        BButton* select = nullptr;
        BButton* start = nullptr;
        MyCheckBox* mute = nullptr;
        ModeCtrl* sync = nullptr;
        ModeCtrl* receive = nullptr;
        ModeCtrl* transmit = nullptr;
        BStringView* status = nullptr;
        MetroGnome* metronome = nullptr;
    };

    void BuildTopStrip();
    void BuildSelectors();
    void BuildKnobs();
    void BuildLfos();

    static bool ValidIndex(int32_t row) { return row >= 0 && row < kRowCount; }
    // Built rows only.
    bool ValidRow(int32_t row) const { return ValidIndex(row) && rows_[row].select != nullptr; }
    // A built row below the row count named by "which303" (0 when absent), or -1.
    int32_t RowOf(const BMessage* message) const;
    void TakeFocusIfNone();
    void Forward(const BMessage& message);
    void PostToSelf(const BMessage& message);

    void RequestRow(const BMessage* message);
    void Channel(BMessage* message);
    void SyncMaster(BMessage* message);
    void Mute(BMessage* message);
    void StartStop(BMessage* message);
    void Retrigger(BMessage* message);
    void SetColor(const BMessage* message);
    void Tick(BMessage* message);
    void ShowTick(const BMessage* message);
    void Display(BMessage* message);
    void ShowSliders(const BMessage* message);
    void ShowConfig(const BMessage* message);
    void ShowSong(const BMessage* message);
    void SetValueLabel(const BMessage* message);
    // False when the code is not a control the panel shows.
    bool ShowControl(BMessage* message);
    void FunctionKey(int32_t n, uint32_t modifiers);

    ValueNameTable drumInstruments_;
    BMessenger hub_;                 // set by SetTargets; window thread
    BHandler* hubHandler_ = nullptr; // the same target for the controls
    BLooper* hubLooper_ = nullptr;
    std::function<int32_t()> selected_;

    BStringView* selectedNumber_;
    ParamControl* knobs_[kKnobCount];
    VParamControl* lfos_[kLfoControlCount]; // rate and depth of LFO 1, then of LFO 2, …
    MyCheckBox* retrigger_[kLfoCount];
    SeqEdit* editor_;
    SongEdit* song_;
    BButton* start_;
    BButton* stop_;
    MyButton* rec_;
    MyButton* rand_;
    ModeCtrl* inputPort_;
    ModeCtrl* outputPort_;
    ModeCtrl* globalReceive_;
    ModeCtrl* globalTransmit_;
    ModeCtrl* playMode_;
    ModeCtrl* oscillator_;
    ModeCtrl* effect_;
    ModeCtrl* filter_;

    ControllerLearn learn_{this};

    Row rows_[kRowCount];
    // Written on the window thread when a row is built; read by the hub's thread for the
    // 'disp' that goes with a selection.
    std::array<std::atomic<BStringView*>, kRowCount> panReadouts_{};
    int16_t rowCount_ = 0; // 1 + the highest built row; window thread
    float baseHeight_;     // the panel's height with no row built, pixels
};
