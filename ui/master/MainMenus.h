// The master's menu bar: File, Window, Options and Drum kits. Items that change the rack
// go to the hub; About, Quit, "Start new 303" and "Export loops to file" go to the
// application.
#pragma once

#include <cstdint>

class BLooper;
class BMenuBar;

// Builds the bar at the top of a window 650 pixels wide (main thread). The caller adds it to
// the window and makes it the key menu bar.
// `clockPorts` marks the devices of "Send MIDI clock" (bit 0 "midi1", bit 1 "midi2").
BMenuBar* BuildMainMenuBar(BLooper* hub, BLooper* application, uint8_t clockPorts = 0);
