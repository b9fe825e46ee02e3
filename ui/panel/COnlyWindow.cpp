/*
 * Builds the fixed-size window and, on a close request, posts a quit to the application without
 * waiting, then agrees to close at once.
 */
#include "ui/panel/COnlyWindow.h"

#include "kit/app/Application.h"

COnlyWindow::COnlyWindow(BRect frame, const char* title, BLooper* application)
    : BWindow(frame, title, B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
      application_(application) {}

bool COnlyWindow::QuitRequested() {
    BLooper* application = application_ != nullptr ? application_ : be_app;
    if (application != nullptr)
        application->PostMessage(B_QUIT_REQUESTED);
    return true;
}
