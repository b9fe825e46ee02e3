// The binary form of the plugin's state: a frozen fixture of the current form read and
// written byte for byte, and states from other builds (chunks missing, unknown, cut) read as
// far as they go.
#include "plugin/UnitRecord.h"
#include "rack/RackDefaults.h"
#include "testsupport/GoldenFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// Written only when golden files are being regenerated. An ordinary run just reads it, so a
// changed form shows up as a mismatch instead of being quietly recorded.
const fs::path kFixture = fs::path(BRUME62_PLUGIN_FIXTURES) / "unit-state-2.bin";
// The form before the probabilities and ratchets, written by Sample() as it was then.
const fs::path kFormerFixture = fs::path(BRUME62_PLUGIN_FIXTURES) / "unit-state-1.bin";

// A record unlike a fresh one in every part the form holds.
UnitRecord Sample() {
    // Starts from the fresh record, so a value the form fails to carry comes back as its default
    // and the comparison with Sample() catches it.
    UnitRecord record = UnitRecord::Fresh();
    record.sliders.cutoff = 0.25f;
    record.sliders.waveform = 4;
    record.sliders.lfoRetrigger[2] = 0;
    // The whole record is assigned first. Tempo and play mode set before it would be overwritten.
    record.sequence = DefaultSequenceRecordFor(kBankA, 6);
    record.sequence.tempo = 133.0f;
    record.sequence.playMode = kPlaySong;
    record.drumMap = DefaultDrumMapRecordFor(kBankA, 3);
    record.drumMap.patterns[2].roll[5] = 3;
    // Must match the number of song entries filled below, since ExpectSameRecord compares only the
    // first songSteps of them.
    record.songSteps = 3;
    record.song[0] = SongStep{-1, 0xFF, 0, 2, 0, -1, 0, 4};
    record.song[1] = SongStep{-1, 0x05, 0, 7, 0, 1, 0, -1};
    record.song[2] = SongStep{3, 0xFF, 0, -1, 0, -1, 0, -1};
    record.bankSequences[5].notes[9] = 55;
    record.bankSliders[7].feedback = 0.5f;
    record.bankDrumMaps[1].patterns[0].instrument = 12;
    // Unlike the fresh record's kSyncHost, so the cases below can tell a sync that was read from
    // one that fell back.
    record.sync = kSyncOff;
    record.transmitChannel = 7;
    record.extension.sequence.probability[3] = 50;
    record.extension.sequence.ratchet[7] = 3;
    record.extension.drums.probability[1][4] = 25;
    // Slots 2 and 6 serve the out-of-range case below: slot 2 is spoilt and must lose this 4,
    // while slot 6 must still deliver its 0.
    record.bankExtensions[2].sequence.ratchet[0] = 4;
    record.bankExtensions[6].drums.probability[3][15] = 0;
    return record;
}

// Sample() as a build before the probabilities and ratchets kept it.
UnitRecord FormerSample() {
    // Derived from Sample(), so changing anything there except the extensions also changes what
    // the older fixture is expected to hold, and no test here rewrites that fixture.
    UnitRecord record = Sample();
    const UnitRecord fresh = UnitRecord::Fresh();
    record.extension = fresh.extension;
    std::copy(std::begin(fresh.bankExtensions), std::end(fresh.bankExtensions),
              record.bankExtensions);
    return record;
}

std::string Encoded(const UnitRecord& record) {
    std::string bytes;
    EncodeUnitRecord(record, bytes);
    return bytes;
}

// Compares the records' bytes rather than their fields, so floats must match bit for bit. Parts
// are checked separately, so a failure names the part that differs.
void ExpectSameRecord(const UnitRecord& a, const UnitRecord& b) {
    EXPECT_EQ(std::memcmp(&a.sliders, &b.sliders, sizeof a.sliders), 0);
    EXPECT_EQ(std::memcmp(&a.sequence, &b.sequence, sizeof a.sequence), 0);
    EXPECT_EQ(std::memcmp(&a.drumMap, &b.drumMap, sizeof a.drumMap), 0);
    // Returns from this helper on a mismatch, so the next line never compares songs of different
    // lengths. Entries past songSteps are not compared.
    ASSERT_EQ(a.songSteps, b.songSteps);
    EXPECT_EQ(std::memcmp(a.song.data(), b.song.data(), size_t(a.songSteps) * sizeof(SongStep)), 0);
    EXPECT_EQ(std::memcmp(a.bankSliders, b.bankSliders, sizeof a.bankSliders), 0);
    EXPECT_EQ(std::memcmp(a.bankSequences, b.bankSequences, sizeof a.bankSequences), 0);
    EXPECT_EQ(std::memcmp(a.bankDrumMaps, b.bankDrumMaps, sizeof a.bankDrumMaps), 0);
    EXPECT_EQ(a.sync, b.sync);
    EXPECT_EQ(a.transmitChannel, b.transmitChannel);
    EXPECT_EQ(std::memcmp(&a.extension, &b.extension, sizeof a.extension), 0);
    EXPECT_EQ(std::memcmp(a.bankExtensions, b.bankExtensions, sizeof a.bankExtensions), 0);
}

