// What the host's control ports and MIDI do to the unit.
#include "plugin/Unit.h"

#include "engine/RecordApply.h"

#include <lv2/atom/util.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A number in any of the atom types a host may state it in.
bool Number(const LV2_Atom* atom, const Uris& uris, double& value) {
    // lv2_atom_object_get leaves the pointer of a property the object lacks as it was, here null;
    // returning false keeps that field's bit out of `has`.
    if (atom == nullptr)
        return false;
    if (atom->type == uris.atomFloat)
        value = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    else if (atom->type == uris.atomDouble)
        value = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    else if (atom->type == uris.atomInt)
        value = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    else if (atom->type == uris.atomLong)
        value = double(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    else
        return false;
    return true;
}

} // namespace

// Changes are queued rather than applied, so RenderBlock meets them in order with the cycle's MIDI
// and positions. They carry the cycle's first frame, and `seen_` takes the value at once, so a
// port held still queues nothing in later cycles. A NaN or infinite value is skipped and leaves
// `seen_` alone.
void Unit::ReadControls(uint64_t at) {
    for (uint32_t port = kPortTransport; port < kPortCount; ++port) {
        const float* value = ports_[port];
        if (value == nullptr || !std::isfinite(*value) || *value == seen_[port])
            continue;
        seen_[port] = *value;
        HostEvent event;
        event.frame = at;
        event.kind = HostEvent::Kind::Control;
        event.port = port;
        event.value = *value;
        pending_.Push(event);
    }
}

// Run walks the same sequence twice with ReadControls in between; each pass skips what belongs to
// the other.
void Unit::ReadEvents(uint64_t at, EventPass pass) {
    const auto* port = static_cast<const uint8_t*>(static_cast<const void*>(ports_[kPortEvents]));
    if (port == nullptr)
        return;
    // A host may hand the sequence over at an address that is not 8-byte aligned (jalv does):
    // each event is read through a copy in a store that is. Events larger than anything the
    // unit takes are passed over.
    LV2_Atom header;
    std::memcpy(&header, port, sizeof header);
    if (header.type != uris_.atomSequence || header.size < sizeof(LV2_Atom_Sequence_Body))
        return;
    // The size in the header counts the bytes after the 8-byte atom header. An empty sequence has
    // size 8, its body header alone, so `p` starts at `end` and the loop does not run.
    const uint8_t* end = port + sizeof(LV2_Atom) + header.size;
    for (const uint8_t* p = port + sizeof(LV2_Atom_Sequence);
         end - p >= ptrdiff_t(sizeof(LV2_Atom_Event));) {
        LV2_Atom_Event head;
        std::memcpy(&head, p, sizeof head);
        // An event is a 16-byte header (8 of time, 8 of atom) and its body: a three-byte MIDI
        // message makes 19 bytes, and the next event starts 24 bytes on, at the next multiple of
        // 8.
        const size_t total = sizeof(LV2_Atom_Event) + size_t(head.body.size);
        // A size that runs past the sequence ends the walk, since no later event could be located
        // from it.
        if (total > size_t(end - p))
            break;
        // The pass an event belongs to is told from its header and its object's type.
        LV2_Atom_Object_Body object{};
        if (head.body.size >= sizeof object)
            std::memcpy(&object, p + sizeof head, sizeof object);
        const bool opening =
            head.time.frames <= 0 &&
            (head.body.type == uris_.atomObject || head.body.type == uris_.atomBlank) &&
            head.body.size >= sizeof object && object.otype == uris_.timePosition;
        // The equality gives an event to exactly one of the two passes: a position at frame 0 is
        // read in the first, while one at frame 64, or a note at frame 0, waits for the second.
        if (opening == (pass == EventPass::OpeningPositions) && total <= sizeof eventCopy_) {
            std::memcpy(eventCopy_.data(), p, total);
            ReadEvent(*reinterpret_cast<const LV2_Atom_Event*>(eventCopy_.data()), at);
        }
        // Padding may carry `p` beyond `end` after the last event; the loop's signed difference
        // then turns negative and stops it.
        p += lv2_atom_pad_size(uint32_t(total));
    }
}

