// Constants of the interface kit: key bytes, modifier keys, mouse buttons, view and
// window flags, resizing rules, alignment; and modifiers().
#pragma once

#include "kit/app/FourCC.h"

#include <cstdint>

// The first byte KeyDown() receives for the keys that are not characters.
enum : uint8_t {
    B_BACKSPACE = 0x08,
    B_RETURN = 0x0a,
    B_ENTER = 0x0a,
    B_SPACE = 0x20,
    B_TAB = 0x09,
    B_ESCAPE = 0x1b,
    B_LEFT_ARROW = 0x1c,
    B_RIGHT_ARROW = 0x1d,
    B_UP_ARROW = 0x1e,
    B_DOWN_ARROW = 0x1f,
    B_INSERT = 0x05,
    B_DELETE = 0x7f,
    B_HOME = 0x01,
    B_END = 0x04,
    B_PAGE_UP = 0x0b,
    B_PAGE_DOWN = 0x0c,
    // Every function key gives this byte; which key it was is the int32 "key" of the
    // window's current message during KeyDown (B_F1_KEY ... B_F12_KEY).
    B_FUNCTION_KEY = 0x10,
};

// Key codes of the function keys, as found in "key".
enum : int32_t {
    B_F1_KEY = 0x02,
    B_F2_KEY = 0x03,
    B_F3_KEY = 0x04,
    B_F4_KEY = 0x05,
    B_F5_KEY = 0x06,
    B_F6_KEY = 0x07,
    B_F7_KEY = 0x08,
    B_F8_KEY = 0x09,
    B_F9_KEY = 0x0a,
    B_F10_KEY = 0x0b,
    B_F11_KEY = 0x0c,
    B_F12_KEY = 0x0d,
};

// Modifier keys held, as modifiers() returns them. The command key is Control on Linux,
// so Control sets both B_CONTROL_KEY and B_COMMAND_KEY.
enum : uint32_t {
    B_SHIFT_KEY = 0x00000001,
    B_COMMAND_KEY = 0x00000002,
    B_CONTROL_KEY = 0x00000004,
    B_CAPS_LOCK = 0x00000008,
    B_OPTION_KEY = 0x00000040,
    B_MENU_KEY = 0x00000080,
};

// Mouse buttons held, as GetMouse() and "buttons" give them.
enum : uint32_t {
    B_PRIMARY_MOUSE_BUTTON = 1,
    B_SECONDARY_MOUSE_BUTTON = 2,
    B_TERTIARY_MOUSE_BUTTON = 4,
};

// Where the pointer is relative to a view, for MouseMoved().
enum : uint32_t {
    B_ENTERED_VIEW = 0,
    B_INSIDE_VIEW = 1,
    B_EXITED_VIEW = 2,
    B_OUTSIDE_VIEW = 3,
};

// View flags.
enum : uint32_t {
    B_WILL_DRAW = 0x20000000,
    B_PULSE_NEEDED = 0x08000000,
    B_FRAME_EVENTS = 0x04000000,
    B_NAVIGABLE = 0x02000000,
    B_NAVIGABLE_JUMP = 0x01000000,
    B_FULL_UPDATE_ON_RESIZE = 0x80000000,
};

// Resizing rules: which edges of its parent a view's edges follow when the parent is
// resized. Following left and right stretches the view; right alone moves it.
enum : uint32_t {
    B_FOLLOW_NONE = 0,
    B_FOLLOW_LEFT = 0x1,
    B_FOLLOW_RIGHT = 0x2,
    B_FOLLOW_LEFT_RIGHT = B_FOLLOW_LEFT | B_FOLLOW_RIGHT,
    B_FOLLOW_TOP = 0x4,
    B_FOLLOW_BOTTOM = 0x8,
    B_FOLLOW_TOP_BOTTOM = B_FOLLOW_TOP | B_FOLLOW_BOTTOM,
    B_FOLLOW_ALL = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP_BOTTOM,
    B_FOLLOW_ALL_SIDES = B_FOLLOW_ALL,
};

enum alignment : int32_t {
    B_ALIGN_LEFT = 0,
    B_ALIGN_RIGHT = 1,
    B_ALIGN_CENTER = 2,
};

enum orientation : int32_t {
    B_HORIZONTAL = 0,
    B_VERTICAL = 1,
};

// Values of a two-state control.
enum : int32_t {
    B_CONTROL_OFF = 0,
    B_CONTROL_ON = 1,
};

// Messages the kit builds for input events. During an event hook the window's
// CurrentMessage() is such a message, with "when" (not set), "where" (the view point as
// two floats "be:x", "be:y"), "buttons", "modifiers" and, for keys, "key" and "bytes".
constexpr uint32_t B_KEY_DOWN = FourCC("_KYD");
constexpr uint32_t B_KEY_UP = FourCC("_KYU");
constexpr uint32_t B_MOUSE_DOWN = FourCC("_MDN");
constexpr uint32_t B_MOUSE_MOVED = FourCC("_MMV");
constexpr uint32_t B_MOUSE_UP = FourCC("_MUP");

// The modifier keys held now. During an input event's hooks this is the state that came
// with the event, so a click with Shift reads B_SHIFT_KEY in MouseDown.
uint32_t modifiers();