// The chunks of a form by tag, to build forms other builds might write.
struct Chunk {
    // Four characters in stored order, which is the tag's letters backwards.
    std::string tag;
    // The payload alone. Form() works out the length again, so a test may resize the body freely.
    std::string body;
};

// Skips the 8-byte header, then reads a 4-byte tag, a 4-byte length and the body, with no padding
// between chunks. A chunk at 8 with a 20-byte body puts the next at 8 + 8 + 20 = 36.
std::vector<Chunk> Chunks(const std::string& bytes) {
    std::vector<Chunk> chunks;
    for (size_t at = 8; at + 8 <= bytes.size();) {
        uint32_t length = 0;
        // Copied out because chunks follow bodies of any length, so the word may not be aligned.
        std::memcpy(&length, bytes.data() + at + 4, 4);
        chunks.push_back({bytes.substr(at, 4), bytes.substr(at + 8, length)});
        at += 8 + length;
    }
    return chunks;
}

// The inverse of Chunks(): the header and unchanged chunks of a form give back the same bytes.
std::string Form(const std::string& header, const std::vector<Chunk>& chunks) {
    std::string bytes = header;
    for (const Chunk& chunk : chunks) {
        const uint32_t length = uint32_t(chunk.body.size());
        bytes += chunk.tag;
        bytes.append(reinterpret_cast<const char*>(&length), 4);
        bytes += chunk.body;
    }
    return bytes;
}

// Checks each direction on its own: the encoder against the stored bytes, the decoder against
// Sample(). A round trip alone would miss a change made to both alike.
TEST(UnitRecordForm, TheFrozenFixtureReadsAndWritesByteForByte) {
    const std::string written = Encoded(Sample());
    if (RegeneratingGoldenFiles()) {
        std::ofstream(kFixture, std::ios::binary) << written;
        GTEST_SKIP() << "wrote " << kFixture;
    }
    std::ifstream in(kFixture, std::ios::binary);
    const std::string fixture(std::istreambuf_iterator<char>(in), {});
    // A missing file also reads as empty, so it stops here with its path.
    ASSERT_FALSE(fixture.empty()) << kFixture;
    EXPECT_EQ(written, fixture) << "the form changed: keep this fixture as an older form's";
    UnitRecord read = UnitRecord::Fresh();
    ASSERT_TRUE(DecodeUnitRecord(fixture.data(), fixture.size(), read));
    ExpectSameRecord(read, Sample());
}

