// MIDI learn on a configuration: a parameter takes a controller in both directions, or lets
// go of every controller. The hub applies these as edits of configuration 0, and the MIDI
// controller applies the same change to its own copy the moment it learns, so the controller
// that was learned drives the new parameter from its very next value.
#pragma once

#include "rack/Parameters.h"
#include "rack/RackRecords.h"

#include <cstdint>

// Controller `controller` (0 to 127) now drives `code` and `code` is sent on it: whatever the
// controller drove or sent before lets go of it, and so does any other controller `code`
// had. Parameters without an outgoing entry are only received. False (and nothing changed)
// for a code that is no knob or a controller out of range.
inline bool LearnController(ConfigRecord& config, uint32_t code, int32_t controller) {
    const Parameter* parameter = FindParameter(code);
    if (parameter == nullptr || code == msg::bend || parameter->retrigger >= 0 || controller < 0 ||
        controller >= kControllerCount)
        return false;
    for (int32_t& mapped : config.controllerMap)
        if (mapped == int32_t(code))
            mapped = -1;
    config.controllerMap[controller] = int32_t(code);
    for (int entry = 0; entry < kOutgoingParamCount; ++entry)
        if (config.outgoing[entry] == controller)
            config.outgoing[entry] = kNoController;
    if (parameter->outgoing >= 0)
        config.outgoing[parameter->outgoing] = uint8_t(controller);
    return true;
}

// `code` is neither driven nor sent by any controller. False for a code that is no knob.
inline bool ForgetController(ConfigRecord& config, uint32_t code) {
    const Parameter* parameter = FindParameter(code);
    if (parameter == nullptr || code == msg::bend || parameter->retrigger >= 0)
        return false;
    for (int32_t& mapped : config.controllerMap)
        if (mapped == int32_t(code))
            mapped = -1;
    if (parameter->outgoing >= 0)
        config.outgoing[parameter->outgoing] = kNoController;
    return true;
}
