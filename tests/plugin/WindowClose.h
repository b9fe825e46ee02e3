// What the editor tests do to a window as a window manager would. (Xlib stays out of the
// header: its macros clash with the project's names.)
#pragma once

#include <string>

// Asks a window to close as a window manager does when its close button is pressed.
void CloseWindow(const std::string& display, unsigned long window);
