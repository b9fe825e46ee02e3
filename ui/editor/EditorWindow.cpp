/*
 * Turns a close into a hide: returning false keeps the window, and closed_ runs once it is hidden.
 */
#include "ui/editor/EditorWindow.h"

EditorWindow::EditorWindow(BRect frame, const char* title, std::function<void()> closed)
    : BWindow(frame, title, B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
      closed_(std::move(closed)) {}

bool EditorWindow::QuitRequested() {
    Hide();
    if (closed_)
        closed_();
    return false;
}
