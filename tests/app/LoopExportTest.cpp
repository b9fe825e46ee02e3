// Exporting loops in process, as the File menu does it: from a copy of a hub's state or from
// a rack file, with stems, progress and cancelling, on worker threads.
#include "tests/app/CommandLine.h"

#include "app/AppDirectory.h"
#include "app/LoopExport.h"
#include "hub/RackFile.h"
#include "tools/rackgen/DemoRacks.h"

#include "testsupport/WavFile.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Turns a problem met while loading the kit into a test failure that carries its text.
class FailingKitProblems : public KitProblemHandler {
public:
    void Fatal(const std::string& text) override { ADD_FAILURE() << text; }
    bool AskRetry(const std::string& text) override {
        ADD_FAILURE() << text;
        // Refusing the retry keeps a broken kit from being tried over and over.
        return false;
    }
};

class LoopExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        FailingKitProblems problems;
        kit_ = LoadMemoryKit(ApplicationDirectory(), problems);
        ASSERT_NE(kit_, nullptr);
    }

    // Slot 0: sixteen steps at 120 BPM (5512 samples each); slot 1: eight at 60 BPM (11025);
    // slot 2: a loop range that ends before it starts, which plays its first step alone.
    static RackState ThreeLoops() {
        RackState state = RackState::Defaults();
        // Points into the local state, so the edits below end up in the copy that is returned.
        SequenceRecord* seq = state.banks[0].sequences;
        seq[1].tempo = 60.0f;
        seq[1].start = 4;
        // The end step is included: 4 to 11 makes eight steps.
        seq[1].end = 11;
        seq[2].start = 9;
        seq[2].end = 3;
        return state;
    }

    std::unique_ptr<MemoryDrumKit> kit_;
    TestFolder folder_;
};

// With loopOf at -1 the longest loop among the running 303s counts, otherwise the loop of the slot
// it names. A step is a quarter of a beat in whole samples: 44100 * 60 / (120 * 4) = 5512.5, cut
// to 5512.
TEST_F(LoopExportTest, ALoopIsTheLongestPatternLoopOrTheChosenOne) {
    struct Case {
        int synths, loopOf;
        uint64_t frames;
    };
    const RackState state = ThreeLoops();
    // Slot 1 wins over slot 0 by only eight frames, 88200 against 88192, so the second case fails
    // if steps are rounded up or the wrong slot is taken.
    for (const Case& c : std::vector<Case>{{1, -1, 16 * 5512},
                                           {2, -1, 8 * 11025},
                                           {3, -1, 8 * 11025},
                                           {2, 0, 16 * 5512},
                                           {3, 2, 5512}}) {
        LoopExportRequest request;
        request.synths = c.synths;
        request.loopOf = c.loopOf;
        EXPECT_EQ(RackLoopFrames(state, request), c.frames) << c.synths << " " << c.loopOf;
    }
    SequenceRecord stopped = state.banks[0].sequences[0];
    stopped.tempo = 0.0f;
    // A tempo of zero has no step length, and the result is 0 frames.
    EXPECT_EQ(PatternLoopFrames(stopped), 0u);

    // The file holds exactly the loops, not whole blocks.
    LoopExportRequest request;
    request.synths = 3;
    request.loops = 2;
    request.loopOf = 2;
    const fs::path out = folder_ / "two.wav";
    std::string error;
    ASSERT_EQ(ExportLoops(state, *kit_, request, out, nullptr, &error), B_OK) << error;
    // Two loops of 5512 frames with two channels each: ReadWav returns the values interleaved,
    // 22048 in all.
    EXPECT_EQ(ReadWav(out).size(), size_t(2 * 5512 * 2));
}

