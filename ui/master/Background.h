// The optional background picture: a file named "background" in the application's
// directory, in any format Qt's image readers know, tiled behind the main panel, the bank
// window and the mix window.
#pragma once

#include <memory>
#include <string>

class BBitmap;

struct BackgroundResult {
    std::unique_ptr<BBitmap> tile; // null without a usable picture
    bool failed = false;           // a picture was there but unusable: the panel turns grey
};

// Main thread (after the interface kit). Each problem raises its non-fatal alert.
BackgroundResult LoadBackground(const std::string& appDirectory);
