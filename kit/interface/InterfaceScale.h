// The interface scale: every window is shown this many times larger than its layout, on top
// of the desktop's own scale factor (which Qt applies by itself). Layouts, frames, mouse
// positions and drawing calls stay in the layout's units; the kit multiplies widget and
// window sizes, paints each view through a transform and divides the mouse positions, so
// text, lines and the pictures views draw into are rasterised at the device's resolution.
// At 1 everything is exactly as the layout says, pixel for pixel.
//
// Threads: the main thread.
#pragma once

#include <QFont>

class QPainter;

constexpr float kSmallestInterfaceScale = 0.5f;
constexpr float kLargestInterfaceScale = 4.0f;

float InterfaceScale();
// Limited to the range above. Open windows take the new scale at once: they resize, their
// views move and are painted anew.
void SetInterfaceScale(float scale);

// Kit-internal: a layout coordinate in widget pixels (windows start at 0); whole layout
// pixels land on whole widget pixels, so edges shared by two views stay shared.
int ScaledEdge(float layout);
// Kit-internal: a font of the layout at the scale.
QFont ScaledFont(QFont font);
// Kit-internal: how many device pixels a layout pixel has on this painter (the interface
// scale times the desktop's, or the device pixel ratio of a picture).
qreal DevicePixelsPerUnit(const QPainter& painter);
