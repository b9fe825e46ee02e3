// The drum kit: 25 mono 16-bit instruments in one shared-memory object that the master
// writes once and every instance reads. This header holds the object's layout, the read
// interface the drum module uses, and the interface through which kit problems reach the
// application (the engine shows no alerts itself).
//
// Layout of the object (little-endian, offsets in bytes):
//   0                int16 instrument count n
//   2 + 148·i        entry i: char[8] name (longer names run on into the next field),
//                    char[128] path (empty), int32 length in samples at 136, 4 unused
//                    bytes, uint32 offset of the first sample from the object's start at 144
//   2 + 148·n        the samples of every instrument, one after the other in kit order
#pragma once

#include "rack/ValueNameTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kKitInstrumentCount = 25;
constexpr size_t kKitHeaderSize = 2;
constexpr size_t kKitEntrySize = 148;
constexpr size_t kKitEntryLengthOffset = 136;
constexpr size_t kKitEntrySampleOffset = 144;
constexpr size_t kKitPageSize = 4096;
constexpr const char* kKitAreaName = "rack drum map";

struct KitInstrument {
    const char* name; // shown to the user
    const char* file; // relative to the application's directory
};
extern const std::array<KitInstrument, kKitInstrumentCount> kKitInstruments;

// The size of the object for the given file sizes: 2 + Σ(148 + size), in whole pages.
size_t KitAreaSize(const std::array<size_t, kKitInstrumentCount>& fileSizes);

// Writes the count (at 0) and entry `index` of the layout into a zeroed object.
void WriteKitCount(uint8_t* base, int16_t count);
void WriteKitEntry(uint8_t* base, size_t index, int32_t length, uint32_t sampleOffset);

// What the application does with kit problems: Fatal shows the text and ends the instance;
// AskRetry asks the question and returns true for "OK...Try again".
class KitProblemHandler {
public:
    virtual ~KitProblemHandler() = default;
    virtual void Fatal(const std::string& text) = 0;
    virtual bool AskRetry(const std::string& text) = 0;
};

// The drum module's view of a kit. Read-only and unchanging once built, so the audio thread
// reads it without a lock.
class DrumKit {
public:
    DrumKit();
    virtual ~DrumKit() = default;
    DrumKit(const DrumKit&) = delete;
    DrumKit& operator=(const DrumKit&) = delete;

    int16_t InstrumentCount() const { return count_; }
    // First sample and length (in samples) of instrument `index`; null and 0 outside the kit.
    const int16_t* FirstSample(int index) const {
        return index >= 0 && index < count_ ? samples_[size_t(index)] : nullptr;
    }
    int32_t Length(int index) const {
        return index >= 0 && index < count_ ? lengths_[size_t(index)] : 0;
    }
    // The 25 names with the values 0 … 24, from the built-in table.
    const ValueNameTable& InstrumentNames() const { return names_; }
    // The whole object's size in bytes.
    size_t AreaSize() const { return areaSize_; }

protected:
    // Checks every count, offset and length of the object at `base` against `size` and
    // takes the instruments from it. False (and nothing taken) for a damaged or foreign
    // object.
    bool Attach(const uint8_t* base, size_t size);

private:
    int16_t count_ = 0;
    std::array<const int16_t*, kKitInstrumentCount> samples_{};
    std::array<int32_t, kKitInstrumentCount> lengths_{};
    ValueNameTable names_;
    size_t areaSize_ = 0;
};
