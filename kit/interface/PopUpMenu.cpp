/*
 * Runs a pop-up menu to a choice through a replaceable tracker. Go() hands the menu to the current
 * tracker, turns a disabled choice into none and invokes the item if asked to. The tracker is the
 * one given to SetMenuTracker(), or else a built-in one that opens the QMenu. The scripted tracker
 * answers from a queue instead and records what each menu offered, with its state guarded by a
 * mutex.
 */
#include "kit/interface/PopUpMenu.h"

#include "kit/interface/InterfaceKit.h"
#include "kit/interface/MenuItem.h"

#include <QMenu>
#include <atomic>
#include <cmath>

namespace {

// Shows a real Qt menu; offscreen, where nobody could choose, it shows nothing.
class QtMenuTracker : public MenuTracker {
public:
    BMenuItem* Track(BPopUpMenu& menu, BPoint screenPoint) override {
        InterfaceKit* kit = InterfaceKit::Current();
        if (kit == nullptr || kit->IsOffscreen())
            return nullptr;
        auto* qmenu = static_cast<QMenu*>(menu.ItemContainer());
        // exec() runs a nested event loop until the menu closes, so other main thread work can run
        // before this returns. Coordinates are rounded to the nearest pixel: 10.6 becomes 11.
        QAction* chosen =
            qmenu->exec(QPoint(int(std::lround(screenPoint.x)), int(std::lround(screenPoint.y))));
        return chosen != nullptr ? menu.ItemForAction(chosen) : nullptr;
    }
};

QtMenuTracker& DefaultTracker() {
    static QtMenuTracker tracker;
    return tracker;
}

// Holds a plain pointer and never deletes it: whoever installs a tracker must keep it alive until
// another one, or null, replaces it.
std::atomic<MenuTracker*>& InstalledTracker() {
    static std::atomic<MenuTracker*> tracker{nullptr};
    return tracker;
}

} // namespace

MenuTracker& CurrentMenuTracker() {
    MenuTracker* tracker = InstalledTracker().load();
    return tracker != nullptr ? *tracker : DefaultTracker();
}

void SetMenuTracker(MenuTracker* tracker) {
    InstalledTracker().store(tracker);
}

BPopUpMenu::BPopUpMenu(const char* name, bool radioMode, bool labelFromMarked, menu_layout layout)
    : BMenu(name, layout) {
    SetRadioMode(radioMode);
    SetLabelFromMarked(labelFromMarked);
}

BPopUpMenu::~BPopUpMenu() = default;

BMenuItem* BPopUpMenu::Go(BPoint screenPoint, bool deliversMessage, bool, bool) {
    BMenuItem* chosen = CurrentMenuTracker().Track(*this, screenPoint);
    // A tracker may return a disabled item, as the scripted one does not check; that counts as a
    // dismissal.
    if (chosen != nullptr && !chosen->IsEnabled())
        chosen = nullptr;
    if (chosen != nullptr && deliversMessage)
        chosen->Invoke();
    return chosen;
}

void ScriptedMenuTracker::ChooseLabel(const std::string& label) {
    std::lock_guard lock(mutex_);
    answers_.push_back(Answer{-1, label});
}

// A negative index is not looked up: with its empty label it acts as a dismissal.
void ScriptedMenuTracker::ChooseIndex(int32_t index) {
    std::lock_guard lock(mutex_);
    answers_.push_back(Answer{index, {}});
}

void ScriptedMenuTracker::Dismiss() {
    std::lock_guard lock(mutex_);
    answers_.push_back(Answer{});
}

BMenuItem* ScriptedMenuTracker::Track(BPopUpMenu& menu, BPoint screenPoint) {
    std::lock_guard lock(mutex_);
    // The menu is recorded before an answer is sought, so one that finds the queue empty still
    // counts as shown.
    ++shown_;
    lastName_ = menu.Name();
    lastPoint_ = screenPoint;
    lastLabels_.clear();
    for (int32_t i = 0; i < menu.CountItems(); ++i) {
        BMenuItem* item = menu.ItemAt(i);
        lastLabels_.push_back(item->IsSeparator() ? "-" : item->Label());
    }
    if (answers_.empty())
        return nullptr;
    Answer answer = answers_.front();
    answers_.pop_front();
    // With ChooseIndex(2) and ChooseLabel("Off") queued, the first menu gives its item 2, the
    // second its item "Off" and a third gives null.
    if (answer.index >= 0)
        return menu.ItemAt(answer.index);
    return answer.label.empty() ? nullptr : menu.FindItem(answer.label.c_str());
}

int32_t ScriptedMenuTracker::MenusShown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::vector<std::string> ScriptedMenuTracker::LastLabels() const {
    // The lock covers the copying, so the caller's list is not touched by a later Track().
    std::lock_guard lock(mutex_);
    return lastLabels_;
}

std::string ScriptedMenuTracker::LastMenuName() const {
    std::lock_guard lock(mutex_);
    return lastName_;
}

BPoint ScriptedMenuTracker::LastPoint() const {
    std::lock_guard lock(mutex_);
    return lastPoint_;
}
