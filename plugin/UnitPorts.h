// The plugin's ports in index order, read by the plugin and by the generator of its Turtle:
// the stereo output, the event ports, the latency, the unit's own controls, then one control
// per row of the parameter table (rack/Parameters.h), in the table's order.
#pragma once

#include "rack/Parameters.h"
#include "rack/ValueNameTable.h"

#include <cstdint>

enum UnitPort : uint32_t {
    kPortOutLeft = 0,
    kPortOutRight,
    kPortEvents,  // atom input: MIDI, time:Position, patch:Set and patch:Get
    kPortNotify,  // atom output: the unit's notes and knob controllers as MIDI, patch:Set
    kPortLatency, // control output: host frames
    kPortTransport,
    kPortMute,
    kPortSync,
    kPortOscillator,
    kPortPlayMode,
    kPortFilter,
    kPortEffect,
    kPortPattern,
    kPortTransmitChannel,
    kPortRackSlot,
    kFirstKnobPort,
};
constexpr uint32_t kPortCount = kFirstKnobPort + uint32_t(kParameterCount);

// The transport control's values.
enum TransportChoice : int32_t {
    kTransportStop = 0,
    kTransportPlay = 1,
    kTransportRecord = 2, // a live take: a count-in pass, then one recorded
    kTransportStepRecord = 3,
};

// The pattern control: −1 plays the unit's own pattern, 0 … 7 loads that slot of bank A.
constexpr int32_t kOwnPattern = -1;

// One of the unit's own controls (the knobs come from the parameter table).
struct UnitControl {
    uint32_t port;
    const char* symbol;
    const char* name;
    float minimum;
    float maximum;
    bool toggle;
    const ValueName* choices; // named values, or null
    int16_t choiceCount;
};

extern const UnitControl kUnitControls[kFirstKnobPort - kPortTransport];

// The control of a port from kPortTransport up to the knobs; null for any other port.
const UnitControl* FindUnitControl(uint32_t port);
// A control's value as the unit takes it: rounded to a whole choice within its range.
int32_t ControlChoice(const UnitControl& control, float value);
// The parameter of a knob port; null for any other port.
inline const Parameter* KnobOfPort(uint32_t port) {
    return port >= kFirstKnobPort && port < kPortCount ? &kParameters[port - kFirstKnobPort]
                                                       : nullptr;
}
struct UnitRecord;

// The value a record gives a control port that shows part of it (the knobs, the oscillator,
// the play mode, the sync, the MIDI out channel); not a number for the others.
float RecordPortValue(const UnitRecord& record, uint32_t port);
// The other way: keeps a control port's value in the part of the record it shows, as the unit
// takes it (a choice rounded into its range). False for the ports that show no part of it
// and for values the unit ignores.
bool StorePortValue(UnitRecord& record, uint32_t port, float value);
// A control port's value in a fresh unit: the value its record holds (a fresh rack's 303 0),
// Play for the transport, the unit's own pattern, rack slot 0.
float PortDefault(uint32_t port);
