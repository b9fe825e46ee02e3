// The master's windows as the application sees them. A build with the interface provides
// them (MasterWindows); a build without one, and every slave, has none and runs headless.
#pragma once

#include "kit/app/Messenger.h"
#include "ui/master/MainMenus.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class BApplication;
class HubRecords;
class HubWindows;
class RackExports;
class ValueNameTable;

// What the windows use of the application around them.
struct MasterServices {
    std::string appDirectory;  // the installed background picture
    std::string saveDirectory; // rack files ("Patches"); its parent may hold the user's picture
    RackExports* exports = nullptr; // the File menu's exports; not owned
    // The Options menu's switches as the application starts with them.
    MainMenuMarks menus;
    // Every window this many times its size, on top of the desktop's own scale factor.
    float interfaceScale = 1.0f;
    // Plays (on) or ends a note on 303 `slot` as a MIDI note on its receive channel would;
    // the computer keyboard's notes go here. Main thread.
    std::function<void(int32_t slot, bool on, int32_t note, int32_t velocity)> playNote;
};

// Which windows are shown, as a session keeps it.
struct WindowsShown {
    bool gui = true;     // any window at all; hidden, the others keep what they would show
    bool bank = true;    // the bank window, while the windows are shown
    bool mix = true;     // the mix window
    bool config = false; // the MIDI config editor (open)

    bool operator==(const WindowsShown&) const = default;
};

class MasterInterface {
public:
    virtual ~MasterInterface() = default;

    // The hub's view of the windows. Valid from construction: until Build() it drops what
    // the hub sends, since there is nothing to show it yet.
    virtual HubWindows& Windows() = 0;
    // Main thread, before the application runs: the main window with its menus and panel,
    // the bank and mix windows, the background picture. False when the main window or its
    // panel could not be made (the caller's fatal alerts).
    virtual bool Build(HubRecords* hub, const ValueNameTable& drumInstruments,
                       const MasterServices& services) = 0;
    // The main panel in the main window, once built: the MIDI controller posts its knob
    // changes there so the panel's controls follow them.
    virtual BMessenger PanelMessenger() const = 0;
    // From ReadyToRun: the windows start working (shown as `shown` says: by default the
    // bank, mix and main windows) and the panel gets the focus and its targets.
    virtual void Show(const WindowsShown& shown) = 0;
    // Main thread, after Show(): shows and hides the windows as `shown` says, or tells which
    // are shown.
    virtual void ShowWindows(const WindowsShown& shown) = 0;
    virtual WindowsShown Shown() const = 0;
    // Main thread: the Options menu's switches marked as `marks` says, when a session changes
    // the choices.
    virtual void ShowMenuMarks(const MainMenuMarks& marks) = 0;
    // Main thread: asks the question without holding the caller; `answered` gets the index of
    // the button chosen, on the main thread. Off screen the question goes to standard error
    // and takes the first button at once.
    virtual void Ask(const std::string& text, const std::vector<std::string>& buttons,
                     std::function<void(int button)> answered) = 0;
    // Options > "Play from computer keyboard": the letter keys play the selected 303, or not.
    // Main thread.
    virtual void PlayFromComputerKeyboard(bool on) = 0;
    // The About alert, shown without waiting for its button.
    virtual void ShowAbout(const char* text, const char* button) = 0;
    // The File menu's exports: loops to a WAV file, or a MIDI file.
    virtual void ShowExport(bool midi) = 0;
    // Options > Ableton Link: marked while the master is on the session, with its peers.
    virtual void ShowLink(bool enabled, size_t peers) = 0;
    // Options > Interface scale: every open window takes the scale at once, and the menu
    // marks it. Main thread.
    virtual void SetInterfaceScale(float scale) = 0;
    // Closes every window. Call after the hub has quit, on the main thread.
    virtual void Close() = 0;
};

// What a process with a display keeps while it runs, master and slave alike: its alerts are
// modal dialogs, and its application is serviced by the interface's loop. Made first thing,
// so that the alerts of the start-up (before the master's windows exist, or in a slave,
// which never has any) are dialogs too. The master's windows share it.
class AlertDialogs {
public:
    virtual ~AlertDialogs() = default;
};

// Makes the dialogs of `application`'s process, or returns null when the process has no
// display: its alerts then stay lines on standard error that take the default button.
using AlertDialogsFactory = std::unique_ptr<AlertDialogs> (*)(BApplication* application, int& argc,
                                                              char** argv);

// Makes the interface of the master `application`, which the Qt loop services from then
// on. argc and argv must outlive the interface. The build with windows hands one to
// RunInstance; without it the master runs headless.
using MasterInterfaceFactory = std::unique_ptr<MasterInterface> (*)(BApplication* application,
                                                                    int& argc, char** argv);
