// Whole racks rendered offline: the hub and several synthesizers exchanging their messages
// between blocks, as a live rack does.
#include "app/RenderRack.h"

#include "engine/DrumKitServer.h"
#include "kit/app/Message.h"
#include "rack/MessageCodes.h"
#include "testsupport/GoldenFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <unistd.h>

namespace {

// A kit of short tones, so the test does not depend on the synthesized kit's sound.
std::unique_ptr<MemoryDrumKit> ToneKit() {
    std::array<std::vector<int16_t>, kKitInstrumentCount> instruments;
    for (int i = 0; i < kKitInstrumentCount; ++i)
        for (int n = 0; n < 3000; ++n)
            instruments[size_t(i)].push_back(
                int16_t(9000.0 * std::exp(-n / 500.0) *
                        std::sin(2 * std::numbers::pi * (80.0 + 30 * i) * n / 44100.0)));
    return std::make_unique<MemoryDrumKit>(instruments);
}

double Energy(const std::vector<int16_t>& left, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(left[i]) * left[i];
    return sum;
}

class RenderRackTest : public ::testing::Test {
protected:
    std::vector<int16_t> Render(RenderRack& rack, size_t blocks) {
        std::vector<int16_t> out(blocks * 128);
        rack.Render(out.data(), blocks);
        return out;
    }
    std::unique_ptr<MemoryDrumKit> kit_ = ToneKit();
};

TEST_F(RenderRackTest, AFollowerStartsWithItsLeadersLoop) {
    RenderRack rack(*kit_, 2, 1);
    // 303 1 follows 303 0 and plays a pattern of its own; 303 0's voice is silent.
    RackState& state = rack.Hub().MutableState();
    state.configs[0].syncMaster[1] = 0;
    state.banks[0].sliders[0].synthLevel = 0;
    state.banks[0].sliders[0].kitLevel = 0;
    state.banks[0].sequences[0].tempo = 140;
    state.banks[0].sequences[1] = state.banks[1].sequences[4];
    BMessage sync(msg::setm);
    sync.AddInt32(field::which303, 1);
    sync.AddInt32(field::mode, 0);
    rack.PostToHub(sync);
    EXPECT_TRUE(rack.Control(1).SyncFollower());
    rack.StartAll();
    std::vector<int16_t> out = Render(rack, 4);
    std::vector<int16_t> right(out.size() / 2);
    for (size_t i = 0; i < right.size(); ++i)
        right[i] = out[2 * i + 1];
    // The leader's first step starts in block 0; the hub's sync reaches the follower for
    // block 1. Without drums anywhere, block 0 is silent.
    EXPECT_EQ(Energy(right, 0, 64), 0.0);
    EXPECT_GT(Energy(right, 64, 128), 0.0);
    // The follower took the leader's tempo for nothing: it keeps its own pattern's.
    EXPECT_FLOAT_EQ(rack.Control(1).Sequence().tempo, 120.0f);
}

// Synthesized on several threads, a rack sounds bit for bit as on one: the sum, which clips
// in the synthesizers' order, and every stem. The demo racks have followers, songs, the
// random modes and drums; eight synthesizers on three jobs leave the lanes uneven.
TEST_F(RenderRackTest, AnyNumberOfJobsRendersTheSameBits) {
    struct Take {
        std::vector<int16_t> sum;
        std::vector<std::vector<int16_t>> stems;
    };
    constexpr size_t kBlocks = 1500; // 2.2 s: several loops, a song's steps, followers' syncs
    auto take = [&](const std::string& rack, int synths, int jobs) {
        RenderRack render(*kit_, synths, 7, jobs);
        EXPECT_EQ(render.Jobs(), std::min(jobs, synths));
        render.LoadEverything(std::string(BRUME62_DEMO_RACKS) + "/" + rack + ".b62rack");
        render.StartAll();
        Take t;
        t.sum.resize(kBlocks * 128);
        t.stems.assign(size_t(synths), std::vector<int16_t>(kBlocks * 128));
        std::vector<int16_t*> stems;
        for (auto& stem : t.stems)
            stems.push_back(stem.data());
        render.Render(t.sum.data(), stems.data(), kBlocks);
        return t;
    };
    for (const char* rack : {"sync-song-trio", "random-modes", "acid-drums"}) {
        for (const int synths : {3, 8}) {
            SCOPED_TRACE(std::string(rack) + ", " + std::to_string(synths) + " synths");
            const Take one = take(rack, synths, 1);
            ASSERT_TRUE(std::any_of(one.sum.begin(), one.sum.end(),
                                    [](int16_t s) { return std::abs(s) > 1000; }));
            for (const int jobs : {2, 3}) {
                const Take many = take(rack, synths, jobs);
                EXPECT_TRUE(many.sum == one.sum) << jobs << " jobs";
                EXPECT_TRUE(many.stems == one.stems) << jobs << " jobs";
            }
        }
    }
}

TEST_F(RenderRackTest, SongModeLoadsTheSongsPatternsEachPass) {
    RenderRack rack(*kit_, 1, 1);
    RackState& state = rack.Hub().MutableState();
    state.banks[0].sequences[0].playMode = kPlaySong;
    state.banks[0].sequences[0].tempo = 300; // short passes
    state.banks[1].sequences[6].tempo = 300;
    state.banks[1].sequences[5].tempo = 300;
    state.banks[0].songs[0].SetSteps(
        {SongStep{-1, 0xFF, 0, 6, 0, -1, 0, -1}, SongStep{-1, 0xFF, 0, 5, 0, -1, 0, -1}});
    rack.StartAll();
    const size_t pass = size_t(16 * std::trunc(44100 / (300 * 4 / 60.0)) / 64) + 2;
    Render(rack, pass);
    // The first pass plays the running pattern; then entry 0's pattern comes.
    EXPECT_EQ(rack.Control(0).Sequence().notes[1], 43);
    EXPECT_EQ(rack.Control(0).Sequence().playMode, kPlaySong);
    Render(rack, pass);
    EXPECT_EQ(rack.Control(0).Sequence().notes[1], 39); // entry 1: pattern 5
    EXPECT_EQ(rack.Hub().State().banks[0].sequences[0].notes[1], 39);
}

// The song editor deletes the song's last step: the hub forwards "no song data" and the 303
// stops walking through the old song.
TEST_F(RenderRackTest, ASongEmptiedInTheEditorEmptiesThe303sSong) {
    RenderRack rack(*kit_, 1, 1);
    RackState& state = rack.Hub().MutableState();
    state.banks[0].sequences[0].playMode = kPlaySong;
    state.banks[0].sequences[0].tempo = 300;
    state.banks[1].sequences[6].tempo = 300;
    state.banks[1].sequences[5].tempo = 300;
    state.banks[0].songs[0].SetSteps(
        {SongStep{-1, 0xFF, 0, 6, 0, -1, 0, -1}, SongStep{-1, 0xFF, 0, 5, 0, -1, 0, -1}});
    rack.StartAll();
    const size_t pass = size_t(16 * std::trunc(44100 / (300 * 4 / 60.0)) / 64) + 2;
    Render(rack, pass);
    ASSERT_EQ(rack.Control(0).Sequence().notes[1], 43); // entry 0: pattern 6
    ASSERT_EQ(rack.Control(0).SongSteps().size(), 2u);

    BMessage emptied(msg::seqr); // what the song editor posts after deleting the last step
    emptied.AddInt32(field::noSongData, 0);
    rack.PostToHub(emptied);
    EXPECT_EQ(rack.Hub().State().banks[0].songs[0].Count(), 0);
    EXPECT_TRUE(rack.Control(0).SongSteps().empty());
    EXPECT_EQ(rack.Control(0).SongHeader().stepCount, 0);

    // Entry 1's pattern (5) never comes; the 303 plays on what it has, pass after pass.
    for (int i = 0; i < 2; ++i) {
        Render(rack, pass);
        EXPECT_EQ(rack.Control(0).Sequence().notes[1], 43) << "pass " << i;
        EXPECT_EQ(rack.Synth(0).Player().SongPosition(), 0) << "pass " << i;
    }
    EXPECT_TRUE(rack.Synth(0).Player().Playing());
}

// Two synthesizers and the drums for one second, against a reference rendered once and
// checked in (see testsupport/GoldenFile.h for accepting a deliberate change of the sound).
TEST_F(RenderRackTest, SmallRackMatchesItsGoldenRender) {
    RenderRack rack(*kit_, 2, 3);
    RackState& state = rack.Hub().MutableState();
    state.banks[0].sequences[1] = state.banks[1].sequences[7];
    state.banks[0].sliders[1].waveform = 0;
    state.banks[0].sliders[1].pan = 0.6f;
    state.banks[0].sliders[0].feedback = 0.4f;
    state.banks[0].sliders[0].delayDivisor = 0.75f;
    state.banks[0].drumMaps[0] = state.banks[1].drumMaps[5];
    rack.StartAll();
    std::vector<int16_t> out = Render(rack, 689);

    ExpectMatchesGolden(std::filesystem::path(BRUME62_GOLDEN) / "small-rack.raw", out);
    EXPECT_GT(Energy(out, 0, out.size()), 0.0);
}

// A musician sets the hi-hat's hits to 50 % and a bass step to three strikes, saves the rack,
// opens it again and hears the same: with the same seed, bit for bit. Without them the rack
// sounds otherwise.
TEST_F(RenderRackTest, LivingPatternsSavedAndOpenedAgainPlayTheSame) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("brume62-living-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const uint32_t seed = 9;
    auto render = [&](RenderRack& rack) {
        rack.StartAll();
        return Render(rack, 4 * 1378); // four loops at 120 BPM
    };

    RenderRack plain(*kit_, 1, seed);
    const std::vector<int16_t> before = render(plain);

    RenderRack rack(*kit_, 1, seed);
    BMessage hat(msg::sedm); // line 2 (the closed hat) plays
    hat.AddInt32(field::bitmap, 0xCF);
    rack.PostToHub(hat);
    for (int32_t step : {2, 6, 10, 14}) {
        BMessage chance(msg::edpr);
        chance.AddInt32(field::drumProbability, step);
        chance.AddInt32(field::pattern, 2);
        chance.AddInt32(field::change, 50);
        rack.PostToHub(chance);
    }
    BMessage ratchet(msg::edpr);
    ratchet.AddInt32(field::ratchet, 4);
    ratchet.AddInt32(field::change, 3);
    rack.PostToHub(ratchet);
    BMessage save(msg::stog);
    save.AddString(field::name, "living.b62rack");
    save.AddRef(field::directory, folder.c_str());
    rack.PostToHub(save);
    const std::vector<int16_t> played = render(rack);

    RenderRack reopened(*kit_, 1, seed);
    reopened.LoadEverything((folder / "living.b62rack").string());
    EXPECT_EQ(reopened.Control(0).SequenceChances().ratchet[4], 3);
    EXPECT_EQ(reopened.Control(0).DrumChances().probability[2][6], 50);
    const std::vector<int16_t> heard = render(reopened);
    EXPECT_TRUE(heard == played);
    EXPECT_FALSE(heard == before);
    std::filesystem::remove_all(folder);
}

} // namespace
