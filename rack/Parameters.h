// Every knob of a 303 in one table: its message code, where a SliderRecord keeps it, its
// entry of the outgoing controller table (ConfigRecord::outgoing) with the controller it has
// by default, the linear scaling between a MIDI controller value and the knob's own range,
// and its row name in the MIDI config editor. The hub, the instances, the engine, the MIDI
// controller, the defaults and the config editor all read it from here.
#pragma once

#include "rack/MessageCodes.h"
#include "rack/RackRecords.h"

#include <cmath>
#include <cstdint>
#include <optional>

struct Parameter {
    uint32_t code;
    // Where a SliderRecord keeps the value; null for the tempo (the SequenceRecord keeps
    // it), the pitch bend (played, never kept) and the LFO retrigger switches.
    float SliderRecord::*slider;
    int retrigger;      // the LFO whose retrigger switch it is (SliderRecord::lfoRetrigger), or -1
    int outgoing;       // its entry of ConfigRecord::outgoing, or -1: never a controller
    uint8_t controller; // the controller it sends and answers by default; 0xFF none
    // A controller value x (0 to 127) stands for x / 127 * span + low, and back.
    double span;
    double low;
    const char* configName; // the MIDI config editor's row name; null: no row
};

constexpr uint8_t kNoController = 0xFF;

// The tempo range of the pattern editors' Tempo control, in BPM: a tempo that follows
// another source is kept within it too.
constexpr float kLowestTempo = 10.0f;
constexpr float kHighestTempo = 300.0f;

// The nineteen that travel as MIDI controllers come first, in the order of their outgoing
// entries (which is also the config editor's order).
inline constexpr Parameter kParameters[] = {
    {msg::span, &SliderRecord::pan, -1, 0, 10, 2.0, -1.0, " pan"},
    {msg::reso, &SliderRecord::resonance, -1, 1, 1, 1.0, 0.0, " resonance"},
    {msg::envm, &SliderRecord::envMod, -1, 2, 2, 1.0, 0.0, " envmod"},
    {msg::cutf, &SliderRecord::cutoff, -1, 3, 16, 1.0, 0.0, " cutoff"},
    {msg::feed, &SliderRecord::feedback, -1, 4, 17, 1.0, 0.0, " feedback"},
    {msg::temp, nullptr, -1, 5, 18, 290.0, 10.0, " tempo"},
    {msg::ampl, &SliderRecord::amplitude, -1, 6, 19, 1.0, 0.0, " amp"},
    {msg::dtfa, &SliderRecord::delayDivisor, -1, 7, 12, 0.99, 0.01, " delay"},
    {msg::decf, &SliderRecord::filterDecay, -1, 8, 13, 1.0, 0.0, " fdecay"},
    {msg::glid, &SliderRecord::glide, -1, 9, 14, 0.004, 0.996, " glide"},
    {msg::deca, &SliderRecord::ampDecay, -1, 10, 15, 1.0, 0.0, " adecay"},
    {msg::lf1d, &SliderRecord::lfo1Depth, -1, 11, 20, 0.05, 0.0, " lfo1d"},
    {msg::lf1r, &SliderRecord::lfo1Rate, -1, 12, 21, 15.99, 0.01, " lfo1f"},
    {msg::lf2d, &SliderRecord::lfo2Depth, -1, 13, 22, 0.5, 0.0, " lfo2d"},
    {msg::lf2r, &SliderRecord::lfo2Rate, -1, 14, 23, 15.99, 0.01, " lfo2f"},
    {msg::lf3d, &SliderRecord::lfo3Depth, -1, 15, 24, 1.0, 0.0, " lfo3d"},
    {msg::lf3r, &SliderRecord::lfo3Rate, -1, 16, 25, 7.9, 0.1, " lfo3f"},
    {msg::lf4d, &SliderRecord::lfo4Depth, -1, 17, 26, 0.4, 0.0, " lfo4d"},
    {msg::lf4r, &SliderRecord::lfo4Rate, -1, 18, 27, 15.99, 0.01, " lfo4f"},
    // Knobs that are kept and played but never travel as controllers.
    {msg::attf, &SliderRecord::filterAttack, -1, -1, kNoController, 1.0, 0.0, nullptr},
    {msg::atta, &SliderRecord::ampAttack, -1, -1, kNoController, 1.0, 0.0, nullptr},
    {msg::kitl, &SliderRecord::kitLevel, -1, -1, kNoController, 1.0, 0.0, nullptr},
    {msg::synl, &SliderRecord::synthLevel, -1, -1, kNoController, 1.0, 0.0, nullptr},
    {msg::lf1s, nullptr, 0, -1, kNoController, 1.0, 0.0, nullptr},
    {msg::lf2s, nullptr, 1, -1, kNoController, 1.0, 0.0, nullptr},
    {msg::lf3s, nullptr, 2, -1, kNoController, 1.0, 0.0, nullptr},
    {msg::lf4s, nullptr, 3, -1, kNoController, 1.0, 0.0, nullptr},
    {msg::bend, nullptr, -1, -1, kNoController, 1.0, 0.0, nullptr},
};

