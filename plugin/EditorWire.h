// What the plugin's UI in the host and the editor process say to each other: frames on a
// socket pair of the SOCK_SEQPACKET kind, one message a frame, which keeps each frame whole.
// A frame is a 32-bit kind and what that kind carries. The UI only relays: control values
// go to and come from the host's ports, atoms (patch:Set and patch:Get of the unit's record)
// go to the plugin's event input and come from its notify output, in the host's URIDs, which
// the editor learns in the first frame.
//
// Threads: none of its own; the functions are plain encoding and decoding.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class EditorFrame : uint32_t {
    Hello = 1, // UI → editor, first: the host's URIDs of the plugin's URIs, the window's title
    Control,   // both ways: a control port and its value
    Atom,      // both ways: a port and an atom for it or from it
    Show,      // UI → editor: show the window and bring it to the front
    Hide,      // UI → editor
    Closed,    // editor → UI: the user closed the window (it is hidden, the editor runs on)
    Drawn,     // editor → UI: the window is on screen and drawn
    Embed,     // UI → editor: put the window into the host's X11 window `window`, shown
    Embedded,  // editor → UI: the window is in it: its X11 window and size in pixels
};

// No frame is longer: the unit's whole record with room to spare.
constexpr size_t kMaxEditorFrame = 64 * 1024;

// What a frame holds, as read by ReadEditorFrame. `atom` points into the frame's bytes.
struct EditorMessage {
    EditorFrame kind = EditorFrame::Hello;
    uint32_t port = 0;
    float value = 0.0f;
    const LV2_Atom* atom = nullptr;
    uint64_t window = 0; // Embed, Embedded
    uint32_t width = 0;  // Embedded
    uint32_t height = 0;
    std::vector<std::pair<LV2_URID, std::string>> uris; // Hello
    std::string title;                                  // Hello
};

std::string HelloFrame(const std::vector<std::pair<LV2_URID, std::string>>& uris,
                       const std::string& title);
std::string ControlFrame(uint32_t port, float value);
// The atom's header and body.
std::string AtomFrame(uint32_t port, const LV2_Atom& atom);
// Show, Hide, Closed and Drawn.
std::string SignalFrame(EditorFrame kind);
std::string EmbedFrame(uint64_t parent);
std::string EmbeddedFrame(uint64_t window, uint32_t width, uint32_t height);

// Reads a frame; false for one that is cut, too long, of an unknown kind or whose atom does
// not fit it. `bytes` must be 8-byte aligned (atoms are read in place).
bool ReadEditorFrame(const void* bytes, size_t size, EditorMessage& message);

// A map over the URIDs a Hello carries: the editor forges and reads atoms with the host's
// numbers. URIs it was not told of map to 0.
class RelayedUris {
public:
    explicit RelayedUris(std::vector<std::pair<LV2_URID, std::string>> uris);
    RelayedUris(const RelayedUris&) = delete;
    RelayedUris& operator=(const RelayedUris&) = delete;

    LV2_URID_Map& Map() { return map_; }

private:
    static LV2_URID MapUri(LV2_URID_Map_Handle handle, const char* uri);

    std::vector<std::pair<LV2_URID, std::string>> uris_;
    LV2_URID_Map map_{this, MapUri};
};

// A map that passes each URI on to the host's map and keeps the pairs: the UI learns the
// URIDs of the plugin's URIs for its Hello by mapping them through it.
class RecordingUris {
public:
    explicit RecordingUris(LV2_URID_Map& host) : host_(host) {}
    RecordingUris(const RecordingUris&) = delete;
    RecordingUris& operator=(const RecordingUris&) = delete;

    LV2_URID_Map& Map() { return map_; }
    const std::vector<std::pair<LV2_URID, std::string>>& Pairs() const { return pairs_; }

private:
    static LV2_URID MapUri(LV2_URID_Map_Handle handle, const char* uri);

    LV2_URID_Map& host_;
    std::vector<std::pair<LV2_URID, std::string>> pairs_;
    LV2_URID_Map map_{this, MapUri};
};
