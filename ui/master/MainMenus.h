// The master's menu bar: File, Edit, Window, Options and Drum kits. Items that change the
// rack go to the hub (Undo and Redo too); About, Quit, "Start new 303", "Export loops to
// file" and the Options that are preferences go to the application.
#pragma once

#include <cstdint>
#include <string>

class BLooper;
class BMenu;
class BMenuBar;
class BMenuItem;

// The marks of the Options menu's switches as the application starts with them.
struct MainMenuMarks {
    bool clockSetsTempo = true; // "Clock sets tempo"
    uint8_t clockPorts = 0;     // "Send MIDI clock": bit 0 "midi1", bit 1 "midi2"
    bool jackTransportLead = false;
    bool link = false;
    bool linkStartStopSync = true;
    int interfaceScale = 100;      // "Interface scale": the item of this per cent
    bool computerKeyboard = false; // "Play from computer keyboard"
};

// The "Interface scale" choices, per cent.
constexpr int kInterfaceScales[] = {100, 150, 200, 300};

// Builds the bar at the top of a window 650 pixels wide (main thread), the Options menu's
// switches marked as `marks` says. The caller adds it to the window and makes it the key
// menu bar.
BMenuBar* BuildMainMenuBar(BLooper* hub, BLooper* application, const MainMenuMarks& marks = {});

// Edit: the history's Undo (Control+Z) and Redo (Control+Shift+Z), greyed until there is
// something to take back or make again, and "Generate pattern…", all sent to the hub.
BMenu* BuildEditMenu(BLooper* hub);
// Names what Undo and Redo would take back or make again in their labels ("Undo Cutoff");
// an empty name greys the item. Main thread.
void ShowUndoLabels(BMenuItem* undo, BMenuItem* redo, const std::string& undoName,
                    const std::string& redoName);