void Unit::ReadEvent(const LV2_Atom_Event& ev, uint64_t at) {
    HostEvent event;
    // Event times count from the start of the cycle: offset 100 in a cycle starting at 4800
    // becomes frame 4900. A negative offset counts as 0.
    event.frame = at + uint64_t(std::max<int64_t>(ev.time.frames, 0));
    if (ev.body.type == uris_.midiEvent) {
        if (ev.body.size == 0 || ev.body.size > 3)
            return; // no system exclusive; running status is not used in atoms
        event.kind = HostEvent::Kind::Midi;
        // A message of one or two bytes leaves the remaining bytes at zero, as HostEvent
        // initialises them.
        std::memcpy(event.midi, LV2_ATOM_BODY_CONST(&ev.body), ev.body.size);
        pending_.Push(event);
        return;
    }
    if ((ev.body.type != uris_.atomObject && ev.body.type != uris_.atomBlank) ||
        ev.body.size < sizeof(LV2_Atom_Object_Body))
        return;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&ev.body);
    // Patch messages bypass `pending_`: they are handed on while the cycle is being read, before
    // its blocks are rendered.
    if (object->body.otype == uris_.patchSet || object->body.otype == uris_.patchGet) {
        ReadPatch(object);
        return;
    }
    if (object->body.otype != uris_.timePosition)
        return;
    const LV2_Atom *frame = nullptr, *speed = nullptr, *bar = nullptr, *barBeat = nullptr,
                   *beatsPerBar = nullptr, *beatUnit = nullptr, *tempo = nullptr;
    lv2_atom_object_get(object, uris_.timeFrame, &frame, uris_.timeSpeed, &speed, uris_.timeBar,
                        &bar, uris_.timeBarBeat, &barBeat, uris_.timeBeatsPerBar, &beatsPerBar,
                        uris_.timeBeatUnit, &beatUnit, uris_.timeBeatsPerMinute, &tempo, 0);
    HostPosition& p = event.position;
    auto take = [&](const LV2_Atom* atom, double& value, HostPosition::Field field) {
        if (Number(atom, uris_, value))
            p.has |= field;
    };
    take(frame, p.frame, HostPosition::kFrame);
    take(speed, p.speed, HostPosition::kSpeed);
    take(bar, p.bar, HostPosition::kBar);
    take(barBeat, p.barBeat, HostPosition::kBarBeat);
    take(beatsPerBar, p.beatsPerBar, HostPosition::kBeatsPerBar);
    take(beatUnit, p.beatUnit, HostPosition::kBeatUnit);
    take(tempo, p.tempo, HostPosition::kTempo);
    // A change from stopped to rolling marks the frame where Run's loop calls AlignBlocks, which
    // clears the mark. Until then a second roll does not move it. A position that states no speed
    // leaves `hostRolling_` as it was.
    if ((p.has & HostPosition::kSpeed) != 0 && std::isfinite(p.speed)) {
        const bool rolls = p.speed != 0.0;
        if (rolls && !hostRolling_ && alignAt_ == kNoAlign)
            alignAt_ = event.frame;
        hostRolling_ = rolls;
    }
    event.kind = HostEvent::Kind::Position;
    pending_.Push(event);
}

void Unit::ApplyControl(uint32_t port, float value, uint64_t outFrame) {
    if (const Parameter* knob = KnobOfPort(port)) {
        // Here the knob was moved by the host, so its controller may go out as MIDI.
        ApplyKnob(knob->code, value, outFrame, true);
        FollowPortInEditor(port);
        return;
    }
    const UnitControl* control = FindUnitControl(port);
    if (control == nullptr)
        return;
    const int32_t choice = ControlChoice(*control, value);
    switch (port) {
    case kPortTransport:
        ApplyTransport(choice, outFrame);
        break;
    case kPortMute:
        synth_->SetMute(choice != 0);
        break;
    case kPortSync:
        // The new choice has to be in the record first: UpdateTimeline reads it to decide whether
        // the engine follows the host.
        live_.sync = UnitRecord::UnitSync(choice);
        UpdateTimeline();
        Changed();
        break;
    case kPortOscillator:
        live_.sliders.waveform = choice;
        synth_->SetOscillator(choice);
        Changed();
        break;
    case kPortPlayMode:
        live_.sequence.playMode = int16_t(choice);
        synth_->SetPlayMode(int16_t(choice));
        Changed();
        break;
    case kPortPattern:
        // A slot of bank A becomes the running pattern and drum map.
        if (choice >= 0 && choice < kSlotCount) {
            LoadRecords records;
            // Both calls copy the slot into the running record and point `records` at the copies,
            // so the load to the engine comes after them. The sliders are not taken from the slot.
            TakeBankSequence(choice, records);
            TakeBankDrumMap(choice, records);
            ApplyLoad(*synth_, records);
            Changed();
        }
        break;
    case kPortTransmitChannel:
        live_.transmitChannel = uint8_t(choice);
        synth_->SetMidiChannel(uint8_t(choice));
        Changed();
        break;
    default: // the filter and the effect have one choice each; the rack slot is read on load
        break;
    }
    FollowPortInEditor(port);
}

