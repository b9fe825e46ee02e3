/*
 * Builds and checks the kit's binary layout. Writers size an object with KitAreaSize and fill it
 * through WriteKitCount and WriteKitEntry; Attach then reads the same bytes back and turns offsets
 * into sample pointers. Those pointers refer into the object itself, so its memory must stay
 * mapped for as long as the kit is used.
 */
#include "engine/DrumKit.h"

#include <cstring>

// An instrument's position here is its index in the object's entries and its value in the name
// table. Attach compares names position by position, so writer and reader must agree on the order
// and spelling.
const std::array<KitInstrument, kKitInstrumentCount> kKitInstruments{{
    {"Kick", "Kits/kck"},          {"Snare", "Kits/snare"},         {"C-Hat", "Kits/ch"},
    {"O-Hat", "Kits/oh"},          {"Industrial", "Kits/insnare"},  {"H-Tom", "Kits/h-tom"},
    {"L-Tom", "Kits/l-tom"},       {"Cymbal", "Kits/cymbal"},       {"Ride", "Kits/ride"},
    {"Rim Shot", "Kits/rim"},      {"Brush1", "Kits/lng-brush"},    {"Brush2", "Kits/sh-brush"},
    {"Cowbell", "Kits/cowbell"},   {"L-Agogo", "Kits/l-agogo"},     {"H-Agogo", "Kits/h-agogo"},
    {"L-Conga", "Kits/l-conga"},   {"M-Conga", "Kits/m-conga"},     {"H-Conga", "Kits/h-conga"},
    {"Sl-Conga", "Kits/sl-conga"}, {"L-Timbale", "Kits/l-timbale"}, {"H-Timbale", "Kits/h-timbale"},
    {"Clave", "Kits/clave"},       {"Guir1", "Kits/long-guir"},     {"Guir2", "Kits/short-guir"},
    {"Tamb", "Kits/tamb"},
}};

size_t KitAreaSize(const std::array<size_t, kKitInstrumentCount>& fileSizes) {
    size_t total = kKitHeaderSize;
    for (size_t size : fileSizes)
        total += kKitEntrySize + size;
    // Rounds up to whole pages: 25 empty files need 2 + 25·148 = 3702 bytes and give 4096, while
    // 500 bytes of samples make 4202 and give 8192.
    return (total + kKitPageSize - 1) / kKitPageSize * kKitPageSize;
}

void WriteKitCount(uint8_t* base, int16_t count) {
    std::memcpy(base, &count, sizeof count);
}

void WriteKitEntry(uint8_t* base, size_t index, int32_t length, uint32_t sampleOffset) {
    uint8_t* entry = base + kKitHeaderSize + kKitEntrySize * index;
    // Clearing must come before the name is copied: "Industrial" puts its last two letters and the
    // terminator into bytes 8 to 10, which a later clear would wipe out.
    std::memset(entry + 8, 0, 128); // the path field, empty
    const char* name = kKitInstruments[index].name;
    std::memcpy(entry, name, std::strlen(name) + 1); // long names run on into the path
    std::memcpy(entry + kKitEntryLengthOffset, &length, sizeof length);
    std::memcpy(entry + kKitEntrySampleOffset, &sampleOffset, sizeof sampleOffset);
}

DrumKit::DrumKit() {
    std::array<ValueName, kKitInstrumentCount> names{};
    for (int i = 0; i < kKitInstrumentCount; ++i)
        names[size_t(i)] = {kKitInstruments[size_t(i)].name, i};
    names_.Set(names.data(), kKitInstrumentCount);
}

bool DrumKit::Attach(const uint8_t* base, size_t size) {
    if (base == nullptr || size < kKitHeaderSize)
        return false;
    int16_t count = 0;
    std::memcpy(&count, base, sizeof count);
    if (count != kKitInstrumentCount)
        return false;
    const size_t samplesStart = kKitHeaderSize + kKitEntrySize * size_t(count);
    if (samplesStart > size)
        return false;
    // Results gather in locals, so a bad entry late in the loop leaves the members as they were.
    std::array<const int16_t*, kKitInstrumentCount> samples{};
    std::array<int32_t, kKitInstrumentCount> lengths{};
    for (size_t i = 0; i < size_t(count); ++i) {
        const uint8_t* entry = base + kKitHeaderSize + kKitEntrySize * i;
        // The name must be ours: a foreign object of the same size is refused.
        const char* name = kKitInstruments[i].name;
        const size_t nameLength = std::strlen(name);
        if (std::memcmp(entry, name, nameLength) != 0 || entry[nameLength] != 0)
            return false;
        int32_t length = 0;
        uint32_t offset = 0;
        std::memcpy(&length, entry + kKitEntryLengthOffset, sizeof length);
        std::memcpy(&offset, entry + kKitEntrySampleOffset, sizeof offset);
        if (length < 0 || offset < samplesStart || offset % alignof(int16_t) != 0)
            return false;
        // The sum is made in 64 bits, since a large offset plus a large length could wrap in 32
        // bits and pass.
        if (uint64_t(offset) + uint64_t(length) * 2u > uint64_t(size))
            return false;
        samples[i] = reinterpret_cast<const int16_t*>(base + offset);
        lengths[i] = length;
    }
    count_ = count;
    samples_ = samples;
    lengths_ = lengths;
    areaSize_ = size;
    return true;
}
