// A one-line editable text field. Every key reaches KeyDown() first; the default
// KeyDown() performs the standard editing (typing, deleting, cursor keys, selection), so a
// subclass that handles some keys itself passes the others on to BTextView::KeyDown().
// Taking the focus and losing it call MakeFocus(true) and MakeFocus(false). The primary
// mouse button places the cursor and selects; presses of the other buttons reach
// MouseDown(). The text lives in a Qt widget: call the text view on the main thread only.
#pragma once

#include "kit/interface/View.h"

#include <string>

class TextLineEdit;

class BTextView : public BView {
public:
    // textRect: where the text lies, in the view's bounds.
    BTextView(BRect frame, const char* name, BRect textRect, uint32_t resizingMode, uint32_t flags);
    ~BTextView() override;

    void SetText(const char* text);
    const char* Text() const;
    int32_t TextLength() const;
    void Insert(const char* text);
    // Selects bytes [start, end); an empty range places the insertion point.
    void Select(int32_t start, int32_t end);
    void SelectAll();
    void GetSelection(int32_t* start, int32_t* end) const;
    void MakeEditable(bool editable = true);
    bool IsEditable() const { return editable_; }
    void MakeSelectable(bool selectable = true);
    void SetTextRect(BRect rect);
    BRect TextRect() const { return textRect_; }
    void SetAlignment(alignment align);

    void KeyDown(const char* bytes, int32_t numBytes) override;
    void MakeFocus(bool focus = true) override;
    void SetFont(const BFont* font, uint32_t mask = B_FONT_ALL) override;
    void SetViewColor(rgb_color color) override;
    using BView::SetViewColor;
    void FrameResized(float width, float height) override;

protected:
    void InterfaceScaleChanged() override;

private:
    friend class TextLineEdit;
    void ApplyStyle();

    TextLineEdit* edit_; // owned by the view's widget
    BRect textRect_;
    bool editable_ = true;
    mutable std::string textCache_; // Text()'s storage; main thread only
};
