/*
 * Holds the one interface scale of the process, clamps and announces changes to it, and converts
 * layout lengths and fonts to the widget pixels they take at that scale.
 */
#include "kit/interface/InterfaceScale.h"

#include "kit/interface/Font.h"
#include "kit/interface/Window.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

float& Scale() {
    static float scale = 1.0f;
    return scale;
}

} // namespace

float InterfaceScale() {
    return Scale();
}

void SetInterfaceScale(float scale) {
    if (!(scale >= kSmallestInterfaceScale)) // NaN too
        scale = kSmallestInterfaceScale;
    scale = std::min(scale, kLargestInterfaceScale);
    if (scale == Scale())
        return;
    // Stored before the font is set, because ScaledFont() reads it.
    Scale() = scale;
    // Menus, dialogs and the other plain Qt widgets take the application's font.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        QApplication::setFont(ScaledFont(be_plain_font->ToQFont()));
    BWindow::InterfaceScaleChanged();
}

int ScaledEdge(float layout) {
    // Halves round upward on both sides of zero: at scale 1.5 a layout edge of 3 lands on 5, and
    // -3 lands on -4, where lround() would give -5.
    return int(std::floor(double(layout) * double(Scale()) + 0.5));
}

QFont ScaledFont(QFont font) {
    if (Scale() != 1.0f && font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * double(Scale())))));
    return font;
}

qreal DevicePixelsPerUnit(const QPainter& painter) {
    return std::abs(painter.deviceTransform().m11());
}
