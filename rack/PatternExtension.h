// Living patterns: per-step probability for the bass steps and the drum hits, and ratchets
// for the bass steps. The records (SequenceExtension, DrumMapExtension) are in
// RackRecords.h; this header holds their defaults, their valid values, the one rule by
// which a step's probability decides whether it plays, and one 303's extension in the form
// the rack file and the plugin's state keep it.
#pragma once

#include "rack/RackRecords.h"
#include "rack/Random15.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

constexpr uint8_t kAlwaysPlays = 100;   // percent
constexpr uint8_t kProbabilityStep = 5; // percent between the values offered
constexpr uint8_t kSingleStrike = 1;
constexpr uint8_t kMaxRatchet = 4;

// Every step at 100 % and a single strike: a pattern exactly as it played before.
SequenceExtension DefaultSequenceExtension();
DrumMapExtension DefaultDrumMapExtension();

bool IsDefault(const SequenceExtension& extension);
bool IsDefault(const DrumMapExtension& extension);

constexpr bool ValidProbability(int32_t percent) {
    return percent >= 0 && percent <= kAlwaysPlays && percent % kProbabilityStep == 0;
}
constexpr bool ValidRatchet(int32_t strikes) {
    return strikes >= kSingleStrike && strikes <= kMaxRatchet;
}
bool IsValid(const SequenceExtension& extension);
bool IsValid(const DrumMapExtension& extension);

inline bool operator==(const SequenceExtension& a, const SequenceExtension& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool operator==(const DrumMapExtension& a, const DrumMapExtension& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether a step (or hit) of `percent` plays on this pass. The outcome is drawn from
// `random` only when it is open (between 0 and 100 %): a step at 100 % takes no number, so
// a pattern that uses no probability leaves every other draw of its random source (the
// shuffle mode's) exactly as it was.
inline bool StepPlays(uint8_t percent, Random15& random) {
    if (percent >= kAlwaysPlays)
        return true;
    if (percent == 0)
        return false;
    // 0 … 32767 onto 0 … 99, each a hundredth of the range.
    return int32_t(random.Next()) * 100 / 32768 < int32_t(percent);
}

// One 303's extension: its pattern's and its drum map's. The rack file's living pattern
// chunk holds one per slot that uses any of it, after a bank and slot byte and two reserved
// ones; the plugin keeps exactly these bytes in its state.
struct SlotExtension {
    SequenceExtension sequence;
    DrumMapExtension drums;
};
static_assert(sizeof(SlotExtension) == 96);
static_assert(offsetof(SlotExtension, drums) == 32);

// The 96 bytes of one 303's extension.
std::string SlotExtensionBytes(const SequenceExtension& sequence, const DrumMapExtension& drums);
// Reads them back; false (and nothing changed) unless `size` is 96 and every value valid.
bool ReadSlotExtension(const void* data, size_t size, SequenceExtension* sequence,
                       DrumMapExtension* drums);
