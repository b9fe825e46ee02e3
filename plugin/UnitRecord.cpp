#include "plugin/UnitRecord.h"

#include "rack/MessageCodes.h" // FourCC
#include "rack/RackDefaults.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'B', '6', '2', 'U'};
constexpr size_t kHeaderSize = 8;      // magic and version
constexpr size_t kChunkHeaderSize = 8; // tag and length

constexpr uint32_t kTagSliders = FourCC("sldr");
constexpr uint32_t kTagSequence = FourCC("sequ");
constexpr uint32_t kTagDrumMap = FourCC("drum");
constexpr uint32_t kTagSong = FourCC("song");     // int32 count, then the steps
constexpr uint32_t kTagBank = FourCC("bnkA");     // sliders, sequences, drum maps of 8 slots
constexpr uint32_t kTagSync = FourCC("sync");     // int16
constexpr uint32_t kTagTransmit = FourCC("mdtx"); // uint8

constexpr size_t kBankSize =
    kSlotCount * (sizeof(SliderRecord) + sizeof(SequenceRecord) + sizeof(DrumMapRecord));
static_assert(kBankSize == 3424);

void PutWord(std::string& bytes, uint32_t word) {
    const char le[4] = {char(word), char(word >> 8), char(word >> 16), char(word >> 24)};
    bytes.append(le, 4);
}

uint32_t GetWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutChunk(std::string& bytes, uint32_t tag, const void* data, size_t size) {
    PutWord(bytes, tag);
    PutWord(bytes, uint32_t(size));
    bytes.append(static_cast<const char*>(data), size);
}

// Copies a whole record out of a chunk; a shorter chunk leaves the record as it is.
template <typename Record>
void TakeRecord(const uint8_t* data, size_t size, Record& record) {
    if (size >= sizeof record)
        std::memcpy(&record, data, sizeof record);
}

} // namespace

UnitRecord UnitRecord::Fresh() {
    UnitRecord record;
    record.sliders = DefaultSliderRecord(kRunningBank, 0);
    record.sequence = DefaultSequenceRecordFor(kRunningBank, 0);
    record.drumMap = DefaultDrumMapRecordFor(kRunningBank, 0);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        record.bankSliders[slot] = DefaultSliderRecord(kBankA, slot);
        record.bankSequences[slot] = DefaultSequenceRecordFor(kBankA, slot);
        record.bankDrumMaps[slot] = DefaultDrumMapRecordFor(kBankA, slot);
    }
    record.transmitChannel = uint8_t(DefaultConfigRecord().channels[0].transmit);
    return record;
}

void EncodeUnitRecord(const UnitRecord& record, std::string& bytes) {
    bytes.append(kMagic, sizeof kMagic);
    PutWord(bytes, kUnitStateVersion);
    PutChunk(bytes, kTagSliders, &record.sliders, sizeof record.sliders);
    PutChunk(bytes, kTagSequence, &record.sequence, sizeof record.sequence);
    PutChunk(bytes, kTagDrumMap, &record.drumMap, sizeof record.drumMap);
    const int32_t steps = std::clamp(record.songSteps, 0, kUnitSongSteps);
    std::string song;
    PutWord(song, uint32_t(steps));
    song.append(reinterpret_cast<const char*>(record.song.data()),
                size_t(steps) * sizeof(SongStep));
    PutChunk(bytes, kTagSong, song.data(), song.size());
    std::string bank;
    bank.append(reinterpret_cast<const char*>(record.bankSliders), sizeof record.bankSliders);
    bank.append(reinterpret_cast<const char*>(record.bankSequences), sizeof record.bankSequences);
    bank.append(reinterpret_cast<const char*>(record.bankDrumMaps), sizeof record.bankDrumMaps);
    PutChunk(bytes, kTagBank, bank.data(), bank.size());
    PutChunk(bytes, kTagSync, &record.sync, sizeof record.sync);
    PutChunk(bytes, kTagTransmit, &record.transmitChannel, sizeof record.transmitChannel);
}

bool DecodeUnitRecord(const void* bytes, size_t size, UnitRecord& record) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (p == nullptr || size < kHeaderSize || std::memcmp(p, kMagic, sizeof kMagic) != 0)
        return false;
    UnitRecord read = record;
    for (size_t at = kHeaderSize; size - at >= kChunkHeaderSize;) {
        const uint32_t tag = GetWord(p + at);
        const uint32_t length = GetWord(p + at + 4);
        at += kChunkHeaderSize;
        if (length > size - at)
            break; // a cut chunk: what came before stands
        const uint8_t* data = p + at;
        at += length;
        switch (tag) {
        case kTagSliders:
            TakeRecord(data, length, read.sliders);
            break;
        case kTagSequence:
            TakeRecord(data, length, read.sequence);
            break;
        case kTagDrumMap:
            TakeRecord(data, length, read.drumMap);
            break;
        case kTagSong:
            if (length >= 4) {
                const int64_t stated = int32_t(GetWord(data));
                const int64_t held = int64_t((length - 4) / sizeof(SongStep));
                const int32_t steps = int32_t(
                    std::clamp<int64_t>(std::min(stated, held), 0, int64_t(kUnitSongSteps)));
                std::memcpy(read.song.data(), data + 4, size_t(steps) * sizeof(SongStep));
                read.songSteps = steps;
            }
            break;
        case kTagBank:
            if (length >= kBankSize) {
                std::memcpy(read.bankSliders, data, sizeof read.bankSliders);
                data += sizeof read.bankSliders;
                std::memcpy(read.bankSequences, data, sizeof read.bankSequences);
                data += sizeof read.bankSequences;
                std::memcpy(read.bankDrumMaps, data, sizeof read.bankDrumMaps);
            }
            break;
        case kTagSync:
            if (length >= sizeof read.sync) {
                int16_t sync = 0;
                std::memcpy(&sync, data, sizeof sync);
                read.sync = UnitRecord::UnitSync(sync);
            }
            break;
        case kTagTransmit:
            if (length >= 1)
                read.transmitChannel = data[0] <= 16 ? data[0] : 0;
            break;
        default:
            break; // a newer build's chunk
        }
    }
    record = read;
    return true;
}
