// The master's main window. It holds the menu bar and the main panel; closing it quits the
// whole rack, so its quit request goes on to the application.
#pragma once

#include "kit/interface/Window.h"

class COnlyWindow : public BWindow {
public:
    // A titled window that cannot be resized or zoomed. `application` receives the quit
    // request when the window closes; null means the process's application (be_app) at that
    // time.
    COnlyWindow(BRect frame, const char* title, BLooper* application = nullptr);

    // Posts B_QUIT_REQUESTED to the application and lets the window go.
    bool QuitRequested() override;

private:
    BLooper* application_; // not owned
};
