/*
 * Joins a view and a menu around one QMenuBar that fills the view's widget: the menu part lists
 * its items in the bar, and the view part supplies the window, the font and the scale changes.
 */
#include "kit/interface/MenuBar.h"

#include "kit/interface/InterfaceScale.h"
#include "kit/interface/MenuItem.h"

#include <QMenuBar>
#include <QVBoxLayout>

namespace {

QMenuBar* MakeBar(QWidget* parent) {
    auto* bar = new QMenuBar(parent);
    bar->setNativeMenuBar(false); // inside the window, where the layout expects it
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    return bar;
}

} // namespace

BMenuBar::BMenuBar(BRect frame, const char* name, uint32_t resizingMode, menu_layout layout, bool)
    : BView(frame, name, resizingMode, B_WILL_DRAW), BMenu(name, layout, MakeBar(BView::Widget())) {
    // Must be set before SetFont(), which uses it.
    bar_ = static_cast<QMenuBar*>(ItemContainer());
    SetFont(be_bold_font);
    // Choosing an item of the bar or of its menus sends the item's message.
    QObject::connect(bar_, &QMenuBar::triggered, bar_, [this](QAction* action) {
        // Null for an action that just opens a submenu, so nothing is sent then.
        if (BMenuItem* item = ItemForAction(action))
            item->Invoke();
    });
}

BMenuBar::~BMenuBar() = default;

void BMenuBar::SetFont(const BFont* font, uint32_t mask) {
    BView::SetFont(font, mask);
    BFont current;
    GetFont(&current);
    bar_->setFont(ScaledFont(current.ToQFont()));
}

// Starts from the view's unscaled font each time, so repeated changes do not multiply up.
void BMenuBar::InterfaceScaleChanged() {
    BFont current;
    GetFont(&current);
    bar_->setFont(ScaledFont(current.ToQFont()));
}

// Empty because the QMenuBar paints itself.
void BMenuBar::Draw(BRect) {}