constexpr int kParameterCount = int(sizeof kParameters / sizeof kParameters[0]);
constexpr int kOutgoingParamCount = 19; // entries of ConfigRecord::outgoing that are read

// The parameter of a message code, or null when the code is not a knob.
constexpr const Parameter* FindParameter(uint32_t code) {
    for (const Parameter& parameter : kParameters)
        if (parameter.code == code)
            return &parameter;
    return nullptr;
}

// The parameter that outgoing entry `entry` (0 to 18) sends.
constexpr const Parameter& OutgoingParameter(int entry) {
    return kParameters[entry];
}

// The outgoing entry of a code, or -1 for codes that are never sent.
constexpr int OutgoingEntry(uint32_t code) {
    const Parameter* parameter = FindParameter(code);
    return parameter ? parameter->outgoing : -1;
}

// A knob's value as the record keeps it (a retrigger switch as 1 or 0); 0 for codes the
// record does not keep.
constexpr float ParameterValue(const SliderRecord& record, uint32_t code) {
    const Parameter* parameter = FindParameter(code);
    if (!parameter)
        return 0.0f;
    if (parameter->slider)
        return record.*(parameter->slider);
    if (parameter->retrigger >= 0)
        return record.lfoRetrigger[parameter->retrigger] != 0 ? 1.0f : 0.0f;
    return 0.0f;
}

// Keeps a knob's value in the record: its field, or its LFO's retrigger switch (on when the
// value is not 0). False for codes the record does not keep (tempo, bend, unknown codes).
inline bool StoreParameter(SliderRecord& record, uint32_t code, float value) {
    const Parameter* parameter = FindParameter(code);
    if (!parameter)
        return false;
    if (parameter->slider) {
        record.*(parameter->slider) = value;
        return true;
    }
    if (parameter->retrigger >= 0) {
        record.lfoRetrigger[parameter->retrigger] = value != 0 ? 1 : 0;
        return true;
    }
    return false;
}

// The parameter value a controller value stands for; 0.0 for codes that are never sent.
inline float IncomingParamValue(uint32_t code, int controllerValue) {
    const Parameter* parameter = FindParameter(code);
    if (!parameter || parameter->outgoing < 0)
        return 0.0f;
    return float(double(controllerValue) / 127.0 * parameter->span + parameter->low);
}

// The controller value for a parameter value, truncated toward zero and clamped to 0..127;
// nothing for codes that are never sent or a value that is not a number.
inline std::optional<uint8_t> OutgoingControllerValue(uint32_t code, float value) {
    const Parameter* parameter = FindParameter(code);
    if (!parameter || parameter->outgoing < 0 || std::isnan(value))
        return std::nullopt;
    const double x = (double(value) - parameter->low) / parameter->span * 127.0;
    // Clamped before the conversion: the panel's ranges reach past the MIDI ones.
    if (x <= 0.0)
        return uint8_t(0);
    if (x >= 127.0)
        return uint8_t(127);
    return uint8_t(std::trunc(x));
}

// The entries of ConfigRecord::commands: which program (or note event) does what.
enum CommandEntry {
    kSelectEntry = 0, // programs from here on select 303 0, 1, ...
    kStartEntry = 1,
    kStopEntry = 2,
    kStepRecordEntry = 3,
    kRandomNotesEntry = 4,
    kRandomBeatsEntry = 5,
    kRecordEntry = 6,
    kMuteEntry = 7,
    kSliderLoadEntry = 8,  // programs from here on load knob set 0 .. 7
    kSliderStoreEntry = 9, // ... store knob set 0 .. 7
    kSequenceLoadEntry = 10,
    kSequenceStoreEntry = 11,
};
static_assert(kSequenceStoreEntry + 1 == kCommandCount);

// Entry values that stand for note events rather than programs; -1 is "Off".
constexpr int32_t kNoteOnCommand = -2;
constexpr int32_t kNoteOffCommand = -3;

// Every outgoing entry is its row in the table.
static_assert([] {
    for (int entry = 0; entry < kOutgoingParamCount; ++entry)
        if (kParameters[entry].outgoing != entry)
            return false;
    for (int i = kOutgoingParamCount; i < kParameterCount; ++i)
        if (kParameters[i].outgoing >= 0)
            return false;
    return true;
}());