TEST(UnitRecordForm, AStateFromBeforeTheProbabilitiesPlaysEveryStepOnce) {
    std::ifstream in(kFormerFixture, std::ios::binary);
    const std::string fixture(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(fixture.empty()) << kFormerFixture;
    UnitRecord read = UnitRecord::Fresh();
    ASSERT_TRUE(DecodeUnitRecord(fixture.data(), fixture.size(), read));
    // The older form carries no extensions, so those of the fresh record passed to the decoder
    // must survive.
    ExpectSameRecord(read, FormerSample());
    EXPECT_TRUE(IsDefault(read.extension.sequence) && IsDefault(read.extension.drums));
}

TEST(UnitRecordForm, OtherBuildsFormsReadAsFarAsTheyGo) {
    const std::string current = Encoded(Sample());
    const std::string header = current.substr(0, 8);
    const std::vector<Chunk> chunks = Chunks(current);
    // The cases below pick chunks by position, 0 to 7, so a chunk added or dropped must stop the
    // test here.
    ASSERT_EQ(chunks.size(), 8u);
    const UnitRecord fresh = UnitRecord::Fresh();
    std::string newer = header;
    newer[4] = 9; // a later version, with a chunk this build does not know in the middle
    std::vector<Chunk> withUnknown = chunks;
    // Goes between the sequence and the drum map. Everything after it reads correctly only if the
    // decoder skips exactly 37 bytes.
    withUnknown.insert(withUnknown.begin() + 2, Chunk{"futr", std::string(37, 'x')});
    std::vector<Chunk> slidersOnly{chunks[0]};
    std::vector<Chunk> shortSequence = chunks;
    shortSequence[1].body.resize(20); // too short a record: the fresh one stays
    std::string cut = current;
    // The chunk's length word stays as it was and now claims three bytes more than remain.
    cut.resize(cut.size() - 3); // the last chunk (the probabilities and ratchets) cut off
    std::vector<Chunk> oddValues = chunks;
    // The explicit size keeps the zero byte, which would otherwise end the string.
    oddValues[5].body = std::string("\x03\x00", 2); // a 303 to follow: the host's transport
    oddValues[6].body = std::string("\x40", 1);     // no MIDI channel 64: off
    std::vector<Chunk> longSong = chunks;
    int32_t claimed = 5000; // more steps claimed than held
    // The song's body opens with its step count. Only that changes; the three steps behind it
    // stay.
    longSong[3].body.replace(0, 4, reinterpret_cast<const char*>(&claimed), 4);
    std::vector<Chunk> badChance = chunks;
    badChance[7].body[3] = 7;                // the running pattern's step 3 at 7 %: not offered
    // Each slot takes 96 bytes, the running pattern first, and its ratchets start 16 bytes in: 96
    // + 192 + 16 = 304.
    badChance[7].body[96 + 2 * 96 + 16] = 9; // bank slot 2's step 0 struck nine times

    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        void (*check)(const UnitRecord& read, const UnitRecord& fresh);
    };
    const Case cases[] = {
        {"a newer build's form", Form(newer, withUnknown), true,
         [](const UnitRecord& read, const UnitRecord&) { ExpectSameRecord(read, Sample()); }},
        {"an older build's form without most chunks", Form(header, slidersOnly), true,
         [](const UnitRecord& read, const UnitRecord& fresh) {
             EXPECT_EQ(read.sliders.cutoff, 0.25f);
             EXPECT_EQ(std::memcmp(&read.sequence, &fresh.sequence, sizeof read.sequence), 0);
             EXPECT_EQ(read.songSteps, 0);
             EXPECT_EQ(read.sync, kSyncHost);
         }},
        {"a record chunk too short", Form(header, shortSequence), true,
         [](const UnitRecord& read, const UnitRecord& fresh) {
             EXPECT_EQ(std::memcmp(&read.sequence, &fresh.sequence, sizeof read.sequence), 0);
             // The song lies behind the short chunk, so this shows that reading went on past it.
             EXPECT_EQ(read.songSteps, 3);
         }},
        {"a form cut short", cut, true,
         [](const UnitRecord& read, const UnitRecord& fresh) {
             EXPECT_EQ(read.transmitChannel, 7);
             // One bad step rejects the whole slot, including the valid drum probability of 25
             // that Sample() set.
             EXPECT_EQ(std::memcmp(&read.extension, &fresh.extension, sizeof read.extension), 0);
         }},
        {"values this build cannot serve", Form(header, oddValues), true,
         [](const UnitRecord& read, const UnitRecord&) {
             EXPECT_EQ(read.sync, kSyncHost);
             EXPECT_EQ(read.transmitChannel, 0);
         }},
        {"a song that claims more steps than it holds", Form(header, longSong), true,
         [](const UnitRecord& read, const UnitRecord&) { EXPECT_EQ(read.songSteps, 3); }},
        {"a slot's probability or ratchet out of range", Form(header, badChance), true,
         [](const UnitRecord& read, const UnitRecord& fresh) {
             // The slot with a bad value stays as it was; the others read.
             EXPECT_EQ(std::memcmp(&read.extension, &fresh.extension, sizeof read.extension), 0);
             EXPECT_EQ(read.bankExtensions[2].sequence.ratchet[0], kSingleStrike);
             EXPECT_EQ(read.bankExtensions[6].drums.probability[3][15], 0);
         }},
        {"no unit state", std::string("2kar") + current.substr(4), false, nullptr},
        {"nothing", std::string(), false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, so nothing decoded earlier can hide a value that was not read.
        UnitRecord read = fresh;
        EXPECT_EQ(DecodeUnitRecord(c.bytes.data(), c.bytes.size(), read), c.ok);
        // Cases without a check are the refused forms, which must leave the record untouched.
        if (c.check != nullptr)
            c.check(read, fresh);
        else
            ExpectSameRecord(read, fresh);
    }
}

} // namespace
