// The menu bar at the top of a window: a view that lists menus in a row. Make it the
// window's key menu bar (BWindow::SetKeyMenuBar) so that its shortcuts work.
#pragma once

#include "kit/interface/Menu.h"
#include "kit/interface/View.h"

class QMenuBar;

class BMenuBar : public BView, public BMenu {
public:
    BMenuBar(BRect frame, const char* name,
             uint32_t resizingMode = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
             menu_layout layout = B_ITEMS_IN_ROW, bool resizeToFit = true);
    ~BMenuBar() override;

    using BMenu::AddItem;
    using BMenu::FindItem;
    void SetFont(const BFont* font, uint32_t mask = B_FONT_ALL) override;
    BWindow* Window() const override { return BView::Window(); }
    void Draw(BRect updateRect) override;

protected:
    void InterfaceScaleChanged() override;

private:
    QMenuBar* bar_; // a child of the view's widget
};
