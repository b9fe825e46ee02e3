/*
 * Keeps the hub's record of 303 number 0 in step with a plugin that talks in frames. Frames come
 * in through Received, hub messages through MessageReceived, and both are handed to the hub's
 * thread, where the records are compared and changed. known_ is the record as the plugin is
 * believed to hold it: values from the plugin are stored there as they reach the hub, and Sync
 * sends only what the hub holds differently. That difference test is what keeps a change from
 * echoing back and forth. A Hello frame has to come first, since atoms cannot be read or written
 * without its URIDs.
 */
#include "app/EditorLink.h"

#include "hub/HubWindows.h"
#include "hub/MessHandler.h"
#include "rack/MessageCodes.h"
#include "rack/RecordFields.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A frame's bytes kept aligned for reading its atom in place.
std::shared_ptr<std::vector<uint64_t>> AlignedCopy(const void* bytes, size_t size) {
    // Rounds up to whole 8-byte words, so 13 bytes take 2 words. The shared pointer lets a posted
    // task hold the bytes without copying them again.
    auto copy = std::make_shared<std::vector<uint64_t>>((size + 7) / 8);
    std::memcpy(copy->data(), bytes, size);
    return copy;
}

// The parts of a unit's record that the editor edits and sends; bank A, the sync choice and
// the MIDI out channel (a port) it only shows.
constexpr uint32_t kEditedParts =
    kUnitSliders | kUnitSequence | kUnitDrumMap | kUnitSong | kUnitLiving;

} // namespace

EditorLink::EditorLink(Setup setup) : BLooper("editor link"), setup_(std::move(setup)) {}

// Frames and messages that arrive while hub_ is null are dropped, so this has to be called before
// the link can do anything.
void EditorLink::SetHub(MessHandler* hub, HubWindows* windows) {
    hub_ = hub;
    windows_ = windows;
}

void EditorLink::Received(const void* frame, size_t size) {
    if (hub_ == nullptr)
        return;
    auto bytes = AlignedCopy(frame, size);
    // The caller's frame may be gone when the task runs, hence the copy; capturing bytes keeps it
    // alive while Take reads an atom inside it. The task also holds this, so the link must outlive
    // the tasks it has posted.
    hub_->PostTask([this, bytes, size] {
        EditorMessage message;
        if (ReadEditorFrame(bytes->data(), size, message))
            Take(message);
    });
}

void EditorLink::MessageReceived(BMessage* message) {
    if (hub_ == nullptr)
        return;
    // The records are the hub's: the rest happens on its thread, after the edit that sent
    // this message.
    const uint32_t what = message->what;
    // The fields are read out now because the task runs later and must not depend on the message.
    // A mute of -1 stands for no mute value, and FromHub then sends none.
    const bool stepRecord = message->HasInt32(field::step);
    int32_t mute = -1;
    message->FindInt32(field::mute, &mute);
    hub_->PostTask([this, what, stepRecord, mute] { FromHub(what, stepRecord, mute); });
}

// Runs on the hub's thread. Transport and mute are no part of the record, so they are sent
// straight from the message; everything else is found by Sync, which runs after every message,
// including those the switch does not know.
void EditorLink::FromHub(uint32_t what, bool stepRecord, int32_t mute) {
    switch (what) {
    case msg::flon:
        SendControl(kPortTransport, kTransportPlay);
        ShowTransport(kTransportPlay);
        break;
    case msg::flof:
        SendControl(kPortTransport, kTransportStop);
        ShowTransport(kTransportStop);
        break;
    case msg::frec: {
        const int32_t transport = stepRecord ? kTransportStepRecord : kTransportRecord;
        SendControl(kPortTransport, float(transport));
        ShowTransport(transport);
        break;
    }
    case msg::mute:
        if (mute >= 0)
            SendControl(kPortMute, mute != 0 ? 1.0f : 0.0f);
        break;
    default:
        break;
    }
    Sync();
}

