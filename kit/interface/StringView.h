// A line of text in the view's font and high colour, on its view colour.
#pragma once

#include "kit/interface/View.h"

#include <string>

class BStringView : public BView {
public:
    BStringView(BRect frame, const char* name, const char* text,
                uint32_t resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32_t flags = B_WILL_DRAW);

    // Redraws when the text changes.
    void SetText(const char* text);
    const char* Text() const { return text_.c_str(); }
    void SetAlignment(alignment align);
    alignment Alignment() const { return alignment_; }

    // The baseline sits so that the font's ascent and descent are centred in the bounds.
    void Draw(BRect updateRect) override;

private:
    std::string text_;
    alignment alignment_ = B_ALIGN_LEFT;
};
