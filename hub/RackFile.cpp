/*
 * Reads and writes whole racks, in the current chunked format and in the older fixed layout,
 * between a stdio stream and a RackState. ReadRackFileOfAnyKind looks at the first four bytes and
 * hands the stream to the matching reader, which stores the parts that the LoadSelection picks
 * directly in the caller's state. A read that fails midway therefore leaves the parts already read
 * in place. Problems go out through Warn as they are met; badly sized or unknown chunks are
 * skipped, while short reads of data end the load with an error. The readers seek, so the stream
 * must be seekable.
 */
#include "hub/RackFile.h"

#include "hub/ChunkHeader.h"
#include "kit/app/AlertSink.h"
#include "kit/app/Alerts.h"
#include "kit/app/FourCC.h"
#include "rack/PatternExtension.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// Chunk tags are four-character codes stored as little-endian words, so 'cnfg' reads "gfnc"
// in the file.
constexpr uint32_t kTagConfig = FourCC("cnfg");
constexpr uint32_t kTagBank = FourCC("bank");
constexpr uint32_t kTagSliders = FourCC("slid");
constexpr uint32_t kTagSequences = FourCC("sequ");
constexpr uint32_t kTagDrums = FourCC("drum");
constexpr uint32_t kTagSongs = FourCC("song");
constexpr uint32_t kTagLiving = FourCC("lvpt");

// These lengths are part of the file format: the reader skips a chunk whose length differs, so a
// record that changes size would make existing files lose that chunk.
constexpr uint32_t kSlidersLength = sizeof(SliderRecord) * kSlotCount;     // 1088
constexpr uint32_t kSequencesLength = sizeof(SequenceRecord) * kSlotCount; // 448
constexpr uint32_t kDrumsLength = sizeof(DrumMapRecord) * kSlotCount;      // 1888
constexpr uint32_t kSongHeadersLength = sizeof(SongInfo) * kSlotCount;     // 160
// The bank index takes 2 bytes and the four inner chunk headers 8 each, then come the records: 2 +
// 32 + 1088 + 448 + 1888 + 160 = 3618. Song steps are added on top, 8 bytes apiece.
constexpr uint32_t kBankFixedLength =
    2 + 4 * 8 + kSlidersLength + kSequencesLength + kDrumsLength + kSongHeadersLength; // 3618
static_assert(kBankFixedLength == 3618);

// The living pattern chunk: one entry per slot of either bank whose pattern or drum map has
// an extension that is not the default. An entry is the bank (int8), the slot (int8), two
// reserved bytes, then the slot's extension (SlotExtension).
constexpr uint32_t kLivingEntryLength = 4 + sizeof(SlotExtension); // 100
// One entry for each slot of both banks, 100 * 2 * 8 = 1600 bytes; a longer chunk would have to
// repeat a slot.
constexpr uint32_t kLivingMaxLength = kLivingEntryLength * kBankCount * kSlotCount;

// Old format records.
constexpr size_t kOldSequenceSize = 48;
constexpr size_t kOldSliderSize = 104;
// 2 bytes of instrument, 1 of mute and 16 velocities make 19; the other 5 are written as zero and
// ignored when read.
constexpr size_t kOldDrumLineSize = 24;
constexpr size_t kOldDrumMapSize = kOldDrumLineSize * kDrumPatternCount; // 96

// A short read counts as failure. Size 0 succeeds without touching the stream, so the possibly
// null data() of an empty vector is never passed on.
bool ReadBytes(std::FILE* file, void* data, size_t size) {
    return size == 0 || std::fread(data, 1, size, file) == size;
}

// True means that stdio took the bytes, not that they reached the disk; the caller still has to
// check the flush and the close.
bool WriteBytes(std::FILE* file, const void* data, size_t size) {
    return size == 0 || std::fwrite(data, 1, size, file) == size;
}