void EditorLink::Take(const EditorMessage& message) {
    switch (message.kind) {
    case EditorFrame::Hello: {
        relayed_ = std::make_unique<RelayedUris>(message.uris);
        // The URIDs come from the map the Hello brought, so relayed_ has to be set before uris_ is
        // built from it.
        uris_ = std::make_unique<Uris>(relayed_->Map());
        if (setup_.title && !message.title.empty())
            setup_.title(message.title);
        // The whole record, to start from what the plugin holds.
        SendPatch(uris_->patchGet, uris_->unitState, nullptr, 0, 0);
        return;
    }
    case EditorFrame::Control:
        TakeControl(message.port, message.value);
        return;
    case EditorFrame::Atom:
        // An atom that arrives before a Hello cannot be interpreted and is dropped.
        if (uris_ == nullptr || message.atom == nullptr)
            return;
        // Blank is the older type for the same object layout, so both are read alike.
        if (message.atom->type == uris_->atomObject || message.atom->type == uris_->atomBlank) {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(message.atom);
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            // The lookup fills only pointers that are null and leaves them null when a key is
            // absent, which is why both start as nullptr and are tested below. The 0 ends the
            // argument list.
            lv2_atom_object_get(object, uris_->patchProperty, &property, uris_->patchValue, &value,
                                0);
            if (object->body.otype != uris_->patchSet || property == nullptr ||
                property->type != uris_->atomURID || value == nullptr)
                return;
            const LV2_URID key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
            if (key == uris_->unitState && value->type == uris_->atomChunk) {
                TakeRecord(*value);
            } else if (key == uris_->playStep && value->type == uris_->atomInt) {
                // A playing step changes no record; it goes to the panel as a tick for row 0.
                BMessage tick(msg::tick);
                tick.AddInt32(field::which303, 0);
                tick.AddInt32(field::seqind, reinterpret_cast<const LV2_Atom_Int*>(value)->body);
                windows_->PostToPanel(tick);
            }
        }
        return;
    case EditorFrame::Show:
        if (setup_.show)
            setup_.show();
        return;
    case EditorFrame::Hide:
        if (setup_.hide)
            setup_.hide();
        return;
    case EditorFrame::Embed:
        if (setup_.embed)
            setup_.embed(message.window);
        return;
    case EditorFrame::Closed:
    case EditorFrame::Drawn:
    case EditorFrame::Embedded:
        return; // the editor's own
    }
}

// Takes one port value from the plugin. Transport and mute only change what the panel shows, while
// the other ports are stored in the hub's record as well.
void EditorLink::TakeControl(uint32_t port, float value) {
    if (port >= kPortCount || !std::isfinite(value))
        return;
    if (port == kPortTransport) {
        ShowTransport(int32_t(std::lround(value)));
        return;
    }
    if (port == kPortMute) {
        BMessage disp(msg::disp);
        disp.AddInt32(field::which303, 0);
        disp.AddInt32(field::mute, value != 0.0f ? 1 : 0);
        windows_->PostToPanel(disp);
        return;
    }
    UnitRecord record = HubRecord();
    if (!StorePortValue(record, port, value))
        return;
    // The comparison has to come before known_ takes the value, or no difference would be left to
    // find. Say both sides hold 0.2 and 0.5 arrives: the part differs and is written to the hub,
    // then known_ also holds 0.5, so the next Sync sends nothing back.
    const uint32_t parts = DifferingUnitParts(record, known_);
    StorePortValue(known_, port, value);
    if (parts == 0)
        return;
    WriteHub(record, parts);
    ShowParts(record, parts);
}

void EditorLink::TakeRecord(const LV2_Atom& value) {
    // Decoding works on a copy, so a form that cannot be decoded leaves the hub, known_ and the
    // panel as they were.
    UnitRecord record = HubRecord();
    if (!DecodeUnitRecord(LV2_ATOM_BODY_CONST(&value), value.size, record))
        return;
    // The first record is shown whole: the panel has shown nothing yet.
    const uint32_t parts = haveRecord_ ? DifferingUnitParts(record, known_) : kAllUnitParts;
    // Set before the hub is written, so a later Sync sees the plugin's values as already known and
    // does not return them.
    known_ = record;
    haveRecord_ = true;
    WriteHub(record, parts);
    ShowParts(record, parts);
}

