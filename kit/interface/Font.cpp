/*
 * Builds Qt fonts and measures text with them. Measuring and drawing both start from ToQFont(), so
 * widths agree with what is drawn. No QFont is kept; each call builds one from the size and bold
 * fields.
 */
#include "kit/interface/Font.h"

#include <QFont>
#include <QFontMetricsF>
#include <algorithm>
#include <cstring>

namespace {
const BFont kPlain(false, 12);
const BFont kBold(true, 12);
} // namespace

const BFont* const be_plain_font = &kPlain;
const BFont* const be_bold_font = &kBold;

const char* BFont::Family() const {
    return "DejaVu Sans";
}

QFont BFont::ToQFont() const {
    QFont font(QString::fromLatin1(Family()));
    // Rounds to the nearest pixel, 12.4 to 12 and 12.5 to 13, and stays at 1 or more because Qt
    // refuses a pixel size of 0.
    font.setPixelSize(std::max(1, int(size_ + 0.5f)));
    font.setBold(bold_);
    font.setStyleHint(QFont::SansSerif);
    // The same glyph positions on every screen: no hinting that depends on the device.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

int BFont::FittingStretch(float natural, float room) {
    constexpr int kNarrowest = 60;
    if (natural <= room || room <= 0)
        return 100;
    // Cut down, not rounded, so the text does not come out too wide: 90 into 80 gives 88. A text
    // of 200 in a room of 100 would need 50 and gets 60, so it still overflows.
    return std::max(kNarrowest, int(100 * room / natural));
}

float BFont::StringWidth(const char* text) const {
    return text == nullptr ? 0 : StringWidth(text, int32_t(std::strlen(text)));
}

// The length counts bytes of UTF-8, not characters.
float BFont::StringWidth(const char* text, int32_t length) const {
    if (text == nullptr || length <= 0)
        return 0;
    QFontMetricsF metrics(ToQFont());
    return float(metrics.horizontalAdvance(QString::fromUtf8(text, length)));
}

void BFont::GetHeight(font_height* height) const {
    if (height == nullptr)
        return;
    QFontMetricsF metrics(ToQFont());
    height->ascent = float(metrics.ascent());
    height->descent = float(metrics.descent());
    height->leading = float(metrics.leading());
}
