/*
 * Turns a unit's record into tagged chunks and back, and compares or copies records part by part.
 * A bit mask of parts runs through it all: the comparison yields one, and the encoder and the copy
 * take one, so only what changed needs to travel. Encoding computes the exact size before it
 * writes a byte. Decoding fills a copy of the caller's record and hands it over at the end, so
 * parts that are absent keep their old values. The size computation, the encoder and the decoder
 * must agree on each chunk's layout, so a change to one means a change to all three.
 */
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
// The running slot's extension, then bank A's eight, each in the rack file's 96-byte form.
constexpr uint32_t kTagLiving = FourCC("lvpt");

constexpr size_t kBankSize =
    kSlotCount * (sizeof(SliderRecord) + sizeof(SequenceRecord) + sizeof(DrumMapRecord));
// Eight slots at 428 bytes for the three records together. A change in a record's size stops the
// build here, since it would shift every array after the first in the bank chunk.
static_assert(kBankSize == 3424);
// The running extension comes first, so bank slot n lies at index 1 + n.
constexpr size_t kLivingSize = (1 + kSlotCount) * sizeof(SlotExtension);

// Writes into a buffer whose room the caller has checked.
class FormWriter {
public:
    explicit FormWriter(uint8_t* out) : at_(out), start_(out) {}
    // Low byte first whatever the machine: a length of 3424 (0x0D60) goes out as 60 0D 00 00.
    void Word(uint32_t word) {
        const uint8_t le[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                               uint8_t(word >> 24)};
        Bytes(le, 4);
    }
    void Bytes(const void* data, size_t size) {
        std::memcpy(at_, data, size);
        at_ += size;
    }
    // The length counts the body alone, without the 8 bytes of tag and length; the decoder steps
    // on by the same rule.
    void Chunk(uint32_t tag, const void* data, size_t size) {
        Word(tag);
        Word(uint32_t(size));
        Bytes(data, size);
    }
    size_t Written() const { return size_t(at_ - start_); }

private:
    uint8_t* at_;
    uint8_t* const start_;
};

// Sizing, writing, comparing and copying a song all take the count from here, so a songSteps out
// of range can neither run past the array nor make them disagree.
int32_t SongStepsOf(const UnitRecord& record) {
    return std::clamp(record.songSteps, 0, kUnitSongSteps);
}

// The bytes the form of `parts` takes.
size_t FormSize(const UnitRecord& record, uint32_t parts) {
    // Must mirror EncodeUnitParts, whose only bounds check rests on this sum. A form of the sync
    // alone takes 8 + 8 + 2 = 18 bytes.
    size_t size = kHeaderSize;
    auto chunk = [&](uint32_t part, size_t body) {
        if ((parts & part) != 0)
            size += kChunkHeaderSize + body;
    };
    chunk(kUnitSliders, sizeof record.sliders);
    chunk(kUnitSequence, sizeof record.sequence);
    chunk(kUnitDrumMap, sizeof record.drumMap);
    // An empty song still has its 4-byte count, which is how a reader learns that the song was
    // cleared.
    chunk(kUnitSong, 4 + size_t(SongStepsOf(record)) * sizeof(SongStep));
    chunk(kUnitBank, kBankSize);
    chunk(kUnitSync, sizeof record.sync);
    chunk(kUnitTransmit, sizeof record.transmitChannel);
    chunk(kUnitLiving, kLivingSize);
    return size;
}

// Built from single bytes, so the word may lie at any address; a chunk with an odd length leaves
// the next one unaligned.
uint32_t GetWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Copies a whole record out of a chunk; a shorter chunk leaves the record as it is.
template <typename Record>
void TakeRecord(const uint8_t* data, size_t size, Record& record) {
    // A longer chunk is accepted too, and only its first part is read.
    if (size >= sizeof record)
        std::memcpy(&record, data, sizeof record);
}

// One slot's extension out of the living chunk; one with a value out of range stays as it was.
void TakeExtension(const uint8_t* data, SlotExtension& extension) {
    ReadSlotExtension(data, sizeof extension, &extension.sequence, &extension.drums);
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
    // One plain extension serves the running slot and all eight of the bank. The song and the sync
    // are not set in this function: they keep the member defaults, no steps and the host.
    const SlotExtension plain{DefaultSequenceExtension(), DefaultDrumMapExtension()};
    record.extension = plain;
    std::fill(std::begin(record.bankExtensions), std::end(record.bankExtensions), plain);
    record.transmitChannel = uint8_t(DefaultConfigRecord().channels[0].transmit);
    return record;
}

