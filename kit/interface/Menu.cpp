/*
 * Keeps the ordered item list and the Qt widget's actions in step: adding and removing change
 * both, and an item's position is the same in each. Submenus hang from items, so searches go down
 * through the items recursively, while Window() climbs through the superitems. The menu owns its
 * items until RemoveItem() hands one back.
 */
#include "kit/interface/Menu.h"

#include "kit/interface/MenuItem.h"

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <cstring>

BMenu::BMenu(const char* name, menu_layout layout)
    : name_(name != nullptr ? name : ""), layout_(layout),
      container_(new QMenu(QString::fromUtf8(name_.c_str()))) {
    ownMenu_ = static_cast<QMenu*>(container_);
}

BMenu::BMenu(const char* name, menu_layout layout, QWidget* container)
    : name_(name != nullptr ? name : ""), layout_(layout), container_(container) {}

// Items are deleted while the container still exists. For a menu bar ownMenu_ is null, so the
// container is left to its owner.
BMenu::~BMenu() {
    for (BMenuItem* item : items_)
        delete item;
    items_.clear();
    delete ownMenu_;
}

bool BMenu::AddItem(BMenuItem* item) {
    return AddItem(item, CountItems());
}

bool BMenu::AddItem(BMenuItem* item, int32_t index) {
    // An item that already sits in a menu is refused, which keeps it from having two owners. On
    // false the item still belongs to the caller.
    if (item == nullptr || item->Menu() != nullptr || index < 0 || index > CountItems())
        return false;
    // Qt inserts in front of this action; null appends at the end.
    QAction* before = index < CountItems() ? items_[size_t(index)]->Action() : nullptr;
    items_.insert(items_.begin() + index, item);
    item->SetMenu(this);
    container_->insertAction(before, item->Action());
    // An item can be marked before it is added, so radio mode has to unmark the others here too.
    if (item->IsMarked())
        ItemMarked(item);
    return true;
}

bool BMenu::AddItem(BMenu* submenu) {
    return submenu != nullptr && AddItem(new BMenuItem(submenu));
}

bool BMenu::AddSeparatorItem() {
    return AddItem(new BSeparatorItem());
}

BMenuItem* BMenu::RemoveItem(int32_t index) {
    BMenuItem* item = ItemAt(index);
    if (item == nullptr)
        return nullptr;
    container_->removeAction(item->Action());
    items_.erase(items_.begin() + index);
    item->SetMenu(nullptr);
    return item;
}

bool BMenu::RemoveItem(BMenuItem* item) {
    // An unknown item has index -1, for which RemoveItem() returns null, so the result is false.
    return RemoveItem(IndexOf(item)) != nullptr;
}

BMenuItem* BMenu::ItemAt(int32_t index) const {
    return index >= 0 && size_t(index) < items_.size() ? items_[size_t(index)] : nullptr;
}

int32_t BMenu::IndexOf(const BMenuItem* item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : int32_t(it - items_.begin());
}

BMenuItem* BMenu::FindItem(const char* label) const {
    if (label == nullptr)
        return nullptr;
    for (BMenuItem* item : items_) {
        // The search is depth first: an item's own label is compared before the contents of its
        // submenu, and the first match wins.
        if (!item->IsSeparator() && std::strcmp(item->Label(), label) == 0)
            return item;
        if (BMenu* submenu = item->Submenu()) {
            if (BMenuItem* found = submenu->FindItem(label))
                return found;
        }
    }
    return nullptr;
}

BMenuItem* BMenu::FindItem(uint32_t command) const {
    for (BMenuItem* item : items_) {
        // Command() is 0 without a message, so a search for 0 would otherwise match items that
        // have none.
        if (item->Message() != nullptr && item->Command() == command)
            return item;
        if (BMenu* submenu = item->Submenu()) {
            if (BMenuItem* found = submenu->FindItem(command))
                return found;
        }
    }
    return nullptr;
}

BMenuItem* BMenu::FindMarked() const {
    for (BMenuItem* item : items_) {
        if (item->IsMarked())
            return item;
    }
    return nullptr;
}

void BMenu::SetEnabled(bool enabled) {
    enabled_ = enabled;
    container_->setEnabled(enabled);
}

status_t BMenu::SetTargetForItems(BHandler* target) {
    // Covers this menu's own items, not those of submenus, and stops at the first failure; the
    // items before it keep the new target.
    for (BMenuItem* item : items_) {
        if (status_t status = item->SetTarget(target); status != B_OK)
            return status;
    }
    return B_OK;
}

status_t BMenu::SetTargetForItems(const BMessenger& messenger) {
    for (BMenuItem* item : items_) {
        if (status_t status = item->SetTarget(messenger); status != B_OK)
            return status;
    }
    return B_OK;
}

BWindow* BMenu::Window() const {
    if (superitem_ != nullptr && superitem_->Menu() != nullptr)
        return superitem_->Menu()->Window();
    return nullptr;
}

BMenuItem* BMenu::ItemForAction(const void* action) const {
    for (BMenuItem* item : items_) {
        // An item that opens a submenu is passed over, and the search goes on inside that submenu.
        if (item->Action() == action && item->Submenu() == nullptr)
            return item;
        if (BMenu* submenu = item->Submenu()) {
            if (BMenuItem* found = submenu->ItemForAction(action))
                return found;
        }
    }
    return nullptr;
}

// The marked item is skipped, so unmarking the rest leaves it as it is.
void BMenu::ItemMarked(BMenuItem* item) {
    if (!radioMode_)
        return;
    for (BMenuItem* other : items_) {
        if (other != item && other->IsMarked())
            other->SetMarked(false);
    }
}
