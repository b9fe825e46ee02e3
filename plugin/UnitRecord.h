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
    int32_t songSteps = 0; // steps of `song` in use
    std::array<SongStep, kUnitSongSteps> song{};
    SliderRecord bankSliders[kSlotCount]{};
    SequenceRecord bankSequences[kSlotCount]{};
    DrumMapRecord bankDrumMaps[kSlotCount]{};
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

constexpr uint32_t kUnitStateVersion = 1;

// The binary form. Appends to `bytes` (allocates: not for the audio thread).
void EncodeUnitRecord(const UnitRecord& record, std::string& bytes);
// Reads a binary form over `record`, which keeps what the form does not hold. False (and
// `record` unchanged) when the bytes are no unit state at all.
bool DecodeUnitRecord(const void* bytes, size_t size, UnitRecord& record);