void EncodeUnitRecord(const UnitRecord& record, std::string& bytes) {
    const size_t at = bytes.size();
    // Grows the string by exactly the size of the form, and takes the pointer only afterwards
    // because resizing may move the bytes.
    bytes.resize(at + FormSize(record, kAllUnitParts));
    EncodeUnitParts(record, kAllUnitParts, reinterpret_cast<uint8_t*>(bytes.data() + at),
                    bytes.size() - at);
}

size_t EncodeUnitParts(const UnitRecord& record, uint32_t parts, uint8_t* out, size_t capacity) {
    // Checked before the first write, so a refusal leaves `out` untouched. With no parts named the
    // result is the bare 8-byte header, so 0 can only mean failure.
    if (out == nullptr || FormSize(record, parts) > capacity)
        return 0;
    FormWriter form(out);
    form.Bytes(kMagic, sizeof kMagic);
    form.Word(kUnitStateVersion);
    if (parts & kUnitSliders)
        form.Chunk(kTagSliders, &record.sliders, sizeof record.sliders);
    if (parts & kUnitSequence)
        form.Chunk(kTagSequence, &record.sequence, sizeof record.sequence);
    if (parts & kUnitDrumMap)
        form.Chunk(kTagDrumMap, &record.drumMap, sizeof record.drumMap);
    if (parts & kUnitSong) {
        const int32_t steps = SongStepsOf(record);
        const size_t bytes = size_t(steps) * sizeof(SongStep);
        form.Word(kTagSong);
        form.Word(uint32_t(4 + bytes));
        form.Word(uint32_t(steps));
        form.Bytes(record.song.data(), bytes);
    }
    // The three arrays go out whole, one after the other and not slot by slot; the decoder reads
    // them in this order.
    if (parts & kUnitBank) {
        form.Word(kTagBank);
        form.Word(uint32_t(kBankSize));
        form.Bytes(record.bankSliders, sizeof record.bankSliders);
        form.Bytes(record.bankSequences, sizeof record.bankSequences);
        form.Bytes(record.bankDrumMaps, sizeof record.bankDrumMaps);
    }
    if (parts & kUnitSync)
        form.Chunk(kTagSync, &record.sync, sizeof record.sync);
    if (parts & kUnitTransmit)
        form.Chunk(kTagTransmit, &record.transmitChannel, sizeof record.transmitChannel);
    if (parts & kUnitLiving) {
        form.Word(kTagLiving);
        form.Word(uint32_t(kLivingSize));
        form.Bytes(&record.extension, sizeof record.extension);
        form.Bytes(record.bankExtensions, sizeof record.bankExtensions);
    }
    return form.Written();
}

uint32_t DifferingUnitParts(const UnitRecord& a, const UnitRecord& b) {
    // Compares stored bytes, not values, so two numbers that are equal but stored differently
    // count as a difference.
    auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    uint32_t parts = 0;
    if (!same(a.sliders, b.sliders))
        parts |= kUnitSliders;
    if (!same(a.sequence, b.sequence))
        parts |= kUnitSequence;
    if (!same(a.drumMap, b.drumMap))
        parts |= kUnitDrumMap;
    const int32_t steps = SongStepsOf(a);
    // The counts are compared first, so the steps are looked at only when both songs have the same
    // length. What lies beyond the steps in use is ignored.
    if (steps != SongStepsOf(b) ||
        std::memcmp(a.song.data(), b.song.data(), size_t(steps) * sizeof(SongStep)) != 0)
        parts |= kUnitSong;
    if (!same(a.bankSliders, b.bankSliders) || !same(a.bankSequences, b.bankSequences) ||
        !same(a.bankDrumMaps, b.bankDrumMaps))
        parts |= kUnitBank;
    if (a.sync != b.sync)
        parts |= kUnitSync;
    if (a.transmitChannel != b.transmitChannel)
        parts |= kUnitTransmit;
    if (!same(a.extension, b.extension) || !same(a.bankExtensions, b.bankExtensions))
        parts |= kUnitLiving;
    return parts;
}