// Bytes between the file's position and its end: no count read from a file may ask for more.
// What is left from the position to the end; works on any seekable stream (a file in
// memory has no descriptor to ask).
long BytesLeft(std::FILE* file) {
    // Any failure gives 0, which callers see as a file too short for what it claims. The position
    // is put back before returning, so the next read goes on where it was.
    const long position = std::ftell(file);
    if (position < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(file);
    if (std::fseek(file, position, SEEK_SET) != 0)
        return 0;
    return end > position ? end - position : 0;
}

// A seek past the end succeeds too; it is the next read that then fails.
bool SkipTo(std::FILE* file, long position) {
    return std::fseek(file, position, SEEK_SET) == 0;
}

bool Skip(std::FILE* file, uint32_t length) {
    return std::fseek(file, long(length), SEEK_CUR) == 0;
}

// Reads `count` steps into `song`; false (and an empty song) when the file holds fewer.
bool ReadSongSteps(std::FILE* file, int32_t count, RackSong& song) {
    // A zero or negative count is an empty song, not an error.
    if (count <= 0) {
        song.Clear();
        return true;
    }
    // Checked before the allocation, so a damaged count can't ask for gigabytes. The product is
    // taken in 64 bits, since a large count times 8 doesn't fit in 32.
    if (int64_t(count) * int64_t(sizeof(SongStep)) > BytesLeft(file)) {
        song.Clear();
        return false;
    }
    std::vector<SongStep> steps(static_cast<size_t>(count));
    if (!ReadBytes(file, steps.data(), steps.size() * sizeof(SongStep))) {
        song.Clear();
        return false;
    }
    song.SetSteps(std::move(steps));
    return true;
}

// The song headers and steps of one bank. Files from this writer hold the eight headers
// first and then every song's steps in slot order; files written the other way interleave
// each header with its steps. Whichever layout's step counts account exactly for the bytes
// left in the bank chunk wins, the first one when both do.
int ReadSongs(std::FILE* file, const char* fileName, long bankEnd, RackSong (&songs)[kSlotCount]) {
    const long start = std::ftell(file);
    SongInfo headers[kSlotCount];
    if (!ReadBytes(file, headers, sizeof headers)) {
        for (RackSong& song : songs)
            song.Clear();
        Warn("can't read %s", fileName);
        return -1;
    }
    // Negative counts add nothing, as ReadSongSteps treats them as empty. With songs of 3 and 5
    // steps and six empty ones, the grouped layout needs 160 + 8 * 8 = 224 bytes from `start` to
    // `bankEnd`.
    int64_t headerSteps = 0;
    for (const SongInfo& info : headers)
        headerSteps += info.stepCount > 0 ? info.stepCount : 0;
    const bool grouped = start + long(kSongHeadersLength) + headerSteps * 8 == bankEnd;

    bool interleaved = false;
    if (!grouped) {
        // Walks the headers as if each were followed by its own steps: with 2 steps in song 0, the
        // header of song 1 lies at 20 + 16 = 36 from `start`. The layout counts only if the walk
        // lands exactly on `bankEnd`.
        long position = start;
        interleaved = true;
        for (int slot = 0; slot < kSlotCount && interleaved; ++slot) {
            SongInfo info;
            if (!SkipTo(file, position) || !ReadBytes(file, &info, sizeof info)) {
                interleaved = false;
                break;
            }
            position += long(sizeof info) + (info.stepCount > 0 ? long(info.stepCount) * 8 : 0);
            interleaved = position <= bankEnd;
        }
        interleaved = interleaved && position == bankEnd;
    }

    if (interleaved) {
        SkipTo(file, start);
        for (int slot = 0; slot < kSlotCount; ++slot) {
            RackSong& song = songs[slot];
            if (!ReadBytes(file, &song.info, sizeof song.info)) {
                song.Clear();
                Warn("can't read %s", fileName);
                return -1;
            }
            // A copy, because reading the steps may change `song.info`; the reserved bytes are put
            // back from it afterwards.
            SongInfo info = song.info;
            if (!ReadSongSteps(file, info.stepCount, song)) {
                Warn("Can't read songs in file %s, name\n", fileName);
                return -1;
            }
            std::memcpy(song.info.reserved, info.reserved, sizeof info.reserved);
        }
        return 0;
    }

    // Taken also when neither layout fits; the size check in ReadSongSteps then limits what is
    // read. The seek is needed because the trial walk may have left the stream anywhere.
    SkipTo(file, start + long(kSongHeadersLength));
    for (int slot = 0; slot < kSlotCount; ++slot)
        songs[slot].info = headers[slot];
    for (int slot = 0; slot < kSlotCount; ++slot) {
        RackSong& song = songs[slot];
        if (!ReadSongSteps(file, headers[slot].stepCount, song)) {
            // All headers were copied in before any steps, so the later songs would claim steps
            // that were never read. The failing song was already cleared by ReadSongSteps.
            for (int rest = slot + 1; rest < kSlotCount; ++rest)
                songs[rest].Clear();
            Warn("Can't read songs in file %s, name\n", fileName);
            return -1;
        }
        std::memcpy(song.info.reserved, headers[slot].reserved, sizeof headers[slot].reserved);
    }
    return 0;
}

enum class BankResult { Done, Error, NextChunk };

// Reads the inner chunks of a selected bank. Ends at the end of the file (Done), after an
// error (Error), or at a chunk that is not part of a bank, whose header is left in
// `tag`/`length` for the caller (NextChunk).
BankResult ReadBankChunks(std::FILE* file, const char* fileName, long bankEnd, RackBank& bank,
                          uint32_t& tag, uint32_t& length) {
    // The loop doesn't stop at `bankEnd` but at the first tag that isn't a bank's; only the songs
    // use `bankEnd`.
    for (;;) {
        // Any header that can't be read is taken as the end of the file, not as an error.
        if (ReadChunkHeader(file, &tag, &length) != 0)
            return BankResult::Done;
        if (tag == kTagSliders) {
            // A chunk of the wrong size is skipped whole, and the bank keeps the sliders it had.
            if (length != kSlidersLength) {
                Warn("too much wierd shit in this file (bad slider info lengh)");
                Skip(file, length);
            } else if (!ReadBytes(file, bank.sliders, sizeof bank.sliders)) {
                Warn("can't read %s", fileName);
                return BankResult::Error;
            }
        } else if (tag == kTagSequences) {
            if (length != kSequencesLength) {
                Warn("too much wierd shit in this file (bad sequence info lengh)");
                Skip(file, length);
            } else if (!ReadBytes(file, bank.sequences, sizeof bank.sequences)) {
                Warn("can't read %s", fileName);
                return BankResult::Error;
            } else {
                bank.ClearSequenceExtensions(); // until a living pattern chunk says otherwise
            }
        } else if (tag == kTagDrums) {
            if (length != kDrumsLength) {
                Warn("too much wierd shit in this file (bad drum info lengh)");
                Skip(file, length);
            } else if (!ReadBytes(file, bank.drumMaps, sizeof bank.drumMaps)) {
                Warn("can't read %s", fileName);
                return BankResult::Error;
            } else {
                bank.ClearDrumMapExtensions();
            }
        } else if (tag == kTagSongs) {
            if (length != kSongHeadersLength) {
                Warn("too much wierd shit in this file (bad song info lengh)");
                // The song chunk's length covers just the headers, and the steps follow outside
                // it. Skipping by `length` would land in the steps and read them as a chunk
                // header, so the whole rest of the bank is passed over.
                SkipTo(file, bankEnd);
            } else if (ReadSongs(file, fileName, bankEnd, bank.songs) != 0) {
                return BankResult::Error;
            }
        } else {
            // The header has been consumed by now, so the caller must use `tag` and `length` as
            // they are and not read another.
            return BankResult::NextChunk;
        }
    }
}

// The living pattern chunk's data: empty when every slot keeps the defaults.
std::string LivingChunkData(const RackState& state) {
    std::string data;
    for (int bank = 0; bank < kBankCount; ++bank)
        for (int slot = 0; slot < kSlotCount; ++slot) {
            const SequenceExtension& sequence = state.banks[bank].sequenceExtensions[slot];
            const DrumMapExtension& drums = state.banks[bank].drumMapExtensions[slot];
            if (IsDefault(sequence) && IsDefault(drums))
                continue;
            data += char(bank);
            data += char(slot);
            // A string literal of zero bytes would append nothing, because it ends at its first
            // zero; hence the explicit count.
            data += std::string(2, '\0');
            // These bytes must be exactly sizeof(SlotExtension) long, or ReadLivingChunk's
            // division into entries no longer fits.
            data += SlotExtensionBytes(sequence, drums);
        }
    return data;
}

// The four helpers copy with memcpy so that a value may lie at any byte offset. The byte order is
// the machine's own, and the file needs it to be little-endian.
void PutInt16(uint8_t* at, int16_t value) {
    std::memcpy(at, &value, 2);
}
void PutInt32(uint8_t* at, int32_t value) {
    std::memcpy(at, &value, 4);
}
int16_t GetInt16(const uint8_t* at) {
    int16_t value;
    std::memcpy(&value, at, 2);
    return value;
}
int32_t GetInt32(const uint8_t* at) {
    int32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

} // namespace

// The magic is four bytes without a terminator, so it is compared with memcmp and not as a string.
RackFileKind IdentifyRackFile(const char magic[4]) {
    if (std::memcmp(magic, "2kar", 4) == 0)
        return RackFileKind::Current;
    if (std::memcmp(magic, "1kar", 4) == 0)
        return RackFileKind::Old1;
    if (std::memcmp(magic, "0kar", 4) == 0)
        return RackFileKind::Old0;
    return RackFileKind::Unknown;
}

// Only a short read is an error. A bad length or entry is reported and passed over with result 0,
// since the rest of the rack is still usable. The chunk has to come after the banks, because
// reading a bank's sequences or drum maps resets their extensions.
int ReadLivingChunk(std::FILE* file, const char* fileName, uint32_t length,
                    const LoadSelection& selection, RackState& state) {
    // The length must be a whole number of entries: 300 is three of them, while 250 is refused.
    if (length == 0 || length % kLivingEntryLength != 0 || length > kLivingMaxLength) {
        Warn("bad living pattern chunk length %u in %s", unsigned(length), fileName);
        Skip(file, length);
        return 0;
    }
    bool seen[kBankCount][kSlotCount] = {};
    for (uint32_t entry = 0; entry < length / kLivingEntryLength; ++entry) {
        uint8_t raw[kLivingEntryLength];
        if (!ReadBytes(file, raw, sizeof raw)) {
            Warn("can't read %s", fileName);
            return -1;
        }
        // The bytes are signed, so 0xFF becomes -1 and not 255.
        const int bank = int8_t(raw[0]);
        const int slot = int8_t(raw[1]);
        SequenceExtension sequence;
        DrumMapExtension drums;
        // The bank and slot must be checked before they index `seen` and the state's arrays.
        if (!ValidBank(bank) || !ValidSlot(slot) ||
            !ReadSlotExtension(raw + 4, sizeof(SlotExtension), &sequence, &drums)) {
            Warn("bad living pattern for bank %d, 303 %d in %s", bank, slot, fileName);
            continue;
        }
        // The first entry for a slot wins.
        if (seen[bank][slot]) {
            Warn("living pattern for bank %d, 303 %d twice in %s", bank, slot, fileName);
            continue;
        }
        // Marked before the selection is looked at, so a repeated entry is reported even for a
        // bank that isn't being loaded.
        seen[bank][slot] = true;
        if (bank == 0 ? !selection.running : !selection.bank)
            continue;
        state.banks[bank].sequenceExtensions[slot] = sequence;
        state.banks[bank].drumMapExtensions[slot] = drums;
    }
    return 0;
}

int ReadRackFile(std::FILE* file, const char* fileName, const LoadSelection& selection,
                 RackState& state) {
    // The file starts with the magic and one more word, which is read to get past it but not
    // tested. Chunks follow until no further header can be read.
    char magic[4];
    uint32_t length = 0;
    if (!ReadBytes(file, magic, 4) || !ReadBytes(file, &length, 4)) {
        Warn("can't read %s", fileName);
        return -1;
    }
    if (IdentifyRackFile(magic) != RackFileKind::Current) {
        Warn("%s not an appropriate file", fileName);
        return -1;
    }

    int configsRead = 0;
    bool livingRead = false;
    uint32_t tag = 0;
    bool pending = false; // a header already read by a bank that ended at it
    for (;;) {
        if (!pending && ReadChunkHeader(file, &tag, &length) != 0)
            return 0;
        pending = false;
        if (tag == kTagConfig) {
            // At most two configs are taken, the first into configs[0] and the second into
            // configs[1]; a third is reported and skipped.
            if (configsRead >= 2 || length != sizeof(ConfigRecord)) {
                Warn("too much wierd shit in this file: bad config %d", configsRead);
                Skip(file, length);
            } else if (selection.config) {
                if (!ReadBytes(file, &state.configs[configsRead], sizeof(ConfigRecord))) {
                    Warn("can't read config %s", fileName);
                    return -1;
                }
                ++configsRead;
            } else {
                Skip(file, length);
            }
        } else if (tag == kTagBank) {
            // Must be computed before the index is read, because the chunk's length counts those 2
            // bytes. A bank without steps whose data starts at 1000 ends at 4618.
            const long bankEnd = std::ftell(file) + long(length);
            int16_t index = 0;
            if (!ReadBytes(file, &index, sizeof index)) {
                Warn("can't read %s", fileName);
                return -1;
            }
            if (index != 0 && index != 1) {
                Warn("too much wierd shit in this file (bank too high)");
                SkipTo(file, bankEnd);
            } else if ((index == 0 && !selection.running) || (index == 1 && !selection.bank)) {
                // An unselected bank is jumped over whole, inner chunks and steps included, and
                // the state's bank stays as it is.
                SkipTo(file, bankEnd);
            } else {
                switch (ReadBankChunks(file, fileName, bankEnd, state.banks[index], tag, length)) {
                case BankResult::Done:
                    return 0;
                case BankResult::Error:
                    return -1;
                case BankResult::NextChunk:
                    // ReadBankChunks has already taken the next chunk's header off the stream;
                    // reading another would lose that chunk.
                    pending = true;
                    break;
                }
            }
        } else if (tag == kTagLiving) {
            if (livingRead) {
                Warn("more than one living pattern chunk in %s", fileName);
                Skip(file, length);
            } else if (ReadLivingChunk(file, fileName, length, selection, state) != 0) {
                return -1;
            }
            // Set even if the first chunk had a bad length, so a second one is never used in its
            // place.
            livingRead = true;
        } else {
            // An unknown chunk can be passed over because its header gives its length, so files
            // with additional chunks still load.
            Warn("too much wierd shit in this file (unexpected type %x)", unsigned(tag));
            Skip(file, length);
        }
    }
}

// Returns 0 for a rack read whole, -1 for a failure that may have changed part of `state`, and -2
// if there weren't even four bytes, in which case `state` is untouched. MessHandler::Load stops
// early only on -2.
int ReadRackFileOfAnyKind(std::FILE* file, const char* fileName, const LoadSelection& selection,
                          RackState& state) {
    char magic[4];
    if (std::fread(magic, 1, 4, file) != 4) {
        Warn("can't read %s", fileName);
        return -2;
    }
    // Each reader checks the magic itself, so the stream has to start from the beginning again.
    std::rewind(file);
    switch (IdentifyRackFile(magic)) {
    case RackFileKind::Current:
        return ReadRackFile(file, fileName, selection, state);
    case RackFileKind::Old0:
    case RackFileKind::Old1: {
        // A file from the old writer holds the running bank's image, then bank A's.
        int result = 0;
        if (selection.running)
            result = ReadOldRackImage(
                file, fileName, selection.config ? &state.configs[0] : nullptr, state.banks[0]);
        if (selection.bank &&
            ReadOldRackImage(file, fileName, &state.configs[1], state.banks[1]) != 0)
            result = -1;
        return result;
    }
    case RackFileKind::Unknown:
        Warn("%s not an appropriate file", fileName);
        break;
    }
    return -1;
}

// Same read, but each alert's text goes to `problem`. The sink keeps only a reference to it, which
// is enough because the whole read happens within this call.
int ReadRackFileOfAnyKind(std::FILE* file, const char* fileName, const LoadSelection& selection,
                          RackState& state,
                          const std::function<void(const std::string&)>& problem) {
    class ProblemSink : public AlertSink {
    public:
        explicit ProblemSink(const std::function<void(const std::string&)>& problem)
            : problem_(problem) {}
        // The buttons are ignored and 0 is returned, so nobody is asked anything.
        int Go(const std::string& text, const std::vector<std::string>&) override {
            problem_(text);
            return 0;
        }

    private:
        const std::function<void(const std::string&)>& problem_;
    } sink(problem);
    // A named object, so that it lasts for the whole read; being declared after `sink`, it is also
    // gone before it.
    const ThreadAlertSink alerts(sink);
    return ReadRackFileOfAnyKind(file, fileName, selection, state);
}

// Writes the header, both configs, both banks and, if needed, the living chunk. `ok` guards each
// step, so nothing more is written after a failure and a single alert reports it.
int WriteRackFile(std::FILE* file, const char* fileName, const RackState& state) {
    const uint32_t zero = 0;
    bool ok = WriteBytes(file, "2kar", 4) && WriteBytes(file, &zero, 4);
    for (int n = 0; ok && n < 2; ++n)
        ok = WriteChunkHeader(file, kTagConfig, sizeof(ConfigRecord)) == 0 &&
             WriteBytes(file, &state.configs[n], sizeof(ConfigRecord));
    // An int16_t because the index goes into the file as its own two bytes.
    for (int16_t index = 0; ok && index < kBankCount; ++index) {
        const RackBank& bank = state.banks[index];
        // The bank's length is written ahead of its contents, so the steps are counted first: 10
        // steps give 3618 + 80 = 3698.
        uint32_t steps = 0;
        for (const RackSong& song : bank.songs)
            steps += uint32_t(song.Count());
        // The headers are written from copies: the count comes from the steps really held, which
        // ReadSongs needs to recognise the layout, and `stepListRef` is zeroed so nothing of the
        // running program gets into the file.
        SongInfo headers[kSlotCount];
        for (int slot = 0; slot < kSlotCount; ++slot) {
            headers[slot] = bank.songs[slot].info;
            headers[slot].stepCount = bank.songs[slot].Count();
            headers[slot].stepListRef = 0;
        }
        ok = WriteChunkHeader(file, kTagBank, kBankFixedLength + 8 * steps) == 0 &&
             WriteBytes(file, &index, sizeof index) &&
             WriteChunkHeader(file, kTagSliders, kSlidersLength) == 0 &&
             WriteBytes(file, bank.sliders, kSlidersLength) &&
             WriteChunkHeader(file, kTagSequences, kSequencesLength) == 0 &&
             WriteBytes(file, bank.sequences, kSequencesLength) &&
             WriteChunkHeader(file, kTagDrums, kDrumsLength) == 0 &&
             WriteBytes(file, bank.drumMaps, kDrumsLength) &&
             WriteChunkHeader(file, kTagSongs, kSongHeadersLength) == 0 &&
             WriteBytes(file, headers, kSongHeadersLength);
        if (!ok)
            break;
        // All steps follow the eight headers in slot order, outside the song chunk's own length
        // but inside the bank's. This is the layout that ReadSongs tries first.
        for (const RackSong& song : bank.songs) {
            if (!WriteBytes(file, song.steps.data(), song.steps.size() * sizeof(SongStep))) {
                Warn("Can't write songs in file %s, name\n", fileName);
                return -1;
            }
        }
    }
    // Only a rack that uses living patterns has the chunk, after the banks: any other saves
    // exactly as it did before there were any, and an older reader skips it (with an alert)
    // and plays the rest.
    const std::string living = ok ? LivingChunkData(state) : std::string();
    if (!living.empty())
        ok = WriteChunkHeader(file, kTagLiving, uint32_t(living.size())) == 0 &&
             WriteBytes(file, living.data(), living.size());
    if (!ok) {
        Warn("can't write %s", fileName);
        return -1;
    }
    return 0;
}

// Reads one image from the stream's position: magic, config, eight sequences, eight slider
// records, eight drum maps (Old1 only), then the steps of all songs. There are no chunk lengths to
// resynchronise by, so any short read ends it.
int ReadOldRackImage(std::FILE* file, const char* fileName, ConfigRecord* config, RackBank& bank) {
    char magic[4];
    if (!ReadBytes(file, magic, 4)) {
        Warn("can't read %s", fileName);
        return -1;
    }
    const RackFileKind kind = IdentifyRackFile(magic);
    if (kind != RackFileKind::Old0 && kind != RackFileKind::Old1) {
        Warn("%s not an (old) rack save file\n", fileName);
        return -1;
    }
    // Read even when the caller wants no config, since the sequences start right after it.
    ConfigRecord image;
    if (!ReadBytes(file, &image, sizeof image)) {
        Warn("can't read %s", fileName);
        return -1;
    }
    if (config)
        *config = image;

    // Each song's step count sits in its slot's sequence record, but the steps come at the very
    // end, so the counts are kept until then.
    int32_t counts[kSlotCount] = {};
    bank.ClearSequenceExtensions(); // the old formats have no living patterns
    for (int slot = 0; slot < kSlotCount; ++slot) {
        uint8_t raw[kOldSequenceSize];
        if (!ReadBytes(file, raw, sizeof raw)) {
            Warn("Can't read sequences in file %s", fileName);
            return -1;
        }
        SequenceRecord& seq = bank.sequences[slot];
        seq.start = GetInt16(raw + 0);
        seq.end = GetInt16(raw + 2);
        counts[slot] = GetInt32(raw + 4);
        std::memcpy(&seq.begin, raw + 8, 4);
        // The old format holds the tempo as a whole number.
        seq.tempo = float(GetInt16(raw + 12));
        std::memcpy(seq.notes, raw + 14, 16);
        std::memcpy(seq.velocities, raw + 30, 16);
        seq.playMode = GetInt16(raw + 46);
        // Until its steps are read the song is empty, so a failure anywhere below (or at the
        // next slot's sequence) leaves no header claiming steps that are not there.
        bank.songs[slot].Clear();
    }
    // Empties the songs from `fromSlot` on; those before it were read completely and stay.
    auto clearUnread = [&](int fromSlot) {
        for (int slot = fromSlot; slot < kSlotCount; ++slot)
            bank.songs[slot].Clear();
    };

    for (int slot = 0; slot < kSlotCount; ++slot) {
        uint8_t raw[kOldSliderSize];
        if (!ReadBytes(file, raw, sizeof raw)) {
            clearUnread(0);
            Warn("Can't read slider info in file %s", fileName);
            return -1;
        }
        // Old and current slider records differ in layout, so the parts are moved by byte offset.
        // Any change to SliderRecord's fields has to be matched here and in WriteOldRackImage.
        auto* rec = reinterpret_cast<uint8_t*>(&bank.sliders[slot]);
        std::memcpy(rec + 4, raw + 4, 56);   // cutoff .. synth level
        std::memset(rec + 60, 0, 20);        // reserved words 60 to 79
        // These 36 bytes lie 20 further on in the current record: 68 to 103 become 88 to 123.
        std::memcpy(rec + 88, raw + 68, 36); // LFO rates, depths and switches
    }

    // An Old0 image has no drum maps, so the bank keeps the ones it holds, along with their
    // extensions.
    if (kind == RackFileKind::Old1) {
        bank.ClearDrumMapExtensions();
        for (int slot = 0; slot < kSlotCount; ++slot) {
            uint8_t raw[kOldDrumMapSize];
            if (!ReadBytes(file, raw, sizeof raw)) {
                clearUnread(0);
                Warn("Can't read drum map in file %s \n", fileName);
                return -1;
            }
            for (int k = 0; k < kDrumPatternCount; ++k) {
                const uint8_t* line = raw + k * kOldDrumLineSize;
                DrumPattern& pattern = bank.drumMaps[slot].patterns[k];
                pattern.instrument = GetInt16(line);
                pattern.mute = line[2];
                std::memcpy(pattern.velocity, line + 3, 16);
                // The old line stores no rolls, so each hit gets 1: velocities 0, 90, 0 give rolls
                // 0, 1, 0. Level and pan aren't stored either and are set to fixed values.
                for (int s = 0; s < kStepCount; ++s)
                    pattern.roll[s] = pattern.velocity[s] != 0 ? 1 : 0;
                pattern.level = 1.0f;
                pattern.pan = 0.0f;
            }
        }
    }

    // An Old0 step lacks the fourth byte, the drum map.
    const size_t stepSize = kind == RackFileKind::Old1 ? 4 : 3;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const int32_t count = counts[slot];
        if (count <= 0) {
            bank.songs[slot].Clear();
            continue;
        }
        // As in ReadSongSteps, the count is checked against the file before memory is allocated
        // for it.
        if (int64_t(count) * int64_t(stepSize) > BytesLeft(file)) {
            clearUnread(slot);
            Warn("Can't read songs in file %s, name\n", fileName);
            return -1;
        }
        std::vector<uint8_t> raw(size_t(count) * stepSize);
        if (!ReadBytes(file, raw.data(), raw.size())) {
            clearUnread(slot);
            Warn("Can't read songs in file %s, name\n", fileName);
            return -1;
        }
        std::vector<SongStep> steps(static_cast<size_t>(count));
        for (size_t i = 0; i < steps.size(); ++i) {
            const uint8_t* old = raw.data() + i * stepSize;
            SongStep& step = steps[i];
            step = SongStep{};
            // The old step has no command, so it is set to -1.
            step.command = -1;
            step.drumMute = old[0];
            // Signed bytes, so a stored 0xFF comes back as -1. A three-byte step gets the same -1
            // for its drum map.
            step.sequence = int8_t(old[1]);
            step.slider = int8_t(old[2]);
            step.drumMap = stepSize == 4 ? int8_t(old[3]) : int8_t(-1);
        }
        bank.songs[slot].SetSteps(std::move(steps));
    }
    return 0;
}

