// A pop-up menu that runs synchronously: Go() shows it and returns the item chosen, or
// null when the menu is dismissed.
//
// How a menu is shown is up to the process's menu tracker: on a display a real Qt menu;
// with the offscreen platform (no user to choose) nothing is shown and Go() returns null;
// in tests a ScriptedMenuTracker chooses or dismisses and records what was offered.
#pragma once

#include "kit/interface/Menu.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

class BPopUpMenu : public BMenu {
public:
    BPopUpMenu(const char* name, bool radioMode = true, bool labelFromMarked = true,
               menu_layout layout = B_ITEMS_IN_COLUMN);
    ~BPopUpMenu() override;

    // Opens the menu with its top left corner at the screen point and waits for a choice.
    // With deliversMessage the chosen item is also invoked. Main thread only.
    BMenuItem* Go(BPoint screenPoint, bool deliversMessage = false, bool openAnyway = false,
                  bool asynchronous = false);
};

class MenuTracker {
public:
    virtual ~MenuTracker() = default;
    // Shows the menu and returns the chosen item of it (or of a submenu), or null.
    virtual BMenuItem* Track(BPopUpMenu& menu, BPoint screenPoint) = 0;
};

// For tests: each Go() takes the next scripted answer (dismiss when none is left) and the
// tracker records the labels the menu offered ("-" for a separator) and where it opened.
class ScriptedMenuTracker : public MenuTracker {
public:
    // Chooses the first item with that label.
    void ChooseLabel(const std::string& label);
    // Chooses the item at that index (separators count).
    void ChooseIndex(int32_t index);
    void Dismiss();

    BMenuItem* Track(BPopUpMenu& menu, BPoint screenPoint) override;

    int32_t MenusShown() const;
    std::vector<std::string> LastLabels() const;
    std::string LastMenuName() const;
    BPoint LastPoint() const;

private:
    struct Answer {
        int32_t index = -1; // -1: by label, or dismiss when the label is empty
        std::string label;
    };
    mutable std::mutex mutex_;
    std::deque<Answer> answers_;
    int32_t shown_ = 0;
    std::vector<std::string> lastLabels_;
    std::string lastName_;
    BPoint lastPoint_;
};

// The process's tracker. Null restores the default (a Qt menu on a display, none offscreen).
MenuTracker& CurrentMenuTracker();
void SetMenuTracker(MenuTracker* tracker);
