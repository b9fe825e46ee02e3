// The named values of every choice control: the panel's selectors, the sync sources and the
// on/off switches. The panel shows them in this order; the plugin's ports list them as
// their scale points.
#pragma once

#include "rack/RackRecords.h"
#include "rack/SyncSources.h"
#include "rack/ValueNameTable.h"

#include <cstddef>
#include <cstdint>

struct Choices {
    const ValueName* values;
    int16_t count;
};

template <size_t N>
constexpr Choices ChoicesOf(const ValueName (&values)[N]) {
    return Choices{values, int16_t(N)};
}

inline constexpr ValueName kPlayModeNames[] = {
    {"norm", kPlayNorm},         {"rnd note", kPlayRandomNote}, {"rnd beat", kPlayRandomBeat},
    {"rnd all", kPlayRandomAll}, {"shuffle", kPlayShuffle},     {"song", kPlaySong},
    {"one-shot", kPlayOneShot}};
inline constexpr Choices kPlayModeChoices = ChoicesOf(kPlayModeNames);

// In the panel's order, which is not the order of the values.
inline constexpr ValueName kWaveformNames[] = {
    {"saw", kOscSaw},   {"square", kOscSquare}, {"sqpulse", kOscPulse},  {"triangle", kOscTriangle},
    {"sine", kOscSine}, {"noise", kOscNoise},   {"line in", kOscLineIn}, {"sample", kOscSample}};
inline constexpr Choices kWaveformChoices = ChoicesOf(kWaveformNames);

// The synthesizer has one effect and one filter: the selectors only show them.
inline constexpr ValueName kEffectNames[] = {{"fbdelay", 1}};
inline constexpr Choices kEffectChoices = ChoicesOf(kEffectNames);
inline constexpr ValueName kFilterNames[] = {{"cheesy303", 1}};
inline constexpr Choices kFilterChoices = ChoicesOf(kFilterNames);

// The sources a 303 can follow that are not another 303; the panel adds the 303s by number.
inline constexpr ValueName kSyncNames[] = {
    {"Link", kSyncLink}, {"Jack", kSyncJackTransport}, {"Clck", kSyncMidiClock}, {"Off", kSyncOff}};
inline constexpr Choices kSyncChoices = ChoicesOf(kSyncNames);

// A switch such as an LFO's retrigger.
inline constexpr ValueName kSwitchNames[] = {{"Off", 0}, {"On", 1}};
inline constexpr Choices kSwitchChoices = ChoicesOf(kSwitchNames);
