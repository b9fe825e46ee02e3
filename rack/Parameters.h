// Every knob of a 303 in one table: its message code, where a SliderRecord keeps it, its
// entry of the outgoing controller table (ConfigRecord::outgoing) with the controller it has
// by default, the linear scaling between a MIDI controller value and the knob's own range,
// its row name in the MIDI config editor, what the panel shows of it, its name in the Edit
// menu, its unit and its port symbol in the plugin. The hub, the instances, the engine, the
// MIDI controller, the defaults, the panel, the config editor and the plugin all read it
// from here.
#pragma once

#include "rack/Choices.h"
#include "rack/MessageCodes.h"
#include "rack/RackRecords.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

constexpr uint8_t kNoController = 0xFF;

// The tempo range of the pattern editors' Tempo control, in BPM: a tempo that follows
// another source is kept within it too.
constexpr float kLowestTempo = 10.0f;
constexpr float kHighestTempo = 300.0f;
constexpr float kDefaultTempo = 120.0f; // a new pattern's

// What a knob's value is measured in, as the engine uses it. Knobs that only place a curve
// or a mix between its ends (cutoff, decays, pan, ...) have none.
enum class ParameterUnit : uint8_t {
    None,
    Coefficient, // a factor on a signal: 1 leaves it as it is
    Percent,
    Hz,
    Bpm,
};

// The unit's name in the LV2 units vocabulary (the part after "units:"); null for None.
constexpr const char* Lv2UnitSuffix(ParameterUnit unit) {
    switch (unit) {
    case ParameterUnit::Coefficient:
        return "coef";
    case ParameterUnit::Percent:
        return "pc";
    case ParameterUnit::Hz:
        return "hz";
    case ParameterUnit::Bpm:
        return "bpm";
    case ParameterUnit::None:
        break;
    }
    return nullptr;
}

struct Parameter {
    uint32_t code;
    // The plugin's port symbol: a lowercase C identifier. Hosts keep settings under it, so
    // a released symbol never changes.
    const char* symbol;
    // Where a SliderRecord keeps the value; null for the tempo (the SequenceRecord keeps
    // it), the pitch bend (played, never kept) and the LFO retrigger switches.
    float SliderRecord::*slider = nullptr;
    int retrigger = -1;                 // the LFO whose retrigger switch it is, or -1
    int outgoing = -1;                  // its entry of ConfigRecord::outgoing, or -1: never sent
    uint8_t controller = kNoController; // the controller it sends and answers by default
    // A controller value x (0 to 127) stands for x / 127 * span + low, and back.
    double span = 1.0;
    double low = 0.0;
    const char* configName = nullptr; // the MIDI config editor's row name; null: no row
    // The panel's control: its name, its caption, the text it starts with, its range, the
    // value it returns to (the default) and the step of the arrow keys (0: none).
    const char* name;
    const char* label;
    const char* text;
    float minimum;
    float home;
    float maximum;
    float step;
    const char* editName; // what the Edit menu's Undo and Redo name
    ParameterUnit unit = ParameterUnit::None;
    const Choices* choices = nullptr; // the named values of a choice control, or null
};

