// The plugin editor's window as the editor mode (app/EditorMode) sees it: one 303's main
// panel (knobs, LFOs, oscillator, play mode, pattern and drum rows, song, transport) in a
// window of its own with the Edit menu, built from the rack's own panel. A build with the
// interface provides it (EditorWindows); the editor mode needs one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class HubRecords;
class HubWindows;
class MainLoop;
class ValueNameTable;

struct EditorServices {
    std::string appDirectory; // the installed background picture
    float interfaceScale = 1.0f;
    std::string title = "Brume62 303";
    // Main thread: the user closed the window, which is hidden now; the editor runs on.
    std::function<void()> closed;
    // Main thread: after each Show(), once the window is on screen and drawn.
    std::function<void()> drawn;
};

class EditorInterface {
public:
    virtual ~EditorInterface() = default;

    // The hub's view of the window; drops what the hub sends until Build().
    virtual HubWindows& Windows() = 0;
    // The loop of the main thread, which services the window.
    virtual MainLoop& Loop() = 0;
    // Main thread, before the loop runs: the window with its panel and menu, hidden. False
    // when it could not be made.
    virtual bool Build(HubRecords* hub, const ValueNameTable& drumInstruments,
                       const EditorServices& services) = 0;
    // Main thread, once the hub runs: the window starts working (still hidden) and its
    // controls send to the hub.
    virtual void Start() = 0;
    // Any thread.
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void SetTitle(const std::string& title) = 0;
    // Any thread: puts the window into the host's X11 window `parent`, at its top left, and
    // shows it there; `embedded` then gets the window's own X11 window and its size in
    // pixels, on the main thread (a window of 0 when it cannot be done).
    virtual void
    Embed(uint64_t parent,
          std::function<void(uint64_t window, uint32_t width, uint32_t height)> embedded) = 0;
    // Main thread, after the hub has quit: the window goes.
    virtual void Close() = 0;
};

// Makes the editor's interface; argc and argv must outlive it.
using EditorInterfaceFactory = std::unique_ptr<EditorInterface> (*)(int& argc, char** argv);
