/*
 * Builds all the level controls and assignment selectors up front but puts only the first strip
 * into the view tree; AddStrips attaches the others when 'reqw' asks for them. The selectors and
 * the peak field report to the window, which writes their values into the crossfader's own
 * message, so that message holds the current assignments and peak when the fader sends it.
 * Amplitudes set elsewhere arrive as 'ampl' and move the level controls.
 */
#include "ui/mix/MixWin.h"

#include "kit/app/Messenger.h"
#include "kit/interface/Font.h"
#include "rack/MessageCodes.h"
#include "rack/Parameters.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/ModeCtrl.h"
#include "ui/widgets/NumCtrl.h"
#include "ui/widgets/ParamControl.h"
#include "ui/widgets/Slider.h"

#include <cstdio>
#include <vector>

namespace {

constexpr float kStripHeight = 20; // pixels per strip
constexpr float kFirstStripTop = 80;
constexpr float kDefaultPeak = 0.7f;

const ValueName kAssignChoices[] = {{"left", -1}, {"off", 0}, {"right", 1}};

// Strip k fills one band of 20 pixels: k = 2 gives top 80 + 2 * 20 = 120 and bottom 140, where
// strip 3 begins. SelectorFrame uses the same bands, so a level and its selector line up.
BRect LevelFrame(int32_t k) {
    return BRect(10, kFirstStripTop + kStripHeight * float(k), 250,
                 kFirstStripTop + kStripHeight * float(k + 1));
}

BRect SelectorFrame(int32_t k) {
    return BRect(260, kFirstStripTop + kStripHeight * float(k), 330,
                 kFirstStripTop + kStripHeight * float(k + 1));
}

bool IsSlot(int32_t slot) {
    return slot >= 0 && slot < kSlotCount;
}

} // namespace

MixBackView::MixBackView(BRect frame) : TiledView(frame, "", B_FOLLOW_ALL_SIDES, B_WILL_DRAW) {
    SetFont(be_bold_font);
    SetViewColor(palette::purple);
}

void MixBackView::SetStripCount(int32_t count) {
    stripCount_ = count;
    Invalidate();
}

void MixBackView::Draw(BRect updateRect) {
    TiledView::Draw(updateRect);
    const rgb_color colour = ViewColor();
    // With three strips the frames end at 80 + 3 * 20 = 140, the bottom edge that LevelFrame gives
    // for k = 2.
    const float bottom = kFirstStripTop + kStripHeight * float(stripCount_);
    DrawRaisedBox(this, BRect(10, kFirstStripTop, 250, bottom), colour, false);
    DrawRaisedBox(this, BRect(260, kFirstStripTop, 330, bottom), colour, false);
    DrawRaisedBox(this, BRect(5, 10, 345, 65), colour, true);
    SetHighColor(palette::black);
    SetLowColor(colour);
    DrawString("Left", BPoint(8, 25));
    DrawString("Right", BPoint(315, 25));
}

MixWin::MixWin(const SliderRecord (&runningSliders)[kSlotCount])
    : BWindow(BRect(100, 100, 450, 210), "Brume62 Global Mix", B_TITLED_WINDOW,
              B_NOT_RESIZABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE) {
    background_ = new MixBackView(Bounds());
    AddChild(background_);

    const Parameter& amplitude = *FindParameter(msg::ampl);
    for (int32_t k = 0; k < kSlotCount; ++k) {
        char label[16];
        std::snprintf(label, sizeof label, "Level %d", int(k));
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(runningSliders[k].amplitude));
        auto* level =
            new ParamControl(LevelFrame(k), msg::ampl, "Amplitude", label, text, amplitude.minimum,
                             amplitude.home, amplitude.maximum, amplitude.step, nullptr);
        level->SetViewColor(palette::purple);
        // The strip number travels in the slider's message, so the receiver can tell the 303s
        // apart.
        level->Slider()->Message()->AddInt32(field::which303, k);
        levels_[k] = level;

        auto* which = new BMessage(msg::asgn);
        which->AddInt32(field::which, k);
        auto* selector = new ModeCtrl(SelectorFrame(k), "Assign", 0, kAssignChoices, 3, which);
        selector->SetFont(be_bold_font);
        selector->SetViewColor(palette::purple);
        selectors_[k] = selector;
    }

    peak_ = new NumCtrl(BRect(130, 15, 205, 30), "Peak", "Peak", "0.7", new BMessage(msg::peak),
                        B_FOLLOW_NONE, B_WILL_DRAW, 0, 0.0f);
    peak_->SetFont(be_bold_font);
    peak_->SetRange(0.0f, kDefaultPeak, 1.0f);
    // Arrow keys move the peak in tenths, like the level fields.
    peak_->SetStep(0.1f);
    peak_->SetDivider(40);
    peak_->SetViewColor(palette::purple);

    auto* fade = new BMessage(msg::xfad);
    fade->AddData(field::assign, B_RAW_TYPE, assign_, sizeof assign_);
    fade->AddFloat(field::peak, kDefaultPeak);
    fade->AddInt32(field::param, int32_t(msg::ampl));
    crossfader_ = new Slider(BRect(5, 35, 345, 65), "xfade", "xfade", fade,
                             Slider::Orientation::Horizontal, B_FOLLOW_NONE, B_WILL_DRAW);
    crossfader_->SetScale(2.0f);
    crossfader_->SetOffset(-1.0f);
    crossfader_->SetValue(0.5f);

    // Only strip 0 goes in here, which matches the count of 1 that MixBackView starts with.
    background_->AddChild(selectors_[0]);
    background_->AddChild(levels_[0]);
    background_->AddChild(peak_);
    background_->AddChild(crossfader_);
}

