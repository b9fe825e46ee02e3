/*
 * Checks the rack file readers and writers by passing whole RackState values through temporary
 * files and comparing the bytes, the loaded fields and the alerts raised. Most tests build a state
 * or take the bytes of a fixture, put them in a file through the shared test class, read them into
 * a state that starts from defaults, and often save that state again to compare the bytes. Alerts
 * land in a recording sink that must exist while the reader runs. The old formats hold one bank
 * per image, so their tests call the reader once for each image on the same open file. The last
 * test saves each fixture and demo rack again and compares sizes and digests with a stored
 * manifest.
 */
#include "hub/RackFile.h"

#include "kit/app/FourCC.h"
#include "rack/PatternExtension.h"
#include "testsupport/GoldenFile.h"
#include "testsupport/RecordingAlertSink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Rack files are exercised as real files: a temporary file the test fills and reads.
class RackFileTest : public ::testing::Test {
protected:
    // Closing a file made by std::tmpfile also deletes it, so nothing is left on disk after a
    // test.
    void TearDown() override {
        if (file_)
            std::fclose(file_);
    }

    // The fixture keeps ownership of the returned file, so a test must not close it. A second call
    // closes the previous file and leaves earlier pointers to it invalid. The position is back at
    // the start, ready for a reader.
    std::FILE* FileWith(const Bytes& bytes) {
        if (file_)
            std::fclose(file_);
        file_ = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
        std::rewind(file_);
        return file_;
    }

    // Takes the current position as the length, so it must be called straight after writing, with
    // the position at the end of the data. A failing ftell gives -1, which becomes an empty
    // result, and a short fread trims the result to what was really read.
    static Bytes Contents(std::FILE* file) {
        std::fflush(file);
        long end = std::ftell(file);
        Bytes bytes(size_t(end > 0 ? end : 0));
        std::rewind(file);
        size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
        bytes.resize(got);
        return bytes;
    }

    // Uses a file of its own rather than file_, so a test can save a state without closing the
    // file it is still reading from.
    static Bytes Written(const RackState& state) {
        std::FILE* file = std::tmpfile();
        EXPECT_EQ(WriteRackFile(file, "rack", state), 0);
        Bytes bytes = Contents(file);
        std::fclose(file);
        return bytes;
    }

    // With just the second selection flag set, banks[0], the running bank, is loaded; the third
    // flag selects banks[1], bank A. The default takes everything.
    int Read(const Bytes& bytes, RackState& state, LoadSelection selection = {true, true, true}) {
        return ReadRackFile(FileWith(bytes), "rack", selection, state);
    }