// Sends the plugin what the hub changed since the two last agreed, first as port values and then,
// for what ports cannot express, as one patch message.
void EditorLink::Sync() {
    const UnitRecord now = HubRecord();
    // Ports first: the host keeps their values, and the parts sent after them agree.
    UnitRecord ported = known_;
    // The comparison uses the unchanged known_ while new values collect in ported, so storing one
    // port cannot affect the test of a later one. A port without a finite value in the record, or
    // with an equal one, is skipped.
    for (uint32_t port = kPortTransport; port < kPortCount; ++port) {
        const float value = RecordPortValue(now, port);
        if (std::isfinite(value) && value != RecordPortValue(known_, port)) {
            SendControl(port, value);
            StorePortValue(ported, port, value);
        }
    }
    known_ = ported;
    // Until the plugin's record has come, an edit of the parts would overwrite it.
    if (!haveRecord_ || uris_ == nullptr)
        return;
    // known_ already has the port values, so a part that changed only through ports no longer
    // differs and is not sent twice. The mask leaves out the parts the editor only shows.
    const uint32_t parts = DifferingUnitParts(now, known_) & kEditedParts;
    if (parts == 0)
        return;
    std::vector<uint8_t> form(kUnitFormCapacity);
    const size_t size = EncodeUnitParts(now, parts, form.data(), form.size());
    SendPatch(uris_->patchSet, uris_->unitState, form.data(), uint32_t(size), uris_->atomChunk);
    // Marks just the sent parts as known; without this each later Sync would send them again.
    CopyUnitParts(now, parts, known_);
}

// Starts from known_ so that the fields not filled in here, such as those of bank A, compare as
// equal and never look like an edit.
UnitRecord EditorLink::HubRecord() const {
    UnitRecord record = known_;
    const RackState& state = hub_->State();
    const RackBank& running = state.banks[0];
    record.sliders = running.sliders[0];
    record.sequence = running.sequences[0];
    record.drumMap = running.drumMaps[0];
    record.extension = {running.sequenceExtensions[0], running.drumMapExtensions[0]};
    const RackSong& song = running.songs[0];
    // The record has room for kUnitSongSteps steps; of a longer song only the first ones are
    // taken.
    record.songSteps = std::min(song.Count(), kUnitSongSteps);
    std::copy_n(song.steps.begin(), record.songSteps, record.song.begin());
    record.transmitChannel = uint8_t(state.configs[0].channels[0].transmit);
    return record;
}

// Records the plugin changed go into the hub's own, as the hub keeps a 303's report: not an
// edit of the user's, so Undo leaves them alone.
void EditorLink::WriteHub(const UnitRecord& record, uint32_t parts) {
    RackState& state = hub_->MutableState();
    RackBank& running = state.banks[0];
    if (parts & kUnitSliders)
        running.sliders[0] = record.sliders;
    if (parts & kUnitSequence)
        running.sequences[0] = record.sequence;
    if (parts & kUnitDrumMap)
        running.drumMaps[0] = record.drumMap;
    // The extensions of the running pattern and of every stored slot travel as one part, so one
    // change writes them all.
    if (parts & kUnitLiving) {
        running.sequenceExtensions[0] = record.extension.sequence;
        running.drumMapExtensions[0] = record.extension.drums;
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
            state.banks[1].sequenceExtensions[slot] = record.bankExtensions[slot].sequence;
            state.banks[1].drumMapExtensions[slot] = record.bankExtensions[slot].drums;
        }
    }
    // Only the first songSteps entries count; with 0 the vector is empty and the song is cleared.
    if (parts & kUnitSong)
        running.songs[0].SetSteps(
            std::vector<SongStep>(record.song.begin(), record.song.begin() + record.songSteps));
    if (parts & kUnitBank)
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
            state.banks[1].sliders[slot] = record.bankSliders[slot];
            state.banks[1].sequences[slot] = record.bankSequences[slot];
            state.banks[1].drumMaps[slot] = record.bankDrumMaps[slot];
        }
    if (parts & kUnitTransmit)
        state.configs[0].channels[0].transmit = record.transmitChannel;
}