// StripCount() asks the background, which still exists here because the base class takes the view
// tree down after this body.
MixWin::~MixWin() {
    // Strips never shown are not in the view tree.
    for (int32_t k = StripCount(); k < kSlotCount; ++k) {
        delete levels_[k];
        delete selectors_[k];
    }
}

void MixWin::SetTarget(BHandler* handler) {
    for (ParamControl* level : levels_)
        level->SetTarget(handler);
    crossfader_->SetTarget(handler);
}

void MixWin::SetTarget(const BMessenger& messenger) {
    for (ParamControl* level : levels_)
        level->Slider()->SetTarget(messenger);
    crossfader_->SetTarget(messenger);
}

void MixWin::SetBackgroundTile(const BBitmap* tile) {
    background_->SetTile(tile);
}

void MixWin::QuitWithRack() {
    // The flag goes up before Quit(), so a QuitRequested() that follows sees it and returns true
    // instead of hiding the window.
    rackQuitting_.store(true, std::memory_order_release);
    Quit();
}

bool MixWin::QuitRequested() {
    if (rackQuitting_.load(std::memory_order_acquire))
        return true;
    Hide();
    return false;
}

// Strips are added without gaps and never taken away: with one shown, through = 3 attaches 1, 2
// and 3 and makes the window 60 pixels taller. A number already shown or outside the slots changes
// nothing.
void MixWin::AddStrips(int32_t through) {
    const int32_t old = StripCount();
    if (!IsSlot(through) || through + 1 <= old)
        return;
    for (int32_t k = old; k <= through; ++k) {
        background_->AddChild(selectors_[k]);
        background_->AddChild(levels_[k]);
    }
    ResizeBy(0, kStripHeight * float(through + 1 - old));
    background_->SetStripCount(through + 1);
}

void MixWin::ShowAmplitude(const BMessage& message) {
    const int32_t w = message.FindInt32(field::which303);
    if (!IsSlot(w))
        return;
    // A burst of changes for one 303 collapses to its latest: every queued 'ampl' for the
    // same 303 leaves the queue, and the newest of them gives the value.
    float value = message.FindFloat(field::controlValue);
    BMessageQueue* queue = MessageQueue();
    // The matches are gathered first and removed later, because taking one out during the search
    // would shift the index i.
    std::vector<BMessage*> same;
    for (int32_t i = 0; BMessage* queued = queue->FindMessage(msg::ampl, i); ++i)
        if (queued->FindInt32(field::which303) == w)
            same.push_back(queued);
    if (!same.empty())
        value = same.back()->FindFloat(field::controlValue);
    // The newest value has been read by now, so its message can go too. Only a message that
    // RemoveMessage did take out is deleted.
    for (BMessage* stale : same)
        if (queue->RemoveMessage(stale))
            delete stale;
    // A strip not shown yet is set as well, so it has the right level when AddStrips attaches it.
    levels_[w]->SetValue(value);
}

void MixWin::MessageReceived(BMessage* message) {
    switch (message->what) {
    case msg::reqw: {
        // Without 'which303' the last slot stands, so the whole set of strips is shown.
        int32_t n = kSlotCount - 1;
        message->FindInt32(field::which303, &n);
        AddStrips(n);
        break;
    }
    case msg::asgn: {
        const int32_t slot = message->FindInt32(field::which);
        if (!IsSlot(slot))
            break;
        assign_[slot] = int8_t(message->FindInt32(field::mode));
        // The message holds its own copy of the array, so a change in assign_ has to be written
        // into it before the next fade.
        crossfader_->Message()->ReplaceData(field::assign, B_RAW_TYPE, assign_, sizeof assign_);
        break;
    }
    case msg::peak: {
        // A number typed without Enter arrives unlimited; the peak stays a level.
        float peak = message->FindFloat(field::value);
        // The negated test also catches NaN, for which peak >= 0 is false, and turns it into 0;
        // 1.5 becomes 1 below.
        if (!(peak >= 0.0f))
            peak = 0.0f;
        if (peak > 1.0f)
            peak = 1.0f;
        crossfader_->Message()->ReplaceFloat(field::peak, peak);
        break;
    }
    case msg::ampl:
        ShowAmplitude(*message);
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}
