// Fonts: the bundled DejaVu Sans, plain and bold, at pixel sizes so that layouts do not
// depend on the screen's resolution.
#pragma once

#include <cstdint>
#include <string>

class QFont;

struct font_height {
    float ascent = 0;  // pixels above the baseline
    float descent = 0; // pixels below it
    float leading = 0; // extra space between lines
};

enum : uint32_t {
    B_FONT_FAMILY_AND_STYLE = 0x1,
    B_FONT_SIZE = 0x2,
    B_FONT_ALL = 0xff,
};

class BFont {
public:
    // Plain DejaVu Sans at 12 pixels.
    BFont() = default;
    BFont(bool bold, float size) : bold_(bold), size_(size) {}

    void SetSize(float size) { size_ = size; }
    float Size() const { return size_; } // pixels
    void SetBold(bool bold) { bold_ = bold; }
    bool IsBold() const { return bold_; }
    // "DejaVu Sans"
    const char* Family() const;

    // Needs the application (Qt) to exist, like all text measuring.
    float StringWidth(const char* text) const;
    float StringWidth(const char* text, int32_t length) const;
    void GetHeight(font_height* height) const;

    bool operator==(const BFont& other) const = default;

    // Kit-internal: the Qt font for drawing.
    QFont ToQFont() const;
    // Kit-internal: the width in per cent (a font stretch) at which a text `natural` pixels
    // wide fits into `room`: 100 when it fits, never below 60 so it stays readable. Fields
    // and labels are as wide as the layouts made them; condensed beats cut off.
    static int FittingStretch(float natural, float room);

private:
    bool bold_ = false;
    float size_ = 12;
};

// The standard fonts: plain and bold DejaVu Sans at 12 pixels. Constants; copy one to
// change its size.
extern const BFont* const be_plain_font;
extern const BFont* const be_bold_font;
