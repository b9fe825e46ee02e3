/*
 * Converts controller values to parameter values and back. Both directions find their row by code
 * in one table, so they share the same scale.
 */
#include "midi/ParamScaling.h"

#include "app/MessageCodes.h"

#include <cmath>

namespace {

// A row's position is its entry number, so reordering rows changes what ScaledParamEntry returns.
// The msg::temp row spans 10 to 300.
constexpr ParamScale kScales[kScaledParamCount] = {
    {msg::span, 2.0, -1.0},    {msg::reso, 1.0, 0.0},   {msg::envm, 1.0, 0.0},
    {msg::cutf, 1.0, 0.0},     {msg::feed, 1.0, 0.0},   {msg::temp, 290.0, 10.0},
    {msg::ampl, 1.0, 0.0},     {msg::dtfa, 0.99, 0.01}, {msg::decf, 1.0, 0.0},
    {msg::glid, 0.004, 0.996}, {msg::deca, 1.0, 0.0},   {msg::lf1d, 0.05, 0.0},
    {msg::lf1r, 15.99, 0.01},  {msg::lf2d, 0.5, 0.0},   {msg::lf2r, 15.99, 0.01},
    {msg::lf3d, 1.0, 0.0},     {msg::lf3r, 7.9, 0.1},   {msg::lf4d, 0.4, 0.0},
    {msg::lf4r, 15.99, 0.01},
};

} // namespace

const ParamScale& ScaledParam(int entry) {
    return kScales[entry];
}

int ScaledParamEntry(uint32_t code) {
    for (int entry = 0; entry < kScaledParamCount; ++entry)
        if (kScales[entry].code == code)
            return entry;
    return -1;
}

float IncomingParamValue(uint32_t code, int controllerValue) {
    const int entry = ScaledParamEntry(code);
    if (entry < 0)
        return 0.0f;
    const ParamScale& scale = kScales[entry];
    // For msg::temp, controller value 64 gives 64 / 127 * 290 + 10, about 156.1.
    return float(double(controllerValue) / 127.0 * scale.span + scale.low);
}

std::optional<uint8_t> OutgoingControllerValue(uint32_t code, float value) {
    const int entry = ScaledParamEntry(code);
    // NaN would fail both range tests below and reach the integer conversion, which is undefined
    // for it.
    if (entry < 0 || std::isnan(value))
        return std::nullopt;
    const ParamScale& scale = kScales[entry];
    // For msg::temp, 155 gives 63.5 and is sent as 63; 310 gives about 131.4 and is sent as 127.
    const double x = (double(value) - scale.low) / scale.span * 127.0;
    // Clamped before the conversion: the panel's ranges reach past the MIDI ones.
    if (x <= 0.0)
        return uint8_t(0);
    if (x >= 127.0)
        return uint8_t(127);
    return uint8_t(std::trunc(x));
}