    // A file that can't be opened gives an empty result rather than an error, which is why several
    // tests assert that the bytes are not empty before they use them.
    static Bytes Fixture(const std::string& name) {
        std::ifstream in(std::string(BRUME62_FIXTURES) + "/" + name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // The sink is never handed to the reader or writer. It collects their alerts simply by being
    // alive during the test, so it has to be a member and not a temporary.
    RecordingAlertSink sink_;
    std::FILE* file_ = nullptr;
};

// A state that differs from the defaults everywhere a reader could miss it.
RackState Distinctive() {
    // Values depend on the bank and slot so that data landing in the wrong place shows up. Bank 0
    // slot 3 gets tempo 90 + 3 = 93, and bank 1 slot 0 gets 90 + 8 = 98. The reserved fields are
    // filled too, because a save must hand them back unchanged.
    RackState state = RackState::Defaults();
    for (int b = 0; b < kBankCount; ++b)
        for (int s = 0; s < kSlotCount; ++s) {
            state.banks[b].sliders[s].cutoff = 0.1f * float(s) + float(b);
            state.banks[b].sliders[s].reserved2[1] = 0x1234 + s; // carried unread
            state.banks[b].sequences[s].tempo = 90.0f + float(s + 8 * b);
            state.banks[b].sequences[s].reserved[3] = uint8_t(s);
            state.banks[b].drumMaps[s].patterns[2].velocity[5] = uint8_t(10 + s);
            state.banks[b].songs[s].info.reserved[0] = uint8_t(7 + s);
        }
    std::vector<SongStep> steps;
    // Each step holds three different numbers, such as 0, 1 and 2 for the first one, so two
    // swapped fields would not go unnoticed. Song 2 of bank 0 gets three steps; song 5 of bank 1
    // gets the same three and a fourth. Size checks elsewhere rely on these counts of 3 and 4.
    for (int i = 0; i < 3; ++i)
        steps.push_back(SongStep{-1, 0xFF, 0, int8_t(i), 0, int8_t(i + 1), 0, int8_t(i + 2)});
    state.banks[0].songs[2].SetSteps(steps);
    steps.push_back(SongStep{-1, 0x01, 0, 7, 0, -1, 0, -1});
    state.banks[1].songs[5].SetSteps(steps);
    state.configs[0].controllerMap[7] = int32_t(FourCC("cutf"));
    state.configs[1].globalReceive = 9;
    return state;
}

TEST_F(RackFileTest, ARackWithEmptySongsIs8684Bytes) {
    // The offsets follow from the layout: 8 bytes of file header and two configuration chunks of 8
    // + 704 bytes put the first bank at 1432. Its song chunk starts at 4890, and 8 bytes of header
    // plus eight 20-byte song headers end the bank at 5058. A bank without steps is thus 3626
    // bytes, and 1432 + 2 * 3626 = 8684.
    Bytes bytes = Written(RackState::Defaults());
    ASSERT_EQ(bytes.size(), 8684u);
    EXPECT_EQ(std::memcmp(bytes.data(), "2kar", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "gfnc", 4), 0); // tags are little-endian words
    EXPECT_EQ(std::memcmp(bytes.data() + 1432, "knab", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 4890, "gnos", 4), 0);
    EXPECT_EQ(sink_.Count(), 0u);
}

TEST_F(RackFileTest, WholeStateRoundTripsByteForByte) {
    Bytes original = Written(Distinctive());
    // A step takes 8 bytes in the file, so the seven steps of the two songs add 56 bytes, giving
    // 8740.
    EXPECT_EQ(original.size(), 8684u + 8 * (3 + 4));
    RackState loaded = RackState::Defaults();
    ASSERT_EQ(Read(original, loaded), 0);
    // Comparing a second save with the first covers fields that no expectation names, the reserved
    // ones among them.
    EXPECT_EQ(Written(loaded), original);
    EXPECT_EQ(loaded.banks[1].songs[5].Count(), 4);
    EXPECT_EQ(loaded.banks[1].songs[5].steps[3].sequence, 7);
    EXPECT_EQ(loaded.banks[0].songs[2].info.stepListRef, 0u);
    EXPECT_EQ(sink_.Count(), 0u);
}

TEST_F(RackFileTest, CheckedInCurrentFixtureLoadsAndSavesIdentically) {
    Bytes fixture = Fixture("current-with-songs.2kar");
    ASSERT_FALSE(fixture.empty());
    RackState loaded = RackState::Defaults();
    ASSERT_EQ(Read(fixture, loaded), 0);
    EXPECT_EQ(Written(loaded), fixture);
}

TEST_F(RackFileTest, RunningOnlySkipsBankAAndTheConfigurations) {
    Bytes file = Written(Distinctive());
    RackState loaded = RackState::Defaults();
    const RackState defaults = RackState::Defaults();
    ASSERT_EQ(Read(file, loaded, {false, true, false}), 0);
    EXPECT_FLOAT_EQ(loaded.banks[0].sequences[3].tempo, 93.0f);
    // The file holds different values for bank A, so equality with the defaults shows that its
    // chunk was passed over and not merely read without effect.
    EXPECT_EQ(std::memcmp(&loaded.banks[1].sequences, &defaults.banks[1].sequences,
                          sizeof defaults.banks[1].sequences),
              0);
    EXPECT_EQ(loaded.banks[1].songs[5].Count(), 0);
    EXPECT_EQ(std::memcmp(loaded.configs, defaults.configs, sizeof loaded.configs), 0);
}

TEST_F(RackFileTest, SongsWrittenInterleavedAreReadToo) {
    // The same rack with each song header followed by its own steps.
    RackState state = Distinctive();
    Bytes grouped = Written(state);
    // Moving the steps behind their own headers changes the order but not the size, so the chunk
    // lengths already in the file stay right. Bank 1 is copied as it was, which makes one file
    // hold both layouts.
    Bytes interleaved(grouped.begin(), grouped.begin() + 4898); // up to bank 0's headers
    const RackBank& bank0 = state.banks[0];
    for (int s = 0; s < kSlotCount; ++s) {
        // 4898 is the song chunk at 4890 plus its 8-byte header. Song 2's header is therefore at
        // 4898 + 40 = 4938 in the grouped file.
        const uint8_t* header = grouped.data() + 4898 + 20 * s;
        interleaved.insert(interleaved.end(), header, header + 20);
        // Copying the steps straight from memory works because a SongStep has the same 8 bytes in
        // memory as in the file.
        auto* steps = reinterpret_cast<const uint8_t*>(bank0.songs[s].steps.data());
        interleaved.insert(interleaved.end(), steps, steps + 8 * bank0.songs[s].Count());
    }
    // Bank 1 starts after bank 0's 160 bytes of headers and its three steps: 4898 + 160 + 24 =
    // 5082.
    size_t bank1 = 4898 + 160 + 8 * 3;
    interleaved.insert(interleaved.end(), grouped.begin() + long(bank1), grouped.end());

    RackState loaded = RackState::Defaults();
    ASSERT_EQ(Read(interleaved, loaded), 0);
    // The writer puts the headers together again, so the interleaved input comes back as the
    // grouped bytes.
    EXPECT_EQ(Written(loaded), grouped);
    EXPECT_EQ(sink_.Count(), 0u);
}

// A result of 0 means that the reader raised an alert but carried on; -1 means that it gave up.
// The alert text is compared exactly, with its spelling and any final newline, so changing a
// message in the reader means changing it here.
struct MalformedCase {
    const char* fixture;
    int result;
    const char* alert;
};

class MalformedFixtures : public RackFileTest,
                          public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedFixtures, GiveTheirAlert) {
    const MalformedCase& c = GetParam();
    Bytes bytes = Fixture(c.fixture);
    ASSERT_FALSE(bytes.empty()) << c.fixture;
    RackState loaded = RackState::Defaults();
    EXPECT_EQ(Read(bytes, loaded), c.result);
    const std::vector<std::string> alerts = sink_.Texts();
    ASSERT_FALSE(alerts.empty());
    // Just the first alert is compared, so a case may raise more after it.
    EXPECT_EQ(alerts.front(), c.alert);
}

INSTANTIATE_TEST_SUITE_P(
    RackFile, MalformedFixtures,
    ::testing::Values(
        MalformedCase{"not-a-rack.bin", -1, "rack not an appropriate file"},
        MalformedCase{"three-configs.2kar", 0, "too much wierd shit in this file: bad config 2"},
        MalformedCase{"unknown-top-chunk.2kar", 0,
                      "too much wierd shit in this file (unexpected type 78787878)"},
        MalformedCase{"unknown-bank-chunk.2kar", 0,
                      "too much wierd shit in this file (unexpected type 78787878)"},
        MalformedCase{"bad-song-length.2kar", 0,
                      "too much wierd shit in this file (bad song info lengh)"},
        MalformedCase{"bank-too-high.2kar", 0, "too much wierd shit in this file (bank too high)"},
        MalformedCase{"truncated-steps.2kar", -1, "Can't read songs in file rack, name\n"},
        MalformedCase{"huge-step-count.2kar", -1, "Can't read songs in file rack, name\n"},
        MalformedCase{"short-config.2kar", -1, "can't read config rack"}));

TEST_F(RackFileTest, UnknownChunkInsideABankEndsItAndReadingGoesOn) {
    RackState loaded = RackState::Defaults();
    // Result 0 is part of the rule: an unknown chunk costs the rest of its own bank, not the load.
    // The reader must still find where the next bank starts.
    ASSERT_EQ(Read(Fixture("unknown-bank-chunk.2kar"), loaded), 0);
    // The fixture's bank A chunk follows the unknown one and is still read.
    EXPECT_FLOAT_EQ(loaded.banks[1].sequences[0].tempo, 133.0f);
}

TEST_F(RackFileTest, AWrongSongLengthSkipsTheRestOfItsBank) {
    RackState loaded = RackState::Defaults();
    ASSERT_EQ(Read(Fixture("bad-song-length.2kar"), loaded), 0);
    // Skipping the rest of the bank must not raise a further alert for each thing skipped.
    EXPECT_EQ(sink_.Count(), 1u);
    EXPECT_FLOAT_EQ(loaded.banks[1].sequences[0].tempo, 133.0f);
}

TEST_F(RackFileTest, OldImagesConvert) {
    RackState loaded = RackState::Defaults();
    std::FILE* file = FileWith(Fixture("old-two-images.1kar"));
    // Each call reads one image and leaves the position at the start of the next, so the order of
    // these two calls decides which bank gets which image.
    ASSERT_EQ(ReadOldRackImage(file, "rack", &loaded.configs[0], loaded.banks[0]), 0);
    ASSERT_EQ(ReadOldRackImage(file, "rack", &loaded.configs[1], loaded.banks[1]), 0);
    const SequenceRecord& seq = loaded.banks[0].sequences[1];
    EXPECT_FLOAT_EQ(seq.tempo, 140.0f);
    EXPECT_FLOAT_EQ(seq.begin, 2.5f);
    EXPECT_EQ(seq.notes[3], 41);
    const DrumPattern& line = loaded.banks[0].drumMaps[1].patterns[0];
    EXPECT_EQ(line.instrument, 3);
    EXPECT_EQ(line.roll[0], 1);
    EXPECT_EQ(line.roll[1], 0);
    EXPECT_FLOAT_EQ(line.level, 1.0f);
    EXPECT_FLOAT_EQ(loaded.banks[0].sliders[1].cutoff, 0.25f);
    EXPECT_EQ(loaded.banks[0].sliders[1].reserved1[0], 0);
    ASSERT_EQ(loaded.banks[0].songs[1].Count(), 2);
    const SongStep& step = loaded.banks[0].songs[1].steps[1];
    EXPECT_EQ(step.command, -1);
    EXPECT_EQ(step.sequence, 4);
    EXPECT_EQ(step.drumMap, 6);
    EXPECT_EQ(loaded.configs[1].globalReceive, 5);
    EXPECT_EQ(sink_.Count(), 0u);
}

TEST_F(RackFileTest, OldestImagesHaveNoDrumMapsAndKeepEveryDrumMap) {
    RackState loaded = RackState::Defaults();
    const RackState defaults = RackState::Defaults();
    std::FILE* file = FileWith(Fixture("old-one-image.0kar"));
    // A null configuration pointer asks for the bank without its configuration.
    ASSERT_EQ(ReadOldRackImage(file, "rack", nullptr, loaded.banks[0]), 0);
    EXPECT_EQ(std::memcmp(loaded.banks[0].drumMaps, defaults.banks[0].drumMaps,
                          sizeof defaults.banks[0].drumMaps),
              0);
    ASSERT_EQ(loaded.banks[0].songs[0].Count(), 3);
    // These images carry no drum map number for a step, so the reader fills in -1, which leaves
    // the drum map as it is.
    EXPECT_EQ(loaded.banks[0].songs[0].steps[0].drumMap, -1);
    EXPECT_EQ(loaded.banks[0].songs[0].steps[2].slider, 2);
    // A second image is not there.
    EXPECT_EQ(ReadOldRackImage(file, "rack", nullptr, loaded.banks[1]), -1);
    EXPECT_EQ(sink_.Texts().back(), "can't read rack");
}

TEST_F(RackFileTest, OldWriterRoundTripsWhatTheOldFormatHolds) {
    RackState state = Distinctive();
    std::FILE* file = std::tmpfile();
    // The two images go into one file back to back, with no rewind until both are written, because
    // the reader expects the second to follow the first directly.
    ASSERT_EQ(WriteOldRackImage(file, "rack", state.configs[0], state.banks[0]), 0);
    ASSERT_EQ(WriteOldRackImage(file, "rack", state.configs[1], state.banks[1]), 0);
    std::rewind(file);
    RackState loaded = RackState::Defaults();
    ASSERT_EQ(ReadOldRackImage(file, "rack", &loaded.configs[0], loaded.banks[0]), 0);
    ASSERT_EQ(ReadOldRackImage(file, "rack", &loaded.configs[1], loaded.banks[1]), 0);
    std::fclose(file);
    for (int b = 0; b < kBankCount; ++b)
        for (int s = 0; s < kSlotCount; ++s) {
            EXPECT_EQ(std::memcmp(state.banks[b].sequences[s].notes,
                                  loaded.banks[b].sequences[s].notes, 32),
                      0);
            // The expected tempo goes through int because the old format holds whole tempos. The
            // ones used here run from 90 to 105 without fractions, so the cast changes nothing for
            // them.
            EXPECT_FLOAT_EQ(loaded.banks[b].sequences[s].tempo,
                            float(int(state.banks[b].sequences[s].tempo)));
            EXPECT_FLOAT_EQ(loaded.banks[b].sliders[s].cutoff, state.banks[b].sliders[s].cutoff);
            ASSERT_EQ(loaded.banks[b].songs[s].Count(), state.banks[b].songs[s].Count());
        }
    EXPECT_EQ(loaded.banks[1].songs[5].steps[3].drumMute, 0x01);
    EXPECT_EQ(std::memcmp(&loaded.configs[0], &state.configs[0], sizeof(ConfigRecord)), 0);
}

TEST_F(RackFileTest, AnOldImageWithAHostileStepCountIsRefusedWithoutAllocating) {
    Bytes bytes = Fixture("old-one-image.0kar");
    int32_t huge = 0x7fffffff;
    // The count lies 4 bytes into slot 0's sequence record, which follows 4 bytes and the 704-byte
    // configuration: offset 712. At 8 bytes a step, 2147483647 steps would need about 16 GiB, so
    // the count can't be used as a size before it is checked.
    std::memcpy(bytes.data() + 4 + 704 + 4, &huge, 4); // slot 0's step count
    RackState loaded = RackState::Defaults();
    EXPECT_EQ(ReadOldRackImage(FileWith(bytes), "rack", nullptr, loaded.banks[0]), -1);
    EXPECT_EQ(sink_.Texts().back(), "Can't read songs in file rack, name\n");
    for (const RackSong& song : loaded.banks[0].songs)
        EXPECT_EQ(song.Count(), 0);
}

// A file cut among its sequences: the slots read before the cut must not keep a song header
// that claims steps (a later save would write that header with no steps behind it).
TEST_F(RackFileTest, AnOldImageCutAmongItsSequencesLeavesNoSongHeaderWithoutSteps) {
    Bytes bytes = Fixture("old-one-image.0kar");
    // The cut falls at byte 862, with 10 of the fourth record's 48 bytes left. The step counts sit
    // in these records while the steps come later, so a reader that stops here has seen counts
    // without their steps.
    bytes.resize(4 + 704 + 3 * 48 + 10); // three whole sequences, then part of the fourth
    RackState loaded = RackState::Defaults();
    EXPECT_EQ(ReadOldRackImage(FileWith(bytes), "rack", nullptr, loaded.banks[0]), -1);
    EXPECT_EQ(sink_.Texts().back(), "Can't read sequences in file rack");
    // The rule holds for a failed load too: stepCount in a song's header equals the number of
    // steps the song really holds.
    for (const RackSong& song : loaded.banks[0].songs)
        EXPECT_EQ(song.info.stepCount, song.Count());
}

// Living patterns on a running slot and a bank A slot.
RackState Living() {
    // Three values are changed but only two slots are touched, since the first two belong to slot
    // 2 of bank 0. That makes two entries in a saved file.
    RackState state = Distinctive();
    state.banks[0].sequenceExtensions[2].probability[7] = 35;
    state.banks[0].sequenceExtensions[2].ratchet[0] = 4;
    state.banks[1].drumMapExtensions[6].probability[3][9] = 0;
    return state;
}

void ExpectSameExtensions(const RackState& a, const RackState& b) {
    for (int bank = 0; bank < kBankCount; ++bank)
        for (int slot = 0; slot < kSlotCount; ++slot) {
            // The bank and slot are printed on failure, since the comparison itself reports no
            // more than true or false.
            EXPECT_TRUE(a.banks[bank].sequenceExtensions[slot] ==
                        b.banks[bank].sequenceExtensions[slot])
                << bank << " " << slot;
            EXPECT_TRUE(a.banks[bank].drumMapExtensions[slot] ==
                        b.banks[bank].drumMapExtensions[slot])
                << bank << " " << slot;
        }
}

TEST_F(RackFileTest, LivingPatternsFollowTheBanksInAChunkOfTheirOwn) {
    const Bytes plain = Written(Distinctive());
    const Bytes living = Written(Living());
    // The same file up to the end of bank A, then one top-level chunk with an entry for each
    // slot that uses them: bank, slot, two reserved bytes and the slot's 96 bytes.
    ASSERT_EQ(living.size(), plain.size() + 8 + 2 * 100);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), living.begin()));
    EXPECT_EQ(std::memcmp(living.data() + plain.size(), "tpvl", 4), 0);
    uint32_t length = 0;
    std::memcpy(&length, living.data() + plain.size() + 4, 4);
    EXPECT_EQ(length, 200u);
    const uint8_t* first = living.data() + plain.size() + 8;
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[1], 2);
    EXPECT_EQ(first[4 + 7], 35);     // step 7's probability
    EXPECT_EQ(first[4 + 16 + 0], 4); // step 0's ratchet
    EXPECT_EQ(first[100 + 1], 6);    // bank A slot 6
    // Inside an entry, 4 bytes of prefix come first, then 16 probabilities, 16 ratchets and four
    // drum patterns of 16 probabilities, 100 in total. Pattern 3, step 9 of the second entry is at
    // 100 + 4 + 32 + 48 + 9 = 193.
    EXPECT_EQ(first[100 + 4 + 32 + 3 * 16 + 9], 0);

    RackState loaded = RackState::Defaults();
    ASSERT_EQ(Read(living, loaded), 0);
    ExpectSameExtensions(loaded, Living());
    EXPECT_EQ(Written(loaded), living);
    EXPECT_EQ(sink_.Count(), 0u);
}