// Both the knob ports and incoming controllers end here. The value is clamped before it is stored,
// so the record and the engine get the same number.
void Unit::ApplyKnob(uint32_t code, float value, uint64_t outFrame, bool sendController) {
    const Parameter* knob = FindParameter(code);
    if (knob == nullptr || !std::isfinite(value))
        return;
    // A host keeps its controls in their ranges; a controller or a careless host may not.
    value = std::clamp(value, knob->minimum, knob->maximum);
    // The tempo is kept with the pattern and the other knobs with the sliders. The bend is passed
    // to the engine without being stored, so it does not mark the record as changed.
    if (code == msg::temp) {
        if (!(value > 0.0f))
            return;
        live_.sequence.tempo = value;
    } else if (code != msg::bend) {
        StoreParameter(live_.sliders, code, value);
    }
    synth_->SetParameter(code, double(value));
    if (code != msg::bend)
        Changed();
    // A 303 with a transmit channel sends its knobs out as the rack's MIDI out does.
    const int entry = OutgoingEntry(code);
    // Transmit channel 0 means no MIDI out. Channels count from 1 in the record and from 0 in the
    // status byte, so channel 10 sends 0xB9.
    if (!sendController || live_.transmitChannel == 0 || entry < 0)
        return;
    const uint8_t controller = config_.outgoing[entry];
    const auto x = OutgoingControllerValue(code, value);
    if (controller <= 127 && x)
        SendMidi(outFrame, uint8_t(0xB0 | (live_.transmitChannel - 1)), controller, *x);
}

// `transport_` still holds the old choice while the switch runs, and repeating the current choice
// does nothing, so a playing pattern is not restarted.
void Unit::ApplyTransport(int32_t choice, uint64_t outFrame) {
    if (choice == transport_)
        return;
    const bool wasPlaying = transport_ == kTransportPlay;
    switch (choice) {
    case kTransportStop: {
        const bool wasRecording = recording_;
        if (recording_)
            synth_->EndTake(); // the take comes back and becomes the pattern
        recording_ = false;
        synth_->Stop();
        stepRecorder_.Stopped();
        // HandleEngineEvent releases a sent note when the next one arrives. After a stop none
        // follows, so the last note's release is sent here or it would hang on the receiver.
        const int16_t last = synth_->State().lastNote.load(std::memory_order_relaxed);
        if (wasPlaying && !wasRecording && live_.transmitChannel != 0 && last >= 0)
            SendMidi(outFrame, uint8_t(0x80 | (live_.transmitChannel - 1)), uint8_t(last), 127);
        break;
    }
    case kTransportPlay:
        synth_->Start(0);
        if (recording_)
            synth_->EndTake(); // the player plays on with the take
        recording_ = false;
        stepRecorder_.Stopped();
        break;
    case kTransportRecord:
        synth_->Stop();
        stepRecorder_.Stopped();
        synth_->StartRecord();
        recording_ = true;
        break;
    case kTransportStepRecord:
        synth_->Stop();
        recording_ = false;
        // The end is passed as one past the pattern's last step: a pattern from 0 to 15 gives 0
        // and 16.
        stepRecorder_.Begin(live_.sequence.start, live_.sequence.end + 1);
        break;
    default:
        return;
    }
    // This must precede UpdateTimeline, which tells the timeline whether play is wanted and may
    // stop or start the engine according to the new choice.
    transport_ = choice;
    UpdateTimeline();
}

// The channel bits are masked off, so the unit answers on all 16 channels: 0x90 and 0x93 play
// alike.
void Unit::ApplyMidi(const uint8_t* midi) {
    const uint8_t status = midi[0] & 0xF0;
    const uint8_t data1 = midi[1] & 0x7F;
    const uint8_t data2 = midi[2] & 0x7F;
    switch (status) {
    case 0x90:
    case 0xA0: { // a key pressure plays as a key pressed while another is held
        // In MIDI a note-on with velocity 0 is a release. The test leaves out key pressure, which
        // goes on as a press even at 0.
        if (status == 0x90 && data2 == 0) {
            stepRecorder_.KeyReleased(data1);
            synth_->NoteOff(int8_t(data1), 0);
            break;
        }
        synth_->NoteOn(int8_t(data1), int8_t(data2));
        // The voice sounds whether or not a step is written. When one is, the record and the
        // engine's pattern are both given it, so they stay the same.
        if (const auto written = stepRecorder_.KeyPressed(data1, int8_t(data2), status == 0xA0)) {
            live_.sequence.notes[written->step] = written->note;
            live_.sequence.velocities[written->step] = written->velocity;
            synth_->SetStep(written->step, written->note, written->velocity);
            Changed();
        }
        break;
    }
    case 0x80:
        stepRecorder_.KeyReleased(data1);
        synth_->NoteOff(int8_t(data1), int8_t(data2));
        break;
    case 0xB0: {
        // The rack's default MIDI configuration: each knob answers its own controller.
        const int32_t code = config_.controllerMap[data1];
        // The controller is not sent out again, which would echo it to its sender; the frame of 0
        // is therefore unused.
        if (code > 0)
            ApplyKnob(uint32_t(code), IncomingParamValue(uint32_t(code), data2), 0, false);
        break;
    }
    case 0xE0:
        // Only the wheel's upper seven bits count: the centre, 64, gives 0, the lowest, 0, about
        // -0.504 and the highest, 127, about 0.496.
        synth_->SetParameter(msg::bend, (double(data2) - 64.0) / 127.0);
        break;
    default:
        break;
    }
}