// The nineteen that travel as MIDI controllers come first, in the order of their outgoing
// entries (which is also the config editor's order).
inline constexpr Parameter kParameters[] = {
    {.code = msg::span,
     .symbol = "pan",
     .slider = &SliderRecord::pan,
     .outgoing = 0,
     .controller = 10,
     .span = 2.0,
     .low = -1.0,
     .configName = " pan",
     .name = "Pan",
     .label = "Pan",
     .text = "0",
     .minimum = -1,
     .home = 0,
     .maximum = 1,
     .step = 0.1f,
     .editName = "Pan"},
    {.code = msg::reso,
     .symbol = "resonance",
     .slider = &SliderRecord::resonance,
     .outgoing = 1,
     .controller = 1,
     .configName = " resonance",
     .name = "Resonance",
     .label = "Res",
     .text = "0.3",
     .minimum = 0,
     .home = 0.3f,
     .maximum = 1,
     .step = 0.1f,
     .editName = "Resonance"},
    {.code = msg::envm,
     .symbol = "env_mod",
     .slider = &SliderRecord::envMod,
     .outgoing = 2,
     .controller = 2,
     .configName = " envmod",
     .name = "Envelope Mod",
     .label = "Env",
     .text = "0.2",
     .minimum = 0,
     .home = 0.2f,
     .maximum = 1,
     .step = 0.1f,
     .editName = "Envelope Mod"},
    {.code = msg::cutf,
     .symbol = "cutoff",
     .slider = &SliderRecord::cutoff,
     .outgoing = 3,
     .controller = 16,
     .configName = " cutoff",
     .name = "Cutoff",
     .label = "CutOff",
     .text = "0.0",
     .minimum = 0,
     .home = 0.5f,
     .maximum = 1,
     .step = 0.1f,
     .editName = "Cutoff"},
    {.code = msg::feed,
     .symbol = "feedback",
     .slider = &SliderRecord::feedback,
     .outgoing = 4,
     .controller = 17,
     .configName = " feedback",
     .name = "Feedback",
     .label = "Feedback",
     .text = "0.0",
     .minimum = 0,
     .home = 0,
     .maximum = 1,
     .step = 0.1f,
     .editName = "Feedback",
     .unit = ParameterUnit::Coefficient},
    // The pattern editor's Tempo control.
    {.code = msg::temp,
     .symbol = "tempo",
     .outgoing = 5,
     .controller = 18,
     .span = 290.0,
     .low = 10.0,
     .configName = " tempo",
     .name = "Tempo",
     .label = "Tempo",
     .text = "120",
     .minimum = kLowestTempo,
     .home = kDefaultTempo,
     .maximum = kHighestTempo,
     .step = 1,
     .editName = "Tempo",
     .unit = ParameterUnit::Bpm},
    {.code = msg::ampl,
     .symbol = "level",
     .slider = &SliderRecord::amplitude,
     .outgoing = 6,
     .controller = 19,
     .configName = " amp",
     .name = "Total Amp",
     .label = "Mix Lvl",
     .text = "0.7",
     .minimum = 0,
     .home = 0.7f,
     .maximum = 1,
     .step = 0.1f,
     .editName = "Level",
     .unit = ParameterUnit::Coefficient},
    // The delay is one beat divided by this.
    {.code = msg::dtfa,
     .symbol = "delay_time",
     .slider = &SliderRecord::delayDivisor,
     .outgoing = 7,
     .controller = 12,
     .span = 0.99,
     .low = 0.01,
     .configName = " delay",
     .name = "Delay",
     .label = "Delay",
     .text = "1",
     .minimum = 0.01f,
     .home = 1,
     .maximum = 1,
     .step = 0.1f,
     .editName = "Delay"},
    {.code = msg::decf,
     .symbol = "filter_decay",
     .slider = &SliderRecord::filterDecay,
     .outgoing = 8,
     .controller = 13,
     .configName = " fdecay",
     .name = "F-Decay",
     .label = "F-Decay",
     .text = "0.4",
     .minimum = 0,
     .home = 0.4f,
     .maximum = 1,
     .step = 0.1f,
     .editName = "F-Decay"},
    // Per sample, the share of the way to a sliding note's pitch that is still to go.
    {.code = msg::glid,
     .symbol = "glide",
     .slider = &SliderRecord::glide,
     .outgoing = 9,
     .controller = 14,
     .span = 0.004,
     .low = 0.996,
     .configName = " glide",
     .name = "Glide",
     .label = "Glide",
     .text = "0.997",
     .minimum = 0.996f,
     .home = 0.997f,
     .maximum = 1,
     .step = 0.001f,
     .editName = "Glide",
     .unit = ParameterUnit::Coefficient},
    {.code = msg::deca,
     .symbol = "amp_decay",
     .slider = &SliderRecord::ampDecay,
     .outgoing = 10,
     .controller = 15,
     .configName = " adecay",
     .name = "A-Decay",
     .label = "A-Decay",
     .text = "0.6",
     .minimum = 0,
     .home = 0.6f,
     .maximum = 1,
     .step = 0.1f,
     .editName = "A-Decay"},
    // The LFO controls return to their minimum. The pitch LFO's depth is a percentage of
    // the note's frequency; the pan LFO turns at half its rate, so its rate has no unit.
    {.code = msg::lf1d,
     .symbol = "lfo1_depth",
     .slider = &SliderRecord::lfo1Depth,
     .outgoing = 11,
     .controller = 20,
     .span = 0.05,
     .configName = " lfo1d",
     .name = "LD1",
     .label = "",
     .text = "0",
     .minimum = 0,
     .home = 0,
     .maximum = 5,
     .step = 0.1f,
     .editName = "LFO 1 Depth",
     .unit = ParameterUnit::Percent},
    {.code = msg::lf1r,
     .symbol = "lfo1_rate",
     .slider = &SliderRecord::lfo1Rate,
     .outgoing = 12,
     .controller = 21,
     .span = 15.99,
     .low = 0.01,
     .configName = " lfo1f",
     .name = "LF1",
     .label = "Osc",
     .text = "0.1",
     .minimum = 0.01f,
     .home = 0.01f,
     .maximum = 16,
     .step = 0.1f,
     .editName = "LFO 1 Rate",
     .unit = ParameterUnit::Hz},
    {.code = msg::lf2d,
     .symbol = "lfo2_depth",
     .slider = &SliderRecord::lfo2Depth,
     .outgoing = 13,
     .controller = 22,
     .span = 0.5,
     .configName = " lfo2d",
     .name = "LD2",
     .label = "",
     .text = "0",
     .minimum = 0,
     .home = 0,
     .maximum = 0.5f,
     .step = 0.1f,
     .editName = "LFO 2 Depth"},
    {.code = msg::lf2r,
     .symbol = "lfo2_rate",
     .slider = &SliderRecord::lfo2Rate,
     .outgoing = 14,
     .controller = 23,
     .span = 15.99,
     .low = 0.01,
     .configName = " lfo2f",
     .name = "LF2",
     .label = "",
     .text = "0.1",
     .minimum = 0.01f,
     .home = 0.01f,
     .maximum = 16,
     .step = 0.1f,
     .editName = "LFO 2 Rate",
     .unit = ParameterUnit::Hz},
    {.code = msg::lf3d,
     .symbol = "lfo3_depth",
     .slider = &SliderRecord::lfo3Depth,
     .outgoing = 15,
     .controller = 24,
     .configName = " lfo3d",
     .name = "LD3",
     .label = "",
     .text = "0",
     .minimum = 0,
     .home = 0,
     .maximum = 1,
     .step = 0.1f,
     .editName = "LFO 3 Depth"},
    {.code = msg::lf3r,
     .symbol = "lfo3_rate",
     .slider = &SliderRecord::lfo3Rate,
     .outgoing = 16,
     .controller = 25,
     .span = 7.9,
     .low = 0.1,
     .configName = " lfo3f",
     .name = "LF3",
     .label = "Pan",
     .text = "0.1",
     .minimum = 0.1f,
     .home = 0.1f,
     .maximum = 8,
     .step = 0.1f,
     .editName = "LFO 3 Rate"},
    {.code = msg::lf4d,
     .symbol = "lfo4_depth",
     .slider = &SliderRecord::lfo4Depth,
     .outgoing = 17,
     .controller = 26,
     .span = 0.4,
     .configName = " lfo4d",
     .name = "LD4",
     .label = "",
     .text = "0",
     .minimum = 0,
     .home = 0,
     .maximum = 0.4f,
     .step = 0.1f,
     .editName = "LFO 4 Depth"},
    {.code = msg::lf4r,
     .symbol = "lfo4_rate",
     .slider = &SliderRecord::lfo4Rate,
     .outgoing = 18,
     .controller = 27,
     .span = 15.99,
     .low = 0.01,
     .configName = " lfo4f",
     .name = "LF4",
     .label = "",
     .text = "0.1",
     .minimum = 0.01f,
     .home = 0.01f,
     .maximum = 16,
     .step = 0.1f,
     .editName = "LFO 4 Rate",
     .unit = ParameterUnit::Hz},
    // Knobs that are kept and played but never travel as controllers.
    {.code = msg::attf,
     .symbol = "filter_attack",
     .slider = &SliderRecord::filterAttack,
     .name = "F-Attack",
     .label = "F-Attack",
     .text = "0.0",
     .minimum = 0,
     .home = 0.2f,
     .maximum = 1,
     .step = 0.1f,
     .editName = "F-Attack"},
    {.code = msg::atta,
     .symbol = "amp_attack",
     .slider = &SliderRecord::ampAttack,
     .name = "A-Attack",
     .label = "A-Attack",
     .text = "0.0",
     .minimum = 0,
     .home = 0.2f,
     .maximum = 1,
     .step = 0.1f,
     .editName = "A-Attack"},
    {.code = msg::kitl,
     .symbol = "kit_level",
     .slider = &SliderRecord::kitLevel,
     .name = "Kit Amp",
     .label = "Kit Lvl",
     .text = "1.0",
     .minimum = 0,
     .home = 0.5f,
     .maximum = 1,
     .step = 0,
     .editName = "Kit Amp",
     .unit = ParameterUnit::Coefficient},
    {.code = msg::synl,
     .symbol = "synth_level",
     .slider = &SliderRecord::synthLevel,
     .name = "Synth Amp",
     .label = "Synth Lvl",
     .text = "1.0",
     .minimum = 0,
     .home = 0.5f,
     .maximum = 1,
     .step = 0,
     .editName = "Synth Amp",
     .unit = ParameterUnit::Coefficient},
    // The panel's RST boxes under the LFOs; a new record has them on.
    {.code = msg::lf1s,
     .symbol = "lfo1_retrigger",
     .retrigger = 0,
     .name = "LFO 1 Retrigger",
     .label = "RST",
     .text = "On",
     .minimum = 0,
     .home = 1,
     .maximum = 1,
     .step = 1,
     .editName = "LFO 1 Retrigger",
     .choices = &kSwitchChoices},
    {.code = msg::lf2s,
     .symbol = "lfo2_retrigger",
     .retrigger = 1,
     .name = "LFO 2 Retrigger",
     .label = "RST",
     .text = "On",
     .minimum = 0,
     .home = 1,
     .maximum = 1,
     .step = 1,
     .editName = "LFO 2 Retrigger",
     .choices = &kSwitchChoices},
    {.code = msg::lf3s,
     .symbol = "lfo3_retrigger",
     .retrigger = 2,
     .name = "LFO 3 Retrigger",
     .label = "RST",
     .text = "On",
     .minimum = 0,
     .home = 1,
     .maximum = 1,
     .step = 1,
     .editName = "LFO 3 Retrigger",
     .choices = &kSwitchChoices},
    {.code = msg::lf4s,
     .symbol = "lfo4_retrigger",
     .retrigger = 3,
     .name = "LFO 4 Retrigger",
     .label = "RST",
     .text = "On",
     .minimum = 0,
     .home = 1,
     .maximum = 1,
     .step = 1,
     .editName = "LFO 4 Retrigger",
     .choices = &kSwitchChoices},
    // Played, never kept: an octave down at -1, an octave up at 1. MIDI pitch bend comes
    // in as -0.5 to 0.5.
    {.code = msg::bend,
     .symbol = "bend",
     .name = "Bend",
     .label = "Bend",
     .text = "0",
     .minimum = -1,
     .home = 0,
     .maximum = 1,
     .step = 0,
     .editName = "Bend"},
};