TEST_F(LoopExportTest, StemsAddUpToTheMixAndEach303IsInItsOwn) {
    const DemoRack trio = BuildDemoRacks()[1];
    ASSERT_EQ(trio.synths, 3);
    LoopExportRequest request;
    request.synths = 3;
    request.loops = 2;
    request.stemsDir = folder_.Path();
    std::string error;
    ASSERT_EQ(ExportLoops(trio.state, *kit_, request, folder_ / "mix.wav", nullptr, &error), B_OK)
        << error;
    const std::vector<int16_t> mix = ReadWav(folder_ / "mix.wav");
    ASSERT_EQ(mix.size(), size_t(2 * 16 * 5334 * 2)); // 124 BPM: 5334 samples a step
    // Wider than the samples, since three 16-bit values can add up to more than 16 bits hold.
    std::vector<int> sum(mix.size(), 0);
    for (int i = 0; i < 3; ++i) {
        const std::vector<int16_t> stem = ReadWav(folder_ / ("303-" + std::to_string(i) + ".wav"));
        ASSERT_EQ(stem.size(), mix.size()) << i;
        int loudest = 0;
        for (size_t v = 0; v < stem.size(); ++v) {
            sum[v] += stem[v];
            loudest = std::max(loudest, std::abs(int(stem[v])));
        }
        // The sum alone would also be right if one stem held the whole mix and the others were
        // silent.
        EXPECT_GT(loudest, 2000) << "303 " << i;
    }
    // Asserting stops at the first wrong value instead of reporting every one after it.
    for (size_t v = 0; v < mix.size(); ++v)
        ASSERT_EQ(sum[v], mix[v]) << "value " << v;
    // Stems are numbered from 0, so three 303s end at 303-2.
    EXPECT_FALSE(fs::exists(folder_ / "303-3.wav"));
}

TEST_F(LoopExportTest, AStateAndItsRackFileExportTheSame) {
    // The rack file goes through "Load Everything"; the state must reach the 303s the same
    // way, sync masters, songs and random seed included.
    for (const DemoRack& rack : BuildDemoRacks()) {
        const fs::path file = folder_ / rack.file;
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(WriteRackFile(f, rack.file.c_str(), rack.state), 0);
        // Closing flushes the rack to disk before the second export opens it by name.
        std::fclose(f);
        LoopExportRequest request;
        request.synths = rack.synths;
        request.loops = 3;
        // Both exports use this one request, so anything drawn at random starts from the same
        // seed.
        request.seed = 7;
        std::string error;
        ASSERT_EQ(ExportLoops(rack.state, *kit_, request, folder_ / "a.wav", nullptr, &error), B_OK)
            << error;
        ASSERT_EQ(ExportLoops(file.string(), *kit_, request, folder_ / "b.wav", nullptr, &error),
                  B_OK)
            << error;
        const std::vector<int16_t> a = ReadWav(folder_ / "a.wav");
        // Two empty results would compare as equal and hide a failure.
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == ReadWav(folder_ / "b.wav")) << rack.file;
    }
}

TEST_F(LoopExportTest, ProgressRisesToTheEndAndCancellingRemovesTheFiles) {
    LoopExportRequest request;
    request.loops = 4;
    request.stemsDir = folder_.Path();
    std::vector<double> seen;
    std::string error;
    ASSERT_EQ(ExportLoops(
                  RackState::Defaults(), *kit_, request, folder_ / "mix.wav",
                  [&](double done) {
                      // Returning true lets the export go on; the second export below returns
                      // false to cancel.
                      seen.push_back(done);
                      return true;
                  },
                  &error),
              B_OK)
        << error;
    ASSERT_GE(seen.size(), 2u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 1.0);

    int calls = 0;
    EXPECT_EQ(ExportLoops(
                  RackState::Defaults(), *kit_, request, folder_ / "cancelled.wav",
                  [&](double) { return ++calls < 2; }, &error),
              B_CANCELED);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(fs::exists(folder_ / "cancelled.wav"));
    // The request still names the stems folder, so the second export writes to the same stem name
    // and its removal takes the earlier file with it.
    EXPECT_FALSE(fs::exists(folder_ / "303-0.wav")); // the first export's stem was replaced
}

