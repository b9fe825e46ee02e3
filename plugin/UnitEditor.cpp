// The unit and its editor. The editor (a process of its own, reached through the host and the
// plugin's UI) sends the parts of the record it changed as a patch:Set of the unit's record
// in the state's binary form, and asks for the whole record with a patch:Get. The unit sends
// it back every part that changed otherwise (a restore, a rack file, MIDI recording, the
// random play modes, a song step), and the step it plays for the pattern editor's cursor.
// Knobs and the other controls that are ports travel as port values through the host, which
// shows them to the editor itself.
//
// Threads: the audio thread, like the rest of Run; nothing here allocates.
#include "plugin/Unit.h"

#include "engine/RecordApply.h"

#include <lv2/atom/util.h>

bool Unit::ReadEditorPatch(uint32_t kind, const LV2_Atom* property, const LV2_Atom* value) {
    const bool ours = property != nullptr && property->type == uris_.atomURID &&
                      reinterpret_cast<const LV2_Atom_URID*>(property)->body == uris_.unitState;
    if (kind == uris_.patchGet) {
        // A Get of every parameter asks for the record too; the caller goes on to the rest.
        if (property == nullptr || ours)
            editorParts_ = kAllUnitParts;
        return ours;
    }
    if (!ours)
        return false;
    if (value != nullptr && value->type == uris_.atomChunk)
        TakeEditorParts(LV2_ATOM_BODY_CONST(value), value->size);
    return true;
}

void Unit::TakeEditorParts(const void* form, uint32_t size) {
    incoming_ = live_;
    if (!DecodeUnitRecord(form, size, incoming_))
        return;
    const uint32_t parts = DifferingUnitParts(incoming_, live_);
    if (parts == 0)
        return;
    CopyUnitParts(incoming_, parts, live_);
    // The editor holds these parts as they are now.
    CopyUnitParts(live_, parts, shown_);
    LoadRecords records;
    if (parts & kUnitSequence)
        records.sequence = &live_.sequence;
    if (parts & kUnitDrumMap)
        records.drumMap = &live_.drumMap;
    if (parts & kUnitLiving) {
        records.sequenceExtension = &live_.extension.sequence;
        records.drumMapExtension = &live_.extension.drums;
    }
    if (parts & kUnitSliders)
        records.sliders = &live_.sliders;
    ApplyLoad(*synth_, records);
    if (parts & kUnitSong)
        PostSong();
    if (parts & kUnitTransmit)
        synth_->SetMidiChannel(live_.transmitChannel);
    if (parts & kUnitSync)
        UpdateTimeline();
    Changed();
}

void Unit::FollowPortInEditor(uint32_t port) {
    // The host shows the editor each port's value itself.
    if (const Parameter* knob = KnobOfPort(port)) {
        if (knob->code == msg::temp)
            shown_.sequence.tempo = live_.sequence.tempo;
        else
            StoreParameter(shown_.sliders, knob->code, ParameterValue(live_.sliders, knob->code));
        return;
    }
    switch (port) {
    case kPortOscillator:
        shown_.sliders.waveform = live_.sliders.waveform;
        break;
    case kPortPlayMode:
        shown_.sequence.playMode = live_.sequence.playMode;
        break;
    case kPortSync:
        shown_.sync = live_.sync;
        break;
    case kPortTransmitChannel:
        shown_.transmitChannel = live_.transmitChannel;
        break;
    default: // the pattern control loads records the editor is told of as parts
        break;
    }
}

void Unit::WriteEditorPatches() {
    editorCheck_ = editorCheck_ || recordChanged_;
    if (editorCheck_) {
        editorParts_ |= DifferingUnitParts(live_, shown_);
        editorCheck_ = false;
    }
    if (editorParts_ != 0) {
        const size_t size = EncodeUnitParts(live_, editorParts_, form_.data(), form_.size());
        if (size > 0 && WritePatchSet(uris_.unitState, uris_.atomChunk, form_.data(), size)) {
            CopyUnitParts(live_, editorParts_, shown_);
            editorParts_ = 0;
        }
    }
    if (playStepSent_ != playStep_) {
        const int32_t step = playStep_;
        if (WritePatchSet(uris_.playStep, uris_.atomInt, &step, sizeof step))
            playStepSent_ = step;
    }
}

bool Unit::WritePatchSet(LV2_URID property, LV2_URID type, const void* body, uint32_t size) {
    // The event's time, the object's header, two keys, the property's URID (padded) and the
    // value's header: a half-written object would spoil the whole sequence, so it is written
    // only when it fits.
    const uint64_t needed = 8 + 16 + 8 + 16 + 8 + 8 + lv2_atom_pad_size(size);
    if (forge_.size < forge_.offset || forge_.size - forge_.offset < needed)
        return false;
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge_, 0);
    lv2_atom_forge_object(&forge_, &object, 0, uris_.patchSet);
    lv2_atom_forge_key(&forge_, uris_.patchProperty);
    lv2_atom_forge_urid(&forge_, property);
    lv2_atom_forge_key(&forge_, uris_.patchValue);
    lv2_atom_forge_atom(&forge_, size, type);
    lv2_atom_forge_write(&forge_, body, size);
    lv2_atom_forge_pop(&forge_, &object);
    return true;
}
