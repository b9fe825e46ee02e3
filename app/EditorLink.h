// The editor process's link between its hub and the plugin. The editor runs the rack's own hub
// (MessHandler) for its one 303, so its windows edit, undo and redo as in the rack; the link
// stands where the 303's instance would be. Every message the hub sends that 303 makes the
// link compare the hub's records with what the plugin holds and send the difference: the
// values of control ports (knobs, oscillator, play mode, MIDI out channel, transport, mute)
// as port values, the other parts of the record (pattern, drum map, song) as a patch:Set of
// the unit's record in its binary form. What the plugin sends (its whole record when asked,
// the parts it changed itself, the host's port values, the play step) goes into the hub's
// records without becoming an edit, and to the panel.
//
// Threads: the link is a looper of its own that only passes the hub's messages back to the
// hub's thread; everything that reads or writes records runs there, as tasks of the hub, in
// order with the edits. Frames from the UI come on the socket's reader thread (Received).
#pragma once

#include "kit/app/Looper.h"
#include "plugin/EditorWire.h"
#include "plugin/UnitPorts.h"
#include "plugin/UnitRecord.h"
#include "plugin/Uris.h"

#include <functional>
#include <memory>
#include <string>

class HubWindows;
class MessHandler;

class EditorLink : public BLooper {
public:
    struct Setup {
        std::function<void(std::string frame)> send; // to the UI; any thread
        std::function<void(const std::string& title)> title;
        std::function<void()> show;
        std::function<void()> hide;
        std::function<void(uint64_t parent)> embed;
    };

    explicit EditorLink(Setup setup);

    // Before the hub runs.
    void SetHub(MessHandler* hub, HubWindows* windows);
    // The socket's reader thread: a frame from the UI.
    void Received(const void* frame, size_t size);

    // What the hub sends the 303.
    void MessageReceived(BMessage* message) override;

private:
    // Hub's thread.
    void Take(const EditorMessage& message);
    void TakeControl(uint32_t port, float value);
    void TakeRecord(const LV2_Atom& value);
    void FromHub(uint32_t what, bool stepRecord, int32_t mute);
    void Sync();
    // The hub's running records of 303 0 as a unit's record; bank A, the sync choice (which
    // the hub does not hold for a plugin) as the plugin last said.
    UnitRecord HubRecord() const;
    void WriteHub(const UnitRecord& record, uint32_t parts);
    void ShowParts(const UnitRecord& record, uint32_t parts);
    void ShowTransport(int32_t transport);
    void SendControl(uint32_t port, float value);
    void SendPatch(uint32_t kind, LV2_URID property, const void* body, uint32_t size,
                   LV2_URID type);

    Setup setup_;
    MessHandler* hub_ = nullptr;
    HubWindows* windows_ = nullptr;
    // Hub's thread from the Hello on.
    std::unique_ptr<RelayedUris> relayed_;
    std::unique_ptr<Uris> uris_;
    UnitRecord known_ = UnitRecord::Fresh();
    bool haveRecord_ = false; // the plugin's whole record has come
};
