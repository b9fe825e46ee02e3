// The master's menu bar: File, Window, Options and Drum kits. Items that change the rack
// go to the hub; About, Quit, "Start new 303", "Export loops to file" and the Options that
// are preferences ("Clock sets tempo") go to the application.
#pragma once

class BLooper;
class BMenuBar;

// Builds the bar at the top of a window 650 pixels wide (main thread), "Clock sets tempo"
// marked as `clockSetsTempo` says. The caller adds it to the window and makes it the key
// menu bar.
BMenuBar* BuildMainMenuBar(BLooper* hub, BLooper* application, bool clockSetsTempo = true);
