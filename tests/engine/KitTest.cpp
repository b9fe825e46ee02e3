/*
 * Checks how a drum kit is loaded from sample files into a named shared area and how clients find
 * and verify that area, with server and client in one process. The fixture writes a kit whose
 * sample values can be computed, a server is created from it, and a client then looks the area up
 * by name. Problems go to a recording handler, so the tests can compare exact message lists and
 * script the answers to retry questions.
 */
#include "engine/DrumKitServer.h"
#include "kit/kernel/SharedArea.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct RecordingProblems : KitProblemHandler {
    std::vector<std::string> fatal;
    std::vector<std::string> asked;
    std::deque<bool> answers;           // for AskRetry; false when none left
    std::function<void()> beforeAnswer; // runs at each question

    void Fatal(const std::string& text) override { fatal.push_back(text); }
    // Logs the question, runs beforeAnswer, then takes the front answer, so the hook can bring a
    // server up between question and retry. An empty queue means no, which keeps a client from
    // retrying forever.
    bool AskRetry(const std::string& text) override {
        asked.push_back(text);
        if (beforeAnswer)
            beforeAnswer();
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Each test gets its own application directory with a small kit and its own runtime
// directory, so the shared object's name is private to the test.
struct KitFixture : ::testing::Test {
    fs::path root;
    fs::path appDir;

    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char pattern[] = "/tmp/brume62-kit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        appDir = root / "app";
        fs::create_directories(appDir / "Kits");
        fs::create_directories(root / "run");
        setenv("BRUME62_RUNTIME_DIR", (root / "run").c_str(), 1);
        // Sample n of instrument i is 1000 * i - n, so a value read back shows where it came from:
        // instrument 23 has 10 + 69 = 79 samples, the second being 22999.
        for (int i = 0; i < kKitInstrumentCount; ++i) {
            std::vector<int16_t> samples(size_t(10 + 3 * i));
            for (size_t n = 0; n < samples.size(); ++n)
                samples[n] = int16_t(1000 * i - int(n));
            WriteFile(kKitInstruments[size_t(i)].file, samples);
        }
    }
    // Runs after the test body's locals are destroyed, so servers and clients are gone before
    // their directories.
    void TearDown() override {
        unsetenv("BRUME62_RUNTIME_DIR");
        fs::remove_all(root);
    }
    // Truncates an existing file, so a test can replace one that SetUp wrote.
    void WriteFile(const std::string& relative, const std::vector<int16_t>& samples,
                   bool strayByte = false) {
        std::ofstream out(appDir / relative, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  std::streamsize(samples.size() * 2));
        if (strayByte)
            out.put('\x7f');
    }
};

} // namespace

TEST_F(KitFixture, ServerLoadsTheKitAndClientsSeeTheSameSamples) {
    WriteFile("Kits/tamb", {7, -7, 7}, true); // an odd size: the stray byte is not a sample
    RecordingProblems problems;
    auto server = DrumKitServer::Create(appDir.string(), problems);
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(problems.fatal.empty());
    auto client = DrumKitClient::Create(problems);
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(problems.asked.empty());

    size_t fileBytes = 0;
    for (int i = 0; i < kKitInstrumentCount; ++i)
        fileBytes += fs::file_size(appDir / kKitInstruments[size_t(i)].file);
    // A 2-byte count, 25 entries of 148 bytes and the sample files, rounded up to whole 4096-byte
    // pages: 2 + 3700 + 2143 = 5845 bytes become 8192.
    EXPECT_EQ(server->AreaSize(), (2 + 148 * 25 + fileBytes + 4095) / 4096 * 4096);
    EXPECT_EQ(client->AreaSize(), server->AreaSize());

    for (const DrumKit* kit :
         {static_cast<const DrumKit*>(server.get()), static_cast<const DrumKit*>(client.get())}) {
        ASSERT_EQ(kit->InstrumentCount(), 25);
        EXPECT_EQ(kit->Length(0), 10);
        EXPECT_EQ(kit->FirstSample(0)[0], 0);
        EXPECT_EQ(kit->Length(23), 10 + 69);
        EXPECT_EQ(kit->FirstSample(23)[1], 23000 - 1);
        EXPECT_EQ(kit->Length(24), 3);
        EXPECT_EQ(kit->FirstSample(24)[2], 7);
        // The last valid index is 24; one past it gives null.
        EXPECT_EQ(kit->FirstSample(25), nullptr);
        EXPECT_EQ(kit->InstrumentNames().Count(), 25);
        EXPECT_STREQ(kit->InstrumentNames().NameOf(4), "Industrial");
        EXPECT_EQ(kit->InstrumentNames().ValueOf("Tamb"), 24);
    }
    // The slave maps the master's object: one copy of the samples for the whole rack.
    EXPECT_NE(client->FirstSample(3), server->FirstSample(3));
}

