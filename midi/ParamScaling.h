// The nineteen parameters that travel as MIDI controllers, with the linear scaling between
// a controller value x (0 to 127) and the parameter's own range: v = x / 127 * span + low,
// and back. The order is that of ConfigRecord::outgoing.
#pragma once

#include <cstdint>
#include <optional>

struct ParamScale {
    uint32_t code;
    double span; // the parameter's range, top minus bottom
    double low;  // the parameter's value at controller value 0
};

constexpr int kScaledParamCount = 19;

// Entry `entry` (0 to 18) of the outgoing table.
const ParamScale& ScaledParam(int entry);
// The outgoing table entry of a code, or -1 for codes that are never sent.
int ScaledParamEntry(uint32_t code);

// The parameter value a controller value stands for; 0.0 for codes outside the table.
float IncomingParamValue(uint32_t code, int controllerValue);
// The controller value for a parameter value, truncated toward zero and clamped to 0..127;
// nothing for codes outside the table or a value that is not a number.
std::optional<uint8_t> OutgoingControllerValue(uint32_t code, float value);