// Writes one bank with one config, always as "1kar". A full old file is two such images in a row,
// which MessHandler::Save makes with two calls. Whatever the old records have no room for, such as
// pattern extensions, isn't saved.
int WriteOldRackImage(std::FILE* file, const char* fileName, const ConfigRecord& config,
                      const RackBank& bank) {
    bool ok = WriteBytes(file, "1kar", 4) && WriteBytes(file, &config, sizeof config);
    for (int slot = 0; ok && slot < kSlotCount; ++slot) {
        const SequenceRecord& seq = bank.sequences[slot];
        uint8_t raw[kOldSequenceSize] = {};
        PutInt16(raw + 0, seq.start);
        PutInt16(raw + 2, seq.end);
        // Taken from the steps themselves, because the reader relies on it to split the steps at
        // the end between the songs.
        PutInt32(raw + 4, bank.songs[slot].Count());
        std::memcpy(raw + 8, &seq.begin, 4);
        // The fraction is cut off: 125.5 is saved as 125.
        PutInt16(raw + 12, int16_t(seq.tempo));
        std::memcpy(raw + 14, seq.notes, 16);
        std::memcpy(raw + 30, seq.velocities, 16);
        PutInt16(raw + 46, seq.playMode);
        ok = WriteBytes(file, raw, sizeof raw);
    }
    for (int slot = 0; ok && slot < kSlotCount; ++slot) {
        const auto* rec = reinterpret_cast<const uint8_t*>(&bank.sliders[slot]);
        // Zeroed so that the bytes not copied below are the same in every file.
        uint8_t raw[kOldSliderSize] = {};
        std::memcpy(raw + 4, rec + 4, 56);
        std::memcpy(raw + 60, rec + 60, 4);
        // The old record has only two words between the synth values and the LFO part, so record
        // bytes 76 to 79 move to 64. ReadOldRackImage doesn't take these two words back; it clears
        // 60 to 79.
        std::memcpy(raw + 64, rec + 76, 4);
        std::memcpy(raw + 68, rec + 88, 36);
        ok = WriteBytes(file, raw, sizeof raw);
    }
    for (int slot = 0; ok && slot < kSlotCount; ++slot) {
        uint8_t raw[kOldDrumMapSize] = {};
        for (int k = 0; k < kDrumPatternCount; ++k) {
            const DrumPattern& pattern = bank.drumMaps[slot].patterns[k];
            uint8_t* line = raw + k * kOldDrumLineSize;
            PutInt16(line, pattern.instrument);
            line[2] = pattern.mute;
            // Rolls, level and pan have no place in the line; on reading, every hit gets roll 1.
            std::memcpy(line + 3, pattern.velocity, 16);
        }
        ok = WriteBytes(file, raw, sizeof raw);
    }
    if (!ok) {
        Warn("can't write %s", fileName);
        return -1;
    }
    for (const RackSong& song : bank.songs) {
        for (const SongStep& step : song.steps) {
            // Four bytes per step, without the command, so a step read back has command -1.
            const uint8_t raw[4] = {step.drumMute, uint8_t(step.sequence), uint8_t(step.slider),
                                    uint8_t(step.drumMap)};
            if (!WriteBytes(file, raw, sizeof raw)) {
                Warn("Can't write songs in file %s, name\n", fileName);
                return -1;
            }
        }
    }
    return 0;
}

// Runs WriteRackFile on a stream in memory, so the bytes are the same as a saved file's. An empty
// string means failure, since even the smallest rack file has a header.
std::string RackFileBytes(const RackState& state) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* memory = open_memstream(&buffer, &size);
    if (!memory)
        return {};
    const int result = WriteRackFile(memory, "rack", state);
    // The stream must be closed before `buffer` and `size` are used: only a flush or close brings
    // them up to date. The buffer then belongs to this function and is freed below.
    std::fclose(memory);
    // The size is passed explicitly because the data contains zero bytes.
    std::string bytes = result == 0 ? std::string(buffer, size) : std::string();
    std::free(buffer);
    return bytes;
}