TEST_F(KitFixture, ServerProblemsAreFatalAndNameTheFile) {
    RecordingProblems problems;
    EXPECT_EQ(DrumKitServer::Create("", problems), nullptr);
    EXPECT_EQ(problems.fatal, std::vector<std::string>{"Can't find kit path"});

    fs::remove(appDir / "Kits/cowbell");
    problems.fatal.clear();
    EXPECT_EQ(DrumKitServer::Create(appDir.string(), problems), nullptr);
    EXPECT_EQ(problems.fatal, std::vector<std::string>{"can't load drum " +
                                                       (appDir / "Kits/cowbell").string() + "\n"});
}

TEST_F(KitFixture, ClientWithoutServerAsksAndLeavesOrRetries) {
    RecordingProblems problems;
    // No answer is queued, so the first question is answered no and Create gives up with a single
    // fatal message.
    EXPECT_EQ(DrumKitClient::Create(problems), nullptr);
    EXPECT_EQ(problems.asked, std::vector<std::string>{"But I can't find the server..."});
    EXPECT_EQ(problems.fatal,
              std::vector<std::string>{"Well, then I'm splitting this popsicle stand."});

    // "OK...Try again" while the master comes up: the second look finds it.
    RecordingProblems patient;
    std::unique_ptr<DrumKitServer> server;
    patient.answers = {true};
    // The server comes up inside the question, before yes is returned, and reports to the same
    // handler. Its pointer lives outside the hook so that it is still there when the client looks
    // again.
    patient.beforeAnswer = [&] { server = DrumKitServer::Create(appDir.string(), patient); };
    auto client = DrumKitClient::Create(patient);
    ASSERT_NE(server, nullptr) << "the server did not come up: "
                               << ::testing::PrintToString(patient.fatal);
    ASSERT_NE(client, nullptr) << "asked " << ::testing::PrintToString(patient.asked) << ", fatal "
                               << ::testing::PrintToString(patient.fatal);
    EXPECT_EQ(patient.asked.size(), 1u);
    EXPECT_TRUE(patient.fatal.empty());
    EXPECT_EQ(client->Length(5), 25);
}

TEST_F(KitFixture, ClientRefusesADamagedOrForeignObject) {
    RecordingProblems problems;
    auto server = DrumKitServer::Create(appDir.string(), problems);
    ASSERT_NE(server, nullptr);
    const size_t size = server->AreaSize();
    std::vector<uint8_t> good(size);
    {
        SharedArea view;
        ASSERT_EQ(view.MapReadOnly(kKitAreaName), B_OK);
        std::memcpy(good.data(), view.Address(), size);
    }
    auto put32 = [](std::vector<uint8_t>& image, size_t at, uint32_t value) {
        std::memcpy(&image[at], &value, 4);
    };
    // Entry 7 starts at byte 1038. Within an entry the name is at 0, the length at 136 and the
    // sample offset at 144. The 2-byte count in front puts these fields off 4-byte boundaries,
    // hence the memcpy access.
    const size_t entry7 = 2 + 148 * 7;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        size_t size;
    };
    // With an area of 8192 bytes, offset size - 2 leaves room for one sample where instrument 7
    // has 31, and offset 100 lies inside entry 0. The last case keeps the image intact but copies
    // 1000 bytes where count and entries need 3702.
    const Case cases[] = {
        {"count", [](auto& image) { image[0] = 24; }, size},
        {"negative count", [](auto& image) { image[1] = 0xFF; }, size},
        {"offset past the end",
         [&](auto& image) { put32(image, entry7 + 144, uint32_t(size - 2)); }, size},
        {"offset into the entries", [&](auto& image) { put32(image, entry7 + 144, 100); }, size},
        {"odd offset",
         [&](auto& image) {
             uint32_t offset;
             std::memcpy(&offset, &image[entry7 + 144], 4);
             put32(image, entry7 + 144, offset + 1);
         },
         size},
        {"length past the end", [&](auto& image) { put32(image, entry7 + 136, 1u << 30); }, size},
        {"negative length", [&](auto& image) { put32(image, entry7 + 136, 0xFFFFFFF0u); }, size},
        {"foreign name", [&](auto& image) { image[entry7] = 'X'; }, size},
        {"too small for its entries", [](auto&) {}, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy keeps the damage of one case out of the next.
        std::vector<uint8_t> image = good;
        c.damage(image);
        SharedArea fake;
        ASSERT_EQ(fake.Create("damaged kit", c.size), B_OK);
        std::memcpy(fake.Address(), image.data(), c.size);
        RecordingProblems clientProblems;
        EXPECT_EQ(DrumKitClient::Create(clientProblems, "damaged kit"), nullptr);
        EXPECT_EQ(clientProblems.fatal, std::vector<std::string>{"Couldn't create clone area"});
    }
}