void CopyUnitParts(const UnitRecord& from, uint32_t parts, UnitRecord& to) {
    if (parts & kUnitSliders)
        to.sliders = from.sliders;
    if (parts & kUnitSequence)
        to.sequence = from.sequence;
    if (parts & kUnitDrumMap)
        to.drumMap = from.drumMap;
    if (parts & kUnitSong) {
        // Steps beyond the copied count keep their old content in `to`, which does no harm because
        // DifferingUnitParts does not look at them.
        to.songSteps = SongStepsOf(from);
        std::copy_n(from.song.begin(), to.songSteps, to.song.begin());
    }
    if (parts & kUnitBank) {
        std::copy_n(from.bankSliders, kSlotCount, to.bankSliders);
        std::copy_n(from.bankSequences, kSlotCount, to.bankSequences);
        std::copy_n(from.bankDrumMaps, kSlotCount, to.bankDrumMaps);
    }
    if (parts & kUnitSync)
        to.sync = from.sync;
    if (parts & kUnitTransmit)
        to.transmitChannel = from.transmitChannel;
    if (parts & kUnitLiving) {
        to.extension = from.extension;
        std::copy_n(from.bankExtensions, kSlotCount, to.bankExtensions);
    }
}

bool DecodeUnitRecord(const void* bytes, size_t size, UnitRecord& record) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (p == nullptr || size < kHeaderSize || std::memcmp(p, kMagic, sizeof kMagic) != 0)
        return false;
    // Works on a copy so that `record` changes in one go at the end. The version word is not
    // consulted; tags and lengths alone decide what is read.
    UnitRecord read = record;
    // `at` never passes `size`, so the subtraction cannot wrap. Fewer than 8 bytes left over
    // cannot hold a chunk header and end the loop.
    for (size_t at = kHeaderSize; size - at >= kChunkHeaderSize;) {
        const uint32_t tag = GetWord(p + at);
        const uint32_t length = GetWord(p + at + 4);
        at += kChunkHeaderSize;
        // Compares with the room left instead of adding to `at`, which a huge length could
        // overflow. In a 40-byte form the first body starts at 16, so a length of 24 is taken and
        // 25 is cut.
        if (length > size - at)
            break; // a cut chunk: what came before stands
        const uint8_t* data = p + at;
        // Moves on before the tag is looked at, so unknown and too short chunks are stepped over
        // as well. If a tag comes twice, the later usable chunk wins.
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
                // The smaller of the stated count and the whole steps present: 12 stated with room
                // for 10 gives 10. A negative count gives an empty song, and anything above 1024
                // is cut.
                const int32_t steps = int32_t(
                    std::clamp<int64_t>(std::min(stated, held), 0, int64_t(kUnitSongSteps)));
                std::memcpy(read.song.data(), data + 4, size_t(steps) * sizeof(SongStep));
                read.songSteps = steps;
            }
            break;
        case kTagBank:
            // All or nothing: a short bank chunk leaves all three arrays as they were.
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
                // Copied through a local because `data` may be unaligned; UnitSync then turns
                // everything but kSyncOff into kSyncHost.
                int16_t sync = 0;
                std::memcpy(&sync, data, sizeof sync);
                read.sync = UnitRecord::UnitSync(sync);
            }
            break;
        case kTagTransmit:
            // A channel beyond 16 switches transmission off instead of being clamped: 17 becomes
            // 0.
            if (length >= 1)
                read.transmitChannel = data[0] <= 16 ? data[0] : 0;
            break;
        case kTagLiving:
            if (length >= kLivingSize) {
                // Each extension is judged on its own, so one that is refused does not keep the
                // other eight from loading.
                TakeExtension(data, read.extension);
                for (int slot = 0; slot < kSlotCount; ++slot)
                    TakeExtension(data + (1 + slot) * sizeof(SlotExtension),
                                  read.bankExtensions[slot]);
            }
            break;
        default:
            break; // a newer build's chunk
        }
    }
    // A form with a valid header but no usable chunk also ends here: it returns true with the
    // record's values unchanged.
    record = read;
    return true;
}
