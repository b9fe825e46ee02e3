// The plugin's UI in the host's process: it draws nothing and loads no GUI library. "Show"
// starts the editor, `brume62 --editor`, as a child process (EditorProcess) and relays
// between it and the host: the control values the host shows the UI go to the editor, and
// the editor's go to the host's ports; the unit's patch messages go from its notify output
// to the editor, and the editor's go to its event input. The editor keeps running while its
// window is hidden and ends with the UI.
//
// An editor that dies is noticed when its socket closes: the host's log says so, idle()
// reports the window closed, and the next show starts a new editor, which asks the unit for
// its whole record.
//
// Threads: every call comes on the host's UI thread, as LV2 has it; nothing blocks it but
// the end of an editor that has to be waited for.
#pragma once

#include "plugin/EditorProcess.h"
#include "plugin/EditorWire.h"
#include "plugin/HostLog.h"
#include "plugin/PortEcho.h"
#include "plugin/UnitPorts.h"
#include "plugin/Uris.h"

#include <lv2/log/log.h>
#include <lv2/ui/ui.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class EditorUi {
public:
    struct Host {
        std::string bundlePath;
        LV2UI_Write_Function write = nullptr; // required
        LV2UI_Controller controller = nullptr;
        LV2_URID_Map* map = nullptr; // required
        LV2_Log_Log* log = nullptr;  // optional
        std::string title = "Brume62 303";
        // Called when the user closes the editor's window (hosts of external UIs want to
        // hear it at once); may be empty.
        std::function<void()> closed;
    };

    // Null, after a line in the host's log, without the host's URID map or write function.
    static std::unique_ptr<EditorUi> Create(const Host& host);
    ~EditorUi();
    EditorUi(const EditorUi&) = delete;
    EditorUi& operator=(const EditorUi&) = delete;

    void PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);
    // The show and idle interfaces' calls: 0, or 1 when the editor cannot be started
    // (Show) or its window is closed (Idle).
    int Show();
    int Hide();
    int Idle();
    // For a host that embeds the UI in a window of its own (an X11 UI): starts the editor
    // with its window in the host's X11 window `parent`, shown, and waits for it at most
    // `limit`. The editor's X11 window and its size, or 0 (after a line in the host's log).
    uint64_t Embed(uint64_t parent, uint32_t& width, uint32_t& height,
                   std::chrono::milliseconds limit);

private:
    explicit EditorUi(const Host& host);

    bool StartEditor();
    void SendToEditor(std::string frame);
    void Flush();
    void Receive();
    void Take(const EditorMessage& message);
    void EditorLost(bool expected);
    void Closed();
    // Whether a patch message from the unit is one the editor takes now.
    bool ForEditor(const LV2_Atom& atom) const;

    Host host_;
    HostLog log_;
    RecordingUris recording_;
    Uris uris_;
    EditorProcess process_;
    std::array<float, kPortCount> controls_{}; // the values the host last showed or was sent
    std::array<bool, kPortCount> known_{};
    PortEcho echo_;
    std::deque<std::string> outbox_; // frames the editor has not taken yet
    size_t outboxBytes_ = 0;
    bool shown_ = false;      // the host has the window shown
    bool closed_ = false;     // the window went away without a hide: idle() says so
    bool tellClosed_ = false; // the host's closed callback is due at the next idle()
    uint64_t embedded_ = 0;   // the editor's window in the host's, once it said so
    uint32_t embeddedWidth_ = 0;
    uint32_t embeddedHeight_ = 0;
};
