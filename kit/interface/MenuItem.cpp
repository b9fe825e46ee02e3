/*
 * Keeps a menu item's label, shortcut, mark and enabled state and mirrors them into the Qt action
 * that shows it. The setters store the new value first and then call UpdateAction(), which copies
 * the whole state to the action, directly on the action's own thread or through a closure posted
 * to the main loop. An item with a submenu has no action of its own and uses the menu action of
 * the submenu's QMenu.
 */
#include "kit/interface/MenuItem.h"

#include "kit/interface/InterfaceKit.h"
#include "kit/interface/Menu.h"
#include "kit/interface/Window.h"

#include <QAction>
#include <QMenu>
#include <QThread>
#include <cctype>

namespace {

QString ActionText(const std::string& label, char shortcut, uint32_t modifiers) {
    QString text = QString::fromUtf8(label.c_str());
    // Qt takes a single '&' as a mnemonic mark, so "Cut & Paste" is passed as "Cut && Paste" to
    // show as written.
    text.replace('&', "&&");
    if (shortcut != 0) {
        // Shown beside the label only: the window handles the keys itself.
        text += "\tCtrl+";
        if (modifiers & B_SHIFT_KEY)
            text += "Shift+";
        // The cast matters because toupper() is undefined for a negative char. 'q' with
        // B_SHIFT_KEY ends up as "Ctrl+Shift+Q".
        text += QChar(std::toupper(uint8_t(shortcut)));
    }
    return text;
}

} // namespace

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32_t modifiers)
    : BInvoker(message), label_(label != nullptr ? label : ""),
      action_(std::make_unique<QAction>()), shortcut_(shortcut), shortcutModifiers_(modifiers) {
    SetSourcePointer(static_cast<BMenuItem*>(this));
    UpdateAction();
}

BMenuItem::BMenuItem(BMenu* submenu, BMessage* message)
    : BInvoker(message), label_(submenu != nullptr ? submenu->Name() : ""), submenu_(submenu) {
    SetSourcePointer(static_cast<BMenuItem*>(this));
    if (submenu_ != nullptr)
        submenu_->superitem_ = this;
    else
        action_ = std::make_unique<QAction>();
    UpdateAction();
}

BMenuItem::~BMenuItem() = default;

QAction* BMenuItem::Action() const {
    if (submenu_ != nullptr)
        return static_cast<QMenu*>(submenu_->ItemContainer())->menuAction();
    return action_.get();
}

BLooper* BMenuItem::DefaultTarget() const {
    return menu_ != nullptr ? menu_->Window() : nullptr;
}

void BMenuItem::UpdateAction() {
    QAction* action = Action();
    if (action == nullptr)
        return;
    // The state is read when this runs, not when it is posted, so several queued updates all show
    // the latest values.
    auto apply = [this, action] {
        action->setText(ActionText(label_, shortcut_, shortcutModifiers_));
        action->setSeparator(IsSeparator());
        const bool marked = IsMarked();
        // An item that was never marked stays uncheckable; once checkable it remains so, and
        // unmarking only clears the check.
        if (marked || action->isCheckable()) {
            action->setCheckable(true);
            action->setChecked(marked);
        }
        action->setEnabled(IsEnabled());
    };
    if (QThread::currentThread() == action->thread()) {
        apply();
        return;
    }
    // From another thread: applied on the main thread unless the item is gone by then.
    if (InterfaceKit* kit = InterfaceKit::Current()) {
        kit->Loop().Post([apply, alive = std::weak_ptr<int>(lifeline_)] {
            if (alive.lock())
                apply();
        });
    }
}

void BMenuItem::SetLabel(const char* label) {
    label_ = label != nullptr ? label : "";
    UpdateAction();
}

void BMenuItem::SetMarked(bool marked) {
    marked_.store(marked, std::memory_order_release);
    // The menu is told of marking only, not of unmarking, and after the flag is already set.
    if (marked && menu_ != nullptr)
        menu_->ItemMarked(this);
    UpdateAction();
}

void BMenuItem::SetEnabled(bool enabled) {
    enabled_.store(enabled, std::memory_order_release);
    UpdateAction();
}

char BMenuItem::Shortcut(uint32_t* modifiers) const {
    // Control is implied by any shortcut, so it is added here; without a shortcut the modifiers
    // come back as 0.
    if (modifiers != nullptr)
        *modifiers = shortcut_ != 0 ? (shortcutModifiers_ | B_COMMAND_KEY) : 0;
    return shortcut_;
}

void BMenuItem::SetShortcut(char shortcut, uint32_t modifiers) {
    shortcut_ = shortcut;
    shortcutModifiers_ = modifiers;
    UpdateAction();
}

// While the base constructor runs, IsSeparator() still answers false, so the action turns into a
// separator only through the updates made in this body.
BSeparatorItem::BSeparatorItem() : BMenuItem("", nullptr) {
    SetEnabled(false);
    UpdateAction();
}
