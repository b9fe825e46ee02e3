// A menu: an ordered list of items (owned), shown as a Qt menu. Build menus on the main
// thread.
#pragma once

#include "kit/app/Handler.h"
#include "kit/interface/Point.h"

#include <string>
#include <vector>

class BMenuItem;
class BMessenger;
class BWindow;
class QMenu;
class QWidget;

enum menu_layout : int32_t {
    B_ITEMS_IN_ROW = 0,
    B_ITEMS_IN_COLUMN = 1,
    B_ITEMS_IN_MATRIX = 2,
};

class BMenu {
public:
    explicit BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
    virtual ~BMenu();
    BMenu(const BMenu&) = delete;
    BMenu& operator=(const BMenu&) = delete;

    // The menu takes the item. Returns false for null.
    bool AddItem(BMenuItem* item);
    bool AddItem(BMenuItem* item, int32_t index);
    // Adds an item that opens the submenu (the item takes the submenu).
    bool AddItem(BMenu* submenu);
    bool AddSeparatorItem();
    // The item is the caller's again (not deleted).
    BMenuItem* RemoveItem(int32_t index);
    bool RemoveItem(BMenuItem* item);

    int32_t CountItems() const { return int32_t(items_.size()); }
    BMenuItem* ItemAt(int32_t index) const;
    int32_t IndexOf(const BMenuItem* item) const;
    // Searches this menu and its submenus.
    BMenuItem* FindItem(const char* label) const;
    BMenuItem* FindItem(uint32_t command) const;
    BMenuItem* FindMarked() const;

    const char* Name() const { return name_.c_str(); }
    // Radio mode: marking an item unmarks the others.
    void SetRadioMode(bool on) { radioMode_ = on; }
    bool IsRadioMode() const { return radioMode_; }
    void SetLabelFromMarked(bool on) { labelFromMarked_ = on; }
    bool IsLabelFromMarked() const { return labelFromMarked_; }
    menu_layout Layout() const { return layout_; }
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return enabled_; }

    status_t SetTargetForItems(BHandler* target);
    status_t SetTargetForItems(const BMessenger& messenger);

    // The item that opens this menu, or null.
    BMenuItem* Superitem() const { return superitem_; }
    // The window of the menu bar that holds this menu (through its superitems), or null.
    virtual BWindow* Window() const;

    // Kit-internal: the Qt widget that lists the items (a QMenu, or the bar's QMenuBar).
    QWidget* ItemContainer() const { return container_; }
    // Kit-internal: the item behind a Qt action of this menu, or null.
    BMenuItem* ItemForAction(const void* action) const;

protected:
    // For the menu bar, which lists its items in its own widget.
    BMenu(const char* name, menu_layout layout, QWidget* container);

private:
    friend class BMenuItem;
    void ItemMarked(BMenuItem* item);

    std::string name_;
    menu_layout layout_;
    std::vector<BMenuItem*> items_; // owned
    QWidget* container_;
    QMenu* ownMenu_ = nullptr; // the container when this menu made it
    BMenuItem* superitem_ = nullptr;
    bool radioMode_ = false;
    bool labelFromMarked_ = false;
    bool enabled_ = true;
};
