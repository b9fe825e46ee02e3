// Everything one unit of the plugin keeps, which is its whole saved state: the running
// records of its 303 (knobs, pattern, drum map, song), the bank its song, its shuffle mode
// and its pattern selector load from (bank A of the rack it came from), its sync choice and
// its MIDI transmit channel.
//
// Its binary form is the rack's own: the records' exact byte layouts, little-endian, in
// tagged chunks of a 4-byte tag and a 4-byte length after a magic word and a version. A reader
// takes the chunks it knows, keeps its defaults for the ones that are missing or too short,
// and skips the ones it does not know, so a state saved by an older or a newer build loads.
#pragma once

#include "rack/PatternExtension.h"
#include "rack/RackRecords.h"
#include "rack/SyncSources.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The longest song a unit holds; a longer one is cut. About half an hour at 120 BPM.
constexpr int32_t kUnitSongSteps = 1024;

struct UnitRecord {
    SliderRecord sliders{};
    SequenceRecord sequence{};
    DrumMapRecord drumMap{};
    SlotExtension extension{}; // the probabilities and ratchets of `sequence` and `drumMap`
    int32_t songSteps = 0;     // steps of `song` in use
    std::array<SongStep, kUnitSongSteps> song{};
    SliderRecord bankSliders[kSlotCount]{};
    SequenceRecord bankSequences[kSlotCount]{};
    DrumMapRecord bankDrumMaps[kSlotCount]{};
    SlotExtension bankExtensions[kSlotCount]{};
    int16_t sync = kSyncHost;    // kSyncHost or kSyncOff
    uint8_t transmitChannel = 0; // 0 off, 1 … 16

    // A fresh rack's 303 0 with the rack's built-in bank A, following the host.
    static UnitRecord Fresh();

    // The sync choice a unit can serve for any choice of the rack: its own clock stays its
    // own, every outside clock and every other 303 becomes the host's transport.
    static int16_t UnitSync(int32_t rackSync) {
        return rackSync == kSyncOff ? kSyncOff : kSyncHost;
    }
};

constexpr uint32_t kUnitStateVersion = 2; // 2: the probabilities and ratchets

// The parts of a record, each one chunk of the binary form. A form may hold any of them: a
// reader changes only the parts it holds, which is how the editor and the unit send each
// other what changed.
enum UnitPart : uint32_t {
    kUnitSliders = 1u << 0,
    kUnitSequence = 1u << 1,
    kUnitDrumMap = 1u << 2,
    kUnitSong = 1u << 3,
    kUnitBank = 1u << 4,
    kUnitSync = 1u << 5,
    kUnitTransmit = 1u << 6,
    // The running pattern's and drum map's probabilities and ratchets, and bank A's; a
    // state without them (an older build's) plays every step once, as that build did.
    kUnitLiving = 1u << 7,
    kAllUnitParts = (1u << 8) - 1,
};

// The bytes a form of every part takes at most: the header, eight chunk headers and the parts
// with the longest song.
constexpr size_t kUnitFormCapacity =
    8 + 8 * 8 + (1 + kSlotCount) * sizeof(SlotExtension) + sizeof(SliderRecord) +
    sizeof(SequenceRecord) + sizeof(DrumMapRecord) + 4 + size_t(kUnitSongSteps) * sizeof(SongStep) +
    kSlotCount * (sizeof(SliderRecord) + sizeof(SequenceRecord) + sizeof(DrumMapRecord)) +
    sizeof(int16_t) + sizeof(uint8_t);

// The binary form. Appends to `bytes` (allocates: not for the audio thread).
void EncodeUnitRecord(const UnitRecord& record, std::string& bytes);
// The form of the parts named, written into `out`; the bytes written, or 0 when `capacity` is
// too small. Takes no memory: the audio thread may call it.
size_t EncodeUnitParts(const UnitRecord& record, uint32_t parts, uint8_t* out, size_t capacity);
// The parts in which two records differ (a song by its steps in use).
uint32_t DifferingUnitParts(const UnitRecord& a, const UnitRecord& b);
// Copies the parts named from one record to another.
void CopyUnitParts(const UnitRecord& from, uint32_t parts, UnitRecord& to);
// Reads a binary form over `record`, which keeps what the form does not hold. False (and
// `record` unchanged) when the bytes are no unit state at all.
bool DecodeUnitRecord(const void* bytes, size_t size, UnitRecord& record);
