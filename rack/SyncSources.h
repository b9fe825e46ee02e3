// What a 303 plays in time with: its sync master in configuration 0, one per slot. Values 0
// to 7 are another 303 whose loop starts it follows. "Host" is the plugin's own: a rack has
// no host, and a 303 of the rack given it plays on its own clock.
#pragma once

#include <cstdint>

constexpr int16_t kSyncHost = -5;          // "Host": the transport of the plugin's host
constexpr int16_t kSyncLink = -4;          // "Link": an Ableton Link session
constexpr int16_t kSyncJackTransport = -3; // "Jack": the JACK transport
constexpr int16_t kSyncMidiClock = -2;     // "Clck": incoming MIDI clock
constexpr int16_t kSyncOff = -1;           // "Off": its own clock