TEST_F(RackFileTest, ALoadTakesTheLivingPatternsOfTheBanksItTakesAndClearsThoseTheFileLacks) {
    // A hub whose patterns all live: a file without the chunk leaves none in the banks it
    // reads, and only those.
    RackState hub = Living();
    // A value no file in this test holds, so finding it afterwards proves that bank A was left
    // alone and not reloaded.
    hub.banks[1].sequenceExtensions[0].ratchet[5] = 2;
    ASSERT_EQ(Read(Written(Distinctive()), hub, {false, true, false}), 0);
    ExpectSameExtensions(hub, [] {
        RackState expected = RackState::Defaults();
        // The running bank is expected back at its defaults because it was read from a file
        // without the chunk; bank A was not selected and keeps what it had.
        expected.banks[1] = Living().banks[1];
        expected.banks[1].sequenceExtensions[0].ratchet[5] = 2;
        return expected;
    }());

    // From a file with them, a bank-only load takes bank A's and leaves the running bank's.
    RackState bankOnly = RackState::Defaults();
    bankOnly.banks[0].sequenceExtensions[1].probability[0] = 5;
    ASSERT_EQ(Read(Written(Living()), bankOnly, {false, false, true}), 0);
    EXPECT_EQ(bankOnly.banks[0].sequenceExtensions[1].probability[0], 5);
    // The file does have an entry for slot 2 of the running bank. It must be ignored, since that
    // bank was not selected.
    EXPECT_TRUE(IsDefault(bankOnly.banks[0].sequenceExtensions[2]));
    EXPECT_EQ(bankOnly.banks[1].drumMapExtensions[6].probability[3][9], 0);

    // The old formats have none.
    RackState old = Living();
    std::FILE* file = FileWith(Fixture("old-two-images.1kar"));
    // Both reads pass null for the configuration, and the second still finds its image, so the
    // reader moves past a configuration that nobody wants.
    ASSERT_EQ(ReadOldRackImage(file, "rack", nullptr, old.banks[0]), 0);
    ASSERT_EQ(ReadOldRackImage(file, "rack", nullptr, old.banks[1]), 0);
    ExpectSameExtensions(old, RackState::Defaults());
}