constexpr int kParameterCount = int(sizeof kParameters / sizeof kParameters[0]);
// The entries of ConfigRecord::outgoing that are read: one per parameter sent as a controller.
constexpr int kOutgoingParamCount = [] {
    int count = 0;
    for (const Parameter& parameter : kParameters)
        count += parameter.outgoing >= 0 ? 1 : 0;
    return count;
}();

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

// Each code has one row.
static_assert([] {
    for (int i = 0; i < kParameterCount; ++i)
        for (int j = i + 1; j < kParameterCount; ++j)
            if (kParameters[i].code == kParameters[j].code)
                return false;
    return true;
}());

// Each symbol is a lowercase C identifier, and no two rows share one.
static_assert([] {
    for (int i = 0; i < kParameterCount; ++i) {
        const std::string_view symbol = kParameters[i].symbol;
        if (symbol.empty() || (symbol[0] >= '0' && symbol[0] <= '9'))
            return false;
        for (char c : symbol)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
                return false;
        for (int j = i + 1; j < kParameterCount; ++j)
            if (symbol == kParameters[j].symbol)
                return false;
    }
    return true;
}());

// Every row has its texts, a home within its range, and named values within it too.
static_assert([] {
    for (const Parameter& p : kParameters) {
        if (!p.name || !p.label || !p.text || !p.editName)
            return false;
        if (!(p.minimum < p.maximum && p.minimum <= p.home && p.home <= p.maximum && p.step >= 0))
            return false;
        if (p.choices)
            for (int16_t i = 0; i < p.choices->count; ++i)
                if (p.choices->values[i].value < p.minimum ||
                    p.choices->values[i].value > p.maximum)
                    return false;
    }
    return true;
}());
