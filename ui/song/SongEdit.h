// The song editor: the song of the selected 303, an ordered list of steps that each name the
// bank A slots to switch to (sequence, slider set, drum map), a command and the drum mute
// flags. It shows one step at a time, moves between steps and inserts, appends and deletes
// them with five drawn buttons or the step control's menu, and takes bank slots and whole
// songs dropped from the bank window. After every change it sends the whole song to its
// target in 'seqr'.
//
// Threads: all of it runs on the window's thread, SetSong included (the main panel calls it
// there), so the step array is a plain member that needs no lock. A dropped bank song is
// read from the hub through a copy made on the hub's thread, which comes back to the editor
// as a message.
#pragma once

#include "kit/interface/Control.h"
#include "rack/RackRecords.h"

#include <vector>

class BitmapCtrl;
class HubRecords;
class ModeCtrl;
class StepCtrl;

class SongEdit : public BControl {
public:
    // Resizes itself to 338 by 22.
    explicit SongEdit(BRect frame);

    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32_t transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;
    void MessageReceived(BMessage* message) override;
    // Sets the colour on every child too and redraws them.
    void SetViewColor(rgb_color color) override;
    using BView::SetViewColor;

    // Replaces the song (null or a count of 0: no song) and keeps a valid current step.
    // Sends nothing.
    void SetSong(const SongStep* steps, int32_t count);
    // Where dropped bank songs are read; null (the default): a dropped song is ignored.
    void SetHub(HubRecords* hub) { hub_ = hub; }

    int32_t CountSteps() const { return int32_t(steps_.size()); }
    int32_t CurrentStep() const;
    const std::vector<SongStep>& Steps() const { return steps_; }
    const SongInfo& Info() const { return info_; }

    StepCtrl* StepControl() const { return stepCtrl_; }
    ModeCtrl* CommandSelector() const { return command_; }
    ModeCtrl* SequenceSelector() const { return sequence_; }
    ModeCtrl* SliderSelector() const { return slider_; }
    ModeCtrl* DrumMapSelector() const { return drumMap_; }
    BitmapCtrl* FlagCells() const { return flags_; }

    enum Button { kNoButton = -1, kDelete, kInsert, kAppend, kPrevious, kNext };
    // The button the mouse holds down and whether it is drawn pressed now.
    Button HeldButton() const { return held_; }
    bool HeldButtonPressed() const { return heldPressed_; }
    // The button whose hit zone holds the point, kNoButton outside all zones.
    static Button ButtonAt(BPoint where);

private:
    void ShowStep(int32_t index);
    void InsertBlank(int32_t index);
    void DeleteStep(int32_t index);
    void PostSong();
    void RunButton(Button button);
    // 'sseq', 'ssli', 'sdru', 'scmd', 'sdrm': one byte of the current step.
    void EditStepByte(BMessage* message);
    void Drop(BMessage* message);
    // The song read from the hub for a drop: its steps follow the current step.
    void InsertSongSteps(const BMessage* message);
    void DrawButton(Button button, bool pressed);

    StepCtrl* stepCtrl_; // holds the current index; CountSteps() is the count
    ModeCtrl* command_;
    ModeCtrl* sequence_;
    ModeCtrl* slider_;
    ModeCtrl* drumMap_;
    BitmapCtrl* flags_;
    rgb_color buttonColor_{100, 100, 238, 255};

    // The song. info_.stepCount always equals steps_.size(); the reference word stays 0.
    SongInfo info_{};
    std::vector<SongStep> steps_;

    HubRecords* hub_ = nullptr; // not owned

    // Between a press on a drawn button and the release.
    Button held_ = kNoButton;
    bool heldPressed_ = false;
};