// Puts the changed parts into one message for row 0 of the panel. A change in the stored bank
// alone sends nothing.
void EditorLink::ShowParts(const UnitRecord& record, uint32_t parts) {
    if ((parts & (kEditedParts | kUnitTransmit)) == 0)
        return;
    BMessage disp(msg::disp);
    disp.AddInt32(field::which303, 0);
    if (parts & kUnitSliders)
        AddRecord(disp, field::sliderData, record.sliders);
    // The panel takes a pattern's probabilities and ratchets only beside the pattern itself.
    if (parts & (kUnitSequence | kUnitLiving)) {
        AddRecord(disp, field::sequenceData, record.sequence);
        AddRecord(disp, field::sequenceExtension, record.extension.sequence);
    }
    if (parts & (kUnitDrumMap | kUnitLiving)) {
        AddRecord(disp, field::drummapData, record.drumMap);
        AddRecord(disp, field::drummapExtension, record.extension.drums);
    }
    if (parts & kUnitSong) {
        // An empty song is announced by its own field, so the panel can tell it from a message
        // that says nothing about the song.
        if (record.songSteps > 0) {
            disp.AddData(field::songData, B_RAW_TYPE, record.song.data(),
                         ssize_t(record.songSteps) * ssize_t(sizeof(SongStep)));
            SongInfo info{};
            info.stepCount = record.songSteps;
            AddRecord(disp, field::songInfo, info);
        } else {
            disp.AddInt32(field::noSongData, 0);
        }
    }
    // Read from the hub, not from the record, so WriteHub has to have run first, as it does in
    // both callers.
    if (parts & kUnitTransmit)
        AddRecord(disp, field::configData, hub_->State().configs[0]);
    windows_->PostToPanel(disp);
}

void EditorLink::ShowTransport(int32_t transport) {
    // As a 303's instance reports it to its row.
    BMessage disp(msg::disp);
    disp.AddInt32(field::which303, 0);
    const bool playing = transport == kTransportPlay;
    const bool recording = transport == kTransportRecord || transport == kTransportStepRecord;
    // The label is the opposite of a stopped or running state: step recording gives "Rec" with
    // "Stop", and any value that is neither play nor record gives "Stop" with "Start".
    disp.AddString(field::status, recording ? "Rec" : playing ? "Play" : "Stop");
    disp.AddString(field::label, playing || recording ? "Stop" : "Start");
    windows_->PostToPanel(disp);
}

void EditorLink::SendControl(uint32_t port, float value) {
    if (setup_.send)
        setup_.send(ControlFrame(port, value));
}

// Builds a patch object with the property and, when body is not null, its value. A get passes no
// body; a set passes the encoded parts and their type. Nothing is sent before a Hello or without a
// send function.
void EditorLink::SendPatch(uint32_t kind, LV2_URID property, const void* body, uint32_t size,
                           LV2_URID type) {
    if (uris_ == nullptr || !setup_.send)
        return;
    // Whole 8-byte words keep the atoms aligned. The object, its keys and the atom headers take 56
    // bytes beside the body: for a body of 100 bytes the buffer has 44 words, or 352 bytes, and 56
    // + 104 = 160 are used.
    std::vector<uint64_t> buffer((size + 256) / 8);
    LV2_Atom_Forge forge;
    // The forge uses the map from the Hello, so the types it writes have the same numbers as those
    // in uris_.
    lv2_atom_forge_init(&forge, &relayed_->Map());
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(buffer.data()), buffer.size() * 8);
    LV2_Atom_Forge_Frame object;
    const LV2_Atom_Forge_Ref ref = lv2_atom_forge_object(&forge, &object, 0, kind);
    lv2_atom_forge_key(&forge, uris_->patchProperty);
    lv2_atom_forge_urid(&forge, property);
    if (body != nullptr) {
        lv2_atom_forge_key(&forge, uris_->patchValue);
        // This writes only the header with size and type; the body has to follow at once, and the
        // write after it pads it to 8 bytes.
        lv2_atom_forge_atom(&forge, size, type);
        lv2_atom_forge_write(&forge, body, size);
    }
    // Closes the object, which has grown with each write, before it is looked up by its reference
    // and framed.
    lv2_atom_forge_pop(&forge, &object);
    const auto* atom = lv2_atom_forge_deref(&forge, ref);
    setup_.send(AtomFrame(kPortEvents, *atom));
}
