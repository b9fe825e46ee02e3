// A menu item: a label, a message sent to its target when chosen, an optional shortcut
// (Control + the letter), a mark (check) and an enabled state; or a separator; or the
// title of a submenu. "source" in what it sends is the item (a BMenuItem*).
//
// SetMarked, SetEnabled and SetLabel may be called from any thread (the hub toggles a
// menu item); the change shows on the main thread.
#pragma once

#include "kit/interface/Invoker.h"

#include <atomic>
#include <memory>
#include <string>

class BMenu;
class QAction;

class BMenuItem : public BInvoker {
public:
    // shortcut: a letter (case ignored) or 0; modifiers: keys held besides Control
    // (B_SHIFT_KEY), Control itself always being needed. Create on the main thread.
    BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32_t modifiers = 0);
    // An item that opens the submenu (owned by the item); its label is the submenu's name.
    explicit BMenuItem(BMenu* submenu, BMessage* message = nullptr);
    ~BMenuItem() override;

    void SetLabel(const char* label);
    const char* Label() const { return label_.c_str(); }
    void SetMarked(bool marked);
    bool IsMarked() const { return marked_.load(std::memory_order_acquire); }
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return enabled_.load(std::memory_order_acquire); }
    char Shortcut(uint32_t* modifiers = nullptr) const;
    void SetShortcut(char shortcut, uint32_t modifiers);
    virtual bool IsSeparator() const { return false; }

    BMenu* Submenu() const { return submenu_.get(); }
    // The menu that holds the item, or null.
    BMenu* Menu() const { return menu_; }

    // Kit-internal: the Qt action that shows the item.
    QAction* Action() const;

protected:
    BLooper* DefaultTarget() const override;
    // Shows the item's state in its Qt action (on the main thread).
    void UpdateAction();

private:
    friend class BMenu;
    void SetMenu(BMenu* menu) { menu_ = menu; }

    std::string label_; // main thread only
    std::unique_ptr<BMenu> submenu_;
    std::unique_ptr<QAction> action_;
    BMenu* menu_ = nullptr;
    char shortcut_ = 0;
    uint32_t shortcutModifiers_ = 0;
    std::atomic<bool> marked_{false};
    std::atomic<bool> enabled_{true};
    // Expires with the item: updates queued for the main thread check it there.
    std::shared_ptr<int> lifeline_ = std::make_shared<int>(0);
};

// A line between groups of items; never chosen.
class BSeparatorItem : public BMenuItem {
public:
    BSeparatorItem();
    bool IsSeparator() const override { return true; }
};
