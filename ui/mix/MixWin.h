// The mix window: one level strip per running 303 and a crossfader. Each strip's level
// control sends that 303's output amplitude ('ampl') to the hub; its assignment selector puts
// the 303 on the left side, the right side or neither side of the crossfader, which sends
// 'xfad' with the assignments and the peak level so that the hub sets every assigned 303's
// amplitude at once.
//
// Threads: the window and its views live on the main thread. The hub posts 'reqw' (a 303
// joined: show its strip) and 'ampl' (an amplitude set elsewhere) to the window; nothing else
// touches its state.
#pragma once

#include "kit/interface/Window.h"
#include "rack/RackRecords.h"
#include "ui/widgets/TiledView.h"

#include <atomic>
#include <memory>

class BBitmap;
class BMessenger;
class ModeCtrl;
class NumCtrl;
class ParamControl;
class Slider;

// The window's background: the tile, the frames around the strips and the crossfader box.
class MixBackView : public TiledView {
public:
    explicit MixBackView(BRect frame);

    void Draw(BRect updateRect) override;

    // How many strips the frames enclose.
    int32_t StripCount() const { return stripCount_; }
    void SetStripCount(int32_t count);

private:
    int32_t stripCount_ = 1; // main thread
};

class MixWin : public BWindow {
public:
    // Built from the running bank's eight slider records (the first level texts); shows one
    // strip. The window is created hidden: Show() it when the rack is ready.
    explicit MixWin(const SliderRecord (&runningSliders)[kSlotCount]);
    ~MixWin() override;

    void MessageReceived(BMessage* message) override;
    // Closing hides the window; it quits only once QuitWithRack() has been called.
    bool QuitRequested() override;

    // Where the level controls and the crossfader send: the hub. The selectors and the peak
    // field keep sending to the window. Main thread.
    void SetTarget(BHandler* handler);
    void SetTarget(const BMessenger& messenger);
    // The tile behind the strips (the window keeps its own copy); null for none. Main thread.
    void SetBackgroundTile(const BBitmap* tile);
    // The rack quits: the window goes for good. Any thread.
    void QuitWithRack();

    // Read on the main thread, for the owner and for tests.
    int32_t StripCount() const { return background_->StripCount(); }
    ParamControl* LevelControl(int32_t slot) const { return levels_[slot]; }
    ModeCtrl* AssignSelector(int32_t slot) const { return selectors_[slot]; }
    NumCtrl* PeakField() const { return peak_; }
    Slider* Crossfader() const { return crossfader_; }
    MixBackView* Background() const { return background_; }
    // -1 left, 0 off, 1 right.
    int8_t Assignment(int32_t slot) const { return assign_[slot]; }

private:
    void AddStrips(int32_t through);
    void ShowAmplitude(const BMessage& message);

    MixBackView* background_;               // child of the window
    ParamControl* levels_[kSlotCount] = {}; // in the view tree once shown, else owned
    ModeCtrl* selectors_[kSlotCount] = {};  // likewise
    NumCtrl* peak_;                         // child of the background
    Slider* crossfader_;                    // child of the background
    int8_t assign_[kSlotCount] = {};        // main thread
    std::atomic<bool> rackQuitting_{false}; // set by any thread, read on the main thread
};
