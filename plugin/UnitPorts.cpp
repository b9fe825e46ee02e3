/*
 * Ties the unit's control ports to the record it keeps. A fixed table holds the range and named
 * values of the controls that come before the knobs, while knob ports are looked up in the
 * parameter table. Going out, a port's value is read from the record; coming in, it must be
 * finite, and a choice is clamped and rounded before it is stored. The only state held here is one
 * fresh record, built once to answer for the defaults.
 */
#include "plugin/UnitPorts.h"

#include "plugin/UnitRecord.h"
#include "rack/Choices.h"
#include "rack/SyncSources.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const ValueName kTransportChoices[] = {{"Stop", kTransportStop},
                                       {"Play", kTransportPlay},
                                       {"Record", kTransportRecord},
                                       {"Step record", kTransportStepRecord}};
const ValueName kUnitSyncChoices[] = {{"Host", kSyncHost}, {"Off", kSyncOff}};
const ValueName kPatternChoices[] = {{"Own", kOwnPattern},
                                     {"A0", 0},
                                     {"A1", 1},
                                     {"A2", 2},
                                     {"A3", 3},
                                     {"A4", 4},
                                     {"A5", 5},
                                     {"A6", 6},
                                     {"A7", 7}};
const ValueName kChannelChoices[] = {{"Off", 0}};

template <size_t N>
constexpr int16_t CountOf(const ValueName (&)[N]) {
    return int16_t(N);
}

} // namespace

// FindUnitControl indexes this by port number less kPortTransport, so the rows must keep the order
// of the UnitPort enum: kPortPattern is 12 and kPortTransport 5, which makes it row 7. Filter and
// effect range from 1 to 1, so ControlChoice gives 1 for whatever finite value comes in.
const UnitControl kUnitControls[kFirstKnobPort - kPortTransport] = {
    {kPortTransport, "transport", "Transport", 0, 3, false, kTransportChoices,
     CountOf(kTransportChoices)},
    {kPortMute, "mute", "Mute", 0, 1, true, nullptr, 0},
    {kPortSync, "sync", "Sync", kSyncHost, kSyncOff, false, kUnitSyncChoices,
     CountOf(kUnitSyncChoices)},
    {kPortOscillator, "oscillator", "Oscillator", 0, 7, false, kWaveformChoices.values,
     kWaveformChoices.count},
    {kPortPlayMode, "play_mode", "Play Mode", 0, 6, false, kPlayModeChoices.values,
     kPlayModeChoices.count},
    {kPortFilter, "filter", "Filter", 1, 1, false, kFilterChoices.values, kFilterChoices.count},
    {kPortEffect, "effect", "Effect", 1, 1, false, kEffectChoices.values, kEffectChoices.count},
    {kPortPattern, "pattern", "Pattern", kOwnPattern, kSlotCount - 1, false, kPatternChoices,
     CountOf(kPatternChoices)},
    {kPortTransmitChannel, "midi_out_channel", "MIDI Out Channel", 0, 16, false, kChannelChoices,
     CountOf(kChannelChoices)},
    {kPortRackSlot, "rack_slot", "Rack File 303", 0, kSlotCount - 1, false, nullptr, 0},
};

const UnitControl* FindUnitControl(uint32_t port) {
    if (port < kPortTransport || port >= kFirstKnobPort)
        return nullptr;
    return &kUnitControls[port - kPortTransport];
}

float RecordPortValue(const UnitRecord& record, uint32_t port) {
    if (const Parameter* knob = KnobOfPort(port)) {
        // The tempo lives in the sequence record and not with the sliders, so it has to be caught
        // before the general lookup.
        if (knob->code == msg::temp)
            return record.sequence.tempo;
        if (knob->code == msg::bend)
            return 0.0f; // played, never kept
        return ParameterValue(record.sliders, knob->code);
    }
    switch (port) {
    case kPortSync:
        return record.sync;
    case kPortOscillator:
        return float(record.sliders.waveform);
    case kPortPlayMode:
        return record.sequence.playMode;
    case kPortTransmitChannel:
        return record.transmitChannel;
    default:
        return std::numeric_limits<float>::quiet_NaN();
    }
}

bool StorePortValue(UnitRecord& record, uint32_t port, float value) {
    if (!std::isfinite(value))
        return false;
    if (const Parameter* knob = KnobOfPort(port)) {
        if (knob->code == msg::temp) {
            // Zero and negative tempos are refused; no upper limit is applied here.
            if (!(value > 0.0f))
                return false;
            record.sequence.tempo = value;
            return true;
        }
        return StoreParameter(record.sliders, knob->code, value);
    }
    const UnitControl* control = FindUnitControl(port);
    if (control == nullptr)
        return false;
    const int32_t choice = ControlChoice(*control, value);
    switch (port) {
    case kPortSync:
        record.sync = UnitRecord::UnitSync(choice);
        return true;
    case kPortOscillator:
        record.sliders.waveform = choice;
        return true;
    case kPortPlayMode:
        record.sequence.playMode = int16_t(choice);
        return true;
    case kPortTransmitChannel:
        record.transmitChannel = uint8_t(choice);
        return true;
    // Transport, mute, filter, effect, pattern and rack slot have a table row but no field to
    // store into, so the record stays as it was.
    default:
        return false;
    }
}

// The limits are whole numbers, so rounding after the clamp cannot leave the range. Halves round
// away from zero: for the pattern control −0.4 gives slot 0, but −0.5 gives −1, the unit's own
// pattern. A NaN would pass through the clamp, so callers must turn it away first, as
// StorePortValue does.
int32_t ControlChoice(const UnitControl& control, float value) {
    return int32_t(std::lround(std::clamp(value, control.minimum, control.maximum)));
}

float PortDefault(uint32_t port) {
    // Built on the first call and shared by the later ones.
    static const UnitRecord fresh = UnitRecord::Fresh();
    switch (port) {
    case kPortTransport:
        return kTransportPlay;
    case kPortMute:
    case kPortRackSlot:
        return 0.0f;
    case kPortFilter:
    case kPortEffect:
        return 1.0f;
    case kPortPattern:
        return kOwnPattern;
    default:
        return RecordPortValue(fresh, port);
    }
}