TEST_F(RackFileTest, TheLivingPatternFixtureLoadsAndSavesIdentically) {
    const Bytes fixture = Fixture("living.2kar");
    ASSERT_FALSE(fixture.empty());
    RackState loaded = RackState::Defaults();
    ASSERT_EQ(Read(fixture, loaded), 0);
    EXPECT_EQ(sink_.Count(), 0u);
    const SequenceExtension& running0 = loaded.banks[0].sequenceExtensions[0];
    EXPECT_EQ(running0.probability[3], 50);
    EXPECT_EQ(running0.ratchet[0], 3);
    EXPECT_EQ(loaded.banks[0].drumMapExtensions[0].probability[2][6], 25);
    EXPECT_EQ(loaded.banks[1].sequenceExtensions[5].probability[15], 0);
    // Slot 5 of bank A changes its sequence extension alone. An entry always carries both halves,
    // so the drum half is stored with default values.
    EXPECT_TRUE(IsDefault(loaded.banks[1].drumMapExtensions[5]));
    EXPECT_EQ(Written(loaded), fixture);
}

TEST_F(RackFileTest, BadLivingPatternChunksAlertAndTheGoodEntriesStillCount) {
    struct Case {
        const char* fixture;
        int result;
        std::vector<std::string> alerts;
    };
    // Bad entries are dropped one by one, while a bad length drops the whole chunk: 150 is not a
    // multiple of the 100-byte entry. Banks run from 0 to 1 and slots from 0 to 7, which makes
    // bank 2 and slot 8 out of range. A chunk cut short by the end of the file is the one case
    // that fails the load.
    const Case cases[] = {
        {"living-bad-entries.2kar",
         0,
         {"bad living pattern for bank 2, 303 0 in rack",
          "bad living pattern for bank 0, 303 1 in rack",
          "bad living pattern for bank 0, 303 2 in rack",
          "living pattern for bank 0, 303 3 twice in rack",
          "bad living pattern for bank 1, 303 8 in rack"}},
        {"living-bad-length.2kar", 0, {"bad living pattern chunk length 150 in rack"}},
        {"living-twice.2kar", 0, {"more than one living pattern chunk in rack"}},
        {"living-truncated.2kar", -1, {"can't read rack"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // One sink serves the whole loop, so alerts from the case before would otherwise be
        // counted here.
        sink_.Clear();
        RackState loaded = RackState::Defaults();
        EXPECT_EQ(Read(Fixture(c.fixture), loaded), c.result);
        // The whole list is compared, so the number and order of the alerts matter as well as
        // their text.
        EXPECT_EQ(sink_.Texts(), c.alerts);
        // Whatever was bad, every extension the hub took is one a step can hold.
        for (const RackBank& bank : loaded.banks)
            for (int slot = 0; slot < kSlotCount; ++slot) {
                EXPECT_TRUE(IsValid(bank.sequenceExtensions[slot]));
                EXPECT_TRUE(IsValid(bank.drumMapExtensions[slot]));
            }
    }
    // The good entry among the bad ones, and the first of two chunks, are taken.
    RackState loaded = RackState::Defaults();
    Read(Fixture("living-bad-entries.2kar"), loaded);
    EXPECT_EQ(loaded.banks[0].sequenceExtensions[3].probability[2], 45);
    EXPECT_EQ(loaded.banks[0].sequenceExtensions[3].ratchet[2], 4);
    EXPECT_TRUE(IsDefault(loaded.banks[0].sequenceExtensions[1]));
    loaded = RackState::Defaults();
    Read(Fixture("living-twice.2kar"), loaded);
    EXPECT_EQ(loaded.banks[0].sequenceExtensions[0].probability[3], 50);
    EXPECT_TRUE(IsDefault(loaded.banks[0].sequenceExtensions[4]));
}

TEST(SlotExtension, OneSlotsBytesRoundTripAndBadOnesAreRefused) {
    SequenceExtension sequence = DefaultSequenceExtension();
    DrumMapExtension drums = DefaultDrumMapExtension();
    sequence.probability[1] = 65;
    sequence.ratchet[14] = 2;
    drums.probability[3][0] = 10;
    const std::string bytes = SlotExtensionBytes(sequence, drums);
    // This is the 96-byte body of a file entry without its 4-byte prefix of bank, slot and
    // reserved bytes.
    ASSERT_EQ(bytes.size(), 96u);
    SequenceExtension readSequence = DefaultSequenceExtension();
    DrumMapExtension readDrums = DefaultDrumMapExtension();
    ASSERT_TRUE(ReadSlotExtension(bytes.data(), bytes.size(), &readSequence, &readDrums));
    EXPECT_TRUE(readSequence == sequence);
    EXPECT_TRUE(readDrums == drums);

    struct Bad {
        size_t at;
        uint8_t value;
    };
    // Offsets 0 to 15 are sequence probabilities, 16 to 31 ratchets and 32 to 95 drum
    // probabilities. So 101, 12 and 255 are refused as probabilities, and 0 and 5 as ratchets, one
    // on each side of the allowed 1 to 4.
    for (Bad bad : {Bad{0, 101}, Bad{5, 12}, Bad{16, 0}, Bad{31, 5}, Bad{95, 255}}) {
        std::string damaged = bytes;
        damaged[bad.at] = char(bad.value);
        SequenceExtension untouched = DefaultSequenceExtension();
        EXPECT_FALSE(ReadSlotExtension(damaged.data(), damaged.size(), &untouched, &readDrums))
            << bad.at;
        // The last case damages just the drum half, yet the sequence output must stay at its
        // defaults. Both halves have to be checked before either is stored.
        EXPECT_TRUE(IsDefault(untouched));
    }
    EXPECT_FALSE(ReadSlotExtension(bytes.data(), 95, &readSequence, &readDrums));
    EXPECT_FALSE(ReadSlotExtension(nullptr, 96, &readSequence, &readDrums));
}

// Every fixture and demo rack, loaded as "Load Everything" loads it and saved again. A rack
// that uses nothing newer than these files must keep saving exactly these bytes: the
// manifest holds each save's size and FNV-1a digest as the writer made them when the
// manifest was written (BRUME62_REGENERATE_GOLDEN=1 rewrites it after a deliberate change).
uint64_t Fnv1a(const Bytes& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    // The XOR comes before the multiplication, which is what makes this FNV-1a and not FNV-1. The
    // product wraps modulo 2^64, as unsigned arithmetic does, and empty input returns the starting
    // value.
    for (uint8_t byte : bytes)
        hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

// Read results are not reported: a load that fails partway still saves whatever the state then
// holds, and that is what the digest covers. A file of unknown kind, or one shorter than 4 bytes,
// saves the defaults. A file that can't be opened gives no bytes at all.
Bytes LoadedAndSaved(const std::filesystem::path& path) {
    RackState state = RackState::Defaults();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return {};
    char magic[4] = {};
    if (std::fread(magic, 1, 4, file) == 4) {
        // The readers expect the magic themselves, so the 4 bytes just taken must be given back.
        std::rewind(file);
        const RackFileKind kind = IdentifyRackFile(magic);
        if (kind == RackFileKind::Current) {
            ReadRackFile(file, "rack", {true, true, true}, state);
        } else if (kind != RackFileKind::Unknown &&
                   ReadOldRackImage(file, "rack", &state.configs[0], state.banks[0]) == 0) {
            // Reached only when the first image was read. Its own failure is ignored, because an
            // old file may hold a single image.
            ReadOldRackImage(file, "rack", &state.configs[1], state.banks[1]);
        }
    }
    std::fclose(file);
    const std::string saved = RackFileBytes(state);
    return Bytes(saved.begin(), saved.end());
}

TEST(RackFileResave, EveryFixtureAndDemoRackSavesTheBytesItAlwaysSaved) {
    RecordingAlertSink alerts; // the malformed fixtures alert as they load
    const std::filesystem::path manifest = std::filesystem::path(BRUME62_FIXTURES) / "resaved.txt";
    // The map sorts by name, so the unspecified order in which a directory is listed affects
    // neither the comparison nor the written manifest.
    std::map<std::string, std::string> saved; // "folder/name" -> "size digest"
    for (const char* folder : {BRUME62_FIXTURES, BRUME62_DEMO_RACKS})
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".py" || name == "resaved.txt")
                continue;
            const Bytes bytes = LoadedAndSaved(entry.path());
            char line[64];
            std::snprintf(line, sizeof line, "%zu %016llx", bytes.size(),
                          static_cast<unsigned long long>(Fnv1a(bytes)));
            saved[entry.path().parent_path().filename().string() + "/" + name] = line;
        }
    // Checked before the manifest can be rewritten, so a wrong or nearly empty folder can't
    // replace it with a short one.
    ASSERT_GE(saved.size(), 15u);

    if (RegeneratingGoldenFiles()) {
        std::ofstream out(manifest, std::ios::trunc);
        for (const auto& [name, line] : saved)
            out << name << ' ' << line << '\n';
        ASSERT_TRUE(out.good()) << "cannot write " << manifest;
        // Skipping also leaves the test, so a rewritten manifest is not compared in the same run.
        GTEST_SKIP() << "rewrote " << manifest;
    }
    std::ifstream in(manifest);
    ASSERT_TRUE(in) << "no manifest at " << manifest;
    std::map<std::string, std::string> expected;
    std::string name, size, digest;
    // Fields are split at white space, so names of fixtures and demo racks must not contain
    // spaces.
    while (in >> name >> size >> digest)
        expected[name] = size + " " + digest;
    // Whole maps are compared: a file added or removed fails the test just as a changed save does,
    // until the manifest is rewritten.
    EXPECT_EQ(saved, expected);
}

} // namespace
