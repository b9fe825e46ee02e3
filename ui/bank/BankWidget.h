// One slot index of the bank window: a blue box with four quadrants (Seq, Drum, Slid, Song)
// that name the kinds of records to move. A press selects the quadrant under it, sweeping
// across quadrants toggles each one entered, and then:
//   - releasing inside sends 'load' (primary button) or 'stor' (secondary only) to the
//     target with "source" and "dest" (the window's banks) and one int32 field per selected
//     quadrant holding this widget's index;
//   - leaving the box with something selected drags that message instead, to another
//     widget (which adds its own index as "which303" and sends it on) or onto the song
//     editor.
//
// Threads: everything runs on the window's thread.
#pragma once

#include "kit/interface/Control.h"

#include <array>
#include <memory>

class BBitmap;

class BankWidget : public BControl {
public:
    enum Quadrant { kSeq = 0, kDrum, kSlid, kSong, kQuadrantCount };
    using Selection = std::array<bool, kQuadrantCount>;

    // index: the slot (0 to 7) that the widget's quadrants name.
    BankWidget(BRect frame, int32_t index);

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32_t transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;
    // A dropped 'load' goes on to the target with "which303" = this widget's index;
    // anything else dropped is left alone.
    void MessageReceived(BMessage* message) override;

    // The banks the next message names: "source" and "dest".
    void SetBanks(int32_t source, int32_t dest);

    int32_t Index() const { return index_; }
    // In the widget's coordinates.
    BRect QuadrantRect(Quadrant quadrant) const;
    const Selection& Selected() const { return selected_; }

    // The 32 by 32 icon a drag carries: a small bank box with the dragged quadrants in red.
    // Grabbed at kDragGrab.
    static std::unique_ptr<BBitmap> MakeDragIcon(const Selection& selection);
    static constexpr BPoint kDragGrab{15, 15};

private:
    bool AnySelected() const;
    int32_t QuadrantAt(BPoint where) const; // -1: none
    // Empties the control's message and fills it from the selection and the press buttons.
    void BuildMessage();
    void EndTracking();

    const int32_t index_;
    int32_t source_ = 1; // bank the records come from ("source")
    int32_t dest_ = 0;   // bank they go to ("dest")

    // Between press and release (or the start of a drag).
    Selection selected_{};
    bool tracking_ = false;
    uint32_t pressButtons_ = 0;
    BPoint previous_; // the last pointer position seen while tracking
};
