/*
 * Resolves the two device names to indexes and splits the command-line option that connects one of
 * them to an outside port.
 */
#include "kit/midi/MidiService.h"

#include <cstring>

int MidiDeviceIndex(const char* name) {
    if (name == nullptr)
        return -1;
    if (std::strcmp(name, "midi1") == 0)
        return 0;
    if (std::strcmp(name, "midi2") == 0)
        return 1;
    return -1;
}

bool IsMidiDeviceName(const char* name) {
    return MidiDeviceIndex(name) >= 0;
}

status_t ConnectMidiOption(MidiService& service, const std::string& option) {
    const size_t equals = option.find('=');
    // The split is at the first equals sign, so the port part may hold more of them; "midi1=" with
    // nothing after it is refused.
    if (equals == std::string::npos || equals + 1 >= option.size())
        return B_BAD_VALUE;
    const std::string device = option.substr(0, equals);
    if (!IsMidiDeviceName(device.c_str()))
        return B_BAD_VALUE;
    return service.ConnectExternal(device.c_str(), option.c_str() + equals + 1);
}
