/*
 * Builds the neutral pattern extensions, tests records against them and against the permitted
 * values, and turns one slot's pair into raw bytes and back, refusing the whole slot on one bad
 * value.
 */
#include "rack/PatternExtension.h"

#include <algorithm>

SequenceExtension DefaultSequenceExtension() {
    SequenceExtension extension;
    std::fill(std::begin(extension.probability), std::end(extension.probability), kAlwaysPlays);
    std::fill(std::begin(extension.ratchet), std::end(extension.ratchet), kSingleStrike);
    return extension;
}

DrumMapExtension DefaultDrumMapExtension() {
    DrumMapExtension extension;
    for (auto& line : extension.probability)
        std::fill(std::begin(line), std::end(line), kAlwaysPlays);
    return extension;
}

bool IsDefault(const SequenceExtension& extension) {
    return extension == DefaultSequenceExtension();
}

bool IsDefault(const DrumMapExtension& extension) {
    return extension == DefaultDrumMapExtension();
}

// Either value can fail a step: 95 percent with 4 strikes passes, 97 percent fails as no multiple
// of 5, and 0 strikes fails, so an all-zero record is not valid.
bool IsValid(const SequenceExtension& extension) {
    for (int step = 0; step < kStepCount; ++step)
        if (!ValidProbability(extension.probability[step]) ||
            !ValidRatchet(extension.ratchet[step]))
            return false;
    return true;
}

bool IsValid(const DrumMapExtension& extension) {
    for (const auto& line : extension.probability)
        for (uint8_t percent : line)
            if (!ValidProbability(percent))
                return false;
    return true;
}

std::string SlotExtensionBytes(const SequenceExtension& sequence, const DrumMapExtension& drums) {
    // The bytes are the struct's memory image, so reordering its fields changes the stored format.
    const SlotExtension slot{sequence, drums};
    return std::string(reinterpret_cast<const char*>(&slot), sizeof slot);
}

bool ReadSlotExtension(const void* data, size_t size, SequenceExtension* sequence,
                       DrumMapExtension* drums) {
    if (data == nullptr || size != sizeof(SlotExtension))
        return false;
    SlotExtension slot;
    // Copied into a local, so `data` needs no alignment and neither output is touched until both
    // halves pass.
    std::memcpy(&slot, data, sizeof slot);
    if (!IsValid(slot.sequence) || !IsValid(slot.drums))
        return false;
    *sequence = slot.sequence;
    *drums = slot.drums;
    return true;
}
