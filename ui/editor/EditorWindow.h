// The editor's window. Closing it hides it and tells its owner: the editor process lives on
// for the next show, with its undo history, until the plugin's UI ends it.
#pragma once

#include "kit/interface/Window.h"

#include <functional>

class EditorWindow : public BWindow {
public:
    // `closed` runs on the main thread after each close.
    EditorWindow(BRect frame, const char* title, std::function<void()> closed);

    bool QuitRequested() override;

private:
    std::function<void()> closed_;
};
