/*
 * Sends the window a WM_DELETE_WINDOW client message over a short-lived X connection of its own.
 */
#include "WindowClose.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

void CloseWindow(const std::string& display, unsigned long window) {
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers this to the client that created the window,
    // whatever events it selected.
    XSendEvent(x, window, False, NoEventMask, &event);
    XFlush(x);
    XCloseDisplay(x);
}