TEST_F(LoopExportTest, RequestsThatCannotBeRenderedSayWhy) {
    // The request's numbers and stems folder, each case on its own (a nested request in the
    // table makes g++ 12 at -O3 see its string as maybe uninitialized).
    struct Case {
        const char* what;
        int synths, loops, loopOf;
        std::string stems;
        std::string path;
        status_t status;
        std::string says;
    };
    RackState stopped = RackState::Defaults();
    stopped.banks[0].sequences[0].tempo = 0.0f;
    const std::string out = (folder_ / "x.wav").string();
    // Slots count from 0, so with two 303s running there is no 303 2. A missing stems folder and a
    // missing output folder give different statuses.
    const Case cases[] = {
        {"no synth", 0, 1, -1, "", out, B_BAD_VALUE, "1 to 8"},
        {"nine synths", 9, 1, -1, "", out, B_BAD_VALUE, "1 to 8"},
        {"no loop", 1, 0, -1, "", out, B_BAD_VALUE, "at least one loop"},
        {"loop of a 303 not running", 2, 1, 2, "", out, B_BAD_VALUE, "no 303 2"},
        {"stems folder missing", 1, 1, -1, out + ".d", out, B_FILE_NOT_FOUND, "no folder"},
        {"output folder missing", 1, 1, -1, "", out + ".d/x.wav", B_FILE_ERROR, "cannot write"},
    };
    for (const Case& c : cases) {
        LoopExportRequest request;
        request.synths = c.synths;
        request.loops = c.loops;
        request.loopOf = c.loopOf;
        request.stemsDir = c.stems;
        std::string error;
        EXPECT_EQ(ExportLoops(RackState::Defaults(), *kit_, request, c.path, nullptr, &error),
                  c.status)
            << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        // A refused request must not leave an output file behind.
        EXPECT_FALSE(fs::exists(c.path)) << c.what;
    }
    std::string error;
    // The request itself is left at its defaults here; it is the state, whose first pattern has no
    // tempo, that gives nothing to render.
    EXPECT_EQ(ExportLoops(stopped, *kit_, LoopExportRequest{}, out, nullptr, &error), B_BAD_VALUE);
    EXPECT_NE(error.find("no loop"), std::string::npos) << error;
    // With a path in place of a state, the rack file has to be found first.
    EXPECT_EQ(ExportLoops((folder_ / "none.b62rack").string(), *kit_, LoopExportRequest{}, out,
                          nullptr, &error),
              B_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(LoopExportTest, ExportsOnWorkerThreadsDoNotDisturbEachOther) {
    // The File menu exports on a worker thread while the live rack plays on: two exports at
    // once must each give what one alone gives.
    const DemoRack rack = BuildDemoRacks()[2];
    LoopExportRequest request;
    request.synths = rack.synths;
    request.loops = 2;
    // Starts as an error, so a result that was never stored cannot pass for success.
    status_t results[2] = {B_ERROR, B_ERROR};
    std::vector<std::thread> workers;
    for (int i = 0; i < 2; ++i)
        workers.emplace_back([&, i] {
            std::string name = "t"; // appended: g++ 12 at -O3 warns of "t" + text (-Wrestrict)
            name += std::to_string(i) + ".wav";
            // Each worker has its own result and its own file, while the kit, the rack and the
            // request are shared. Progress and error text may both be null.
            results[i] = ExportLoops(rack.state, *kit_, request, folder_ / name, nullptr, nullptr);
        });
    for (std::thread& worker : workers)
        worker.join();
    ASSERT_EQ(results[0], B_OK);
    ASSERT_EQ(results[1], B_OK);
    // Made after both workers have ended, so nothing else is exporting while the reference is
    // rendered.
    ASSERT_EQ(ExportLoops(rack.state, *kit_, request, folder_ / "alone.wav", nullptr, nullptr),
              B_OK);
    const std::vector<int16_t> alone = ReadWav(folder_ / "alone.wav");
    EXPECT_TRUE(ReadWav(folder_ / "t0.wav") == alone);
    EXPECT_TRUE(ReadWav(folder_ / "t1.wav") == alone);
}

} // namespace
