/*
 * Checks the status texts, the alert helpers and the chunk headers, mostly through exact strings
 * and bytes. The alert tests install a sink with SetAlertSink, call a helper, then compare what
 * the sink received. A sink here lives in the fixture or on the stack, so it has to be taken out
 * again before it is destroyed. The chunk tests write to a temporary file and rewind it before
 * reading back.
 */
#include "app/Diagnostics.h"

#include "kit/app/AlertSink.h"
#include "kit/app/FourCC.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// These codes have a text of their own, with neither a number nor a line end. The texts for other
// codes end in a newline.
TEST(StatusText, ExactCodes) {
    const std::pair<status_t, const char*> cases[] = {
        {B_OK, "absence of error"},
        {B_ERROR, "generic error"},
        {status_t(FourCC("NONE")), "absence of reply"},
        {status_t(0x80000000u), "not enough memory to do something"},
        {status_t(0x80000001u), "general io error"},
        {status_t(0x80000002u), "permission denied"},
        {status_t(0x80000003u), "bad index"},
        {status_t(0x80000004u), "bad type"},
        {status_t(0x80000005u), "bad value"},
        {status_t(0x80000006u), "mismatched values"},
        {status_t(0x80000007u), "name not found"},
        {status_t(0x80000008u), "for named token creation functions"},
        {status_t(0x80000009u), "time-out limit expired"},
        {status_t(0x8000000Au), "call was interrupted by a signal"},
        {status_t(0x8000000Bu), "call would have blocked"},
        {status_t(0x8000000Cu), "User did stop operation"},
        {status_t(0x80001100u), "bad thread id"},
        {status_t(0x80001103u), "bad team id"},
        {status_t(0x80001200u), "bad port id"},
        {status_t(0x80002000u), "bad reply"},
        {status_t(0x80002001u), "duplicate reply"},
        {status_t(0x80002002u), "message to self"},
        {status_t(0x80002003u), "bad handler"},
        {status_t(0x80006000u), "general file error"},
        {status_t(0x80006001u), "obvious"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(StatusText(code), text) << std::hex << code;
}

TEST(StatusText, OtherCodesByRange) {
    // The number is the code read as a signed 32-bit value: 0x80000000 is -2147483648, and adding
    // 0x6005 (24581) gives the -2147459067 of the first row. The ranges follow signed order too,
    // so 5 and 0x7FFFFFFF lie above 0x80009000 and count as print errors.
    const std::pair<uint32_t, const char*> cases[] = {
        {0x80006005u, "storage err -2147459067\n"},
        {0x80005003u, "midi err -2147463165\n"},
        {5u, "print err 5\n"},
        {0xFFFFFFFEu, "print err -2\n"},
        {0x7FFFFFFFu, "print err 2147483647\n"},
        {0x80009001u, "print err -2147446783\n"},
        // A base itself belongs to the range below it.
        {0x80009000u, "mail err -2147446784\n"},
        {0x80007000u, "storage err -2147454976\n"},
        {0x80004001u, "media err -2147467263\n"},
        {0x80003001u, "interface err -2147471359\n"},
        {0x80002004u, "app err -2147475452\n"},
        {0x80001001u, "os err -2147479551\n"},
        {0x80001000u, "unknown err -2147479552\n"},
        {0x8000000Du, "unknown err -2147483635\n"},
        {0x80008001u, "mail err -2147450879\n"},
        {0x80007001u, "posix err -2147454975\n"},
    };
    for (const auto& [code, text] : cases) {
        const std::string got = StatusText(status_t(code));
        EXPECT_EQ(got, text) << std::hex << code;
        EXPECT_LE(got.size(), 56u);
    }
}

// Five of the six codes get a text built around a number, so a buffer shared between threads would
// show up as another thread's text.
TEST(StatusText, ManyThreadsEachKeepTheirOwnText) {
    const status_t codes[] = {status_t(0x80006005u), status_t(0x80005003u), 5,
                              B_TIMED_OUT,           status_t(0x80003123u), -7};
    std::vector<std::string> expected;
    for (status_t code : codes)
        expected.push_back(StatusText(code));

    // One counter for each thread, in a vector that is not resized while they run, so the counting
    // needs no lock.
    std::vector<int> mismatches(std::size(codes), 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < std::size(codes); ++t) {
        // The index is captured by value because the loop goes on changing it. Everything else is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5000; ++i) {
                const std::string text = StatusText(codes[t]);
                if (text != expected[t])
                    ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t t = 0; t < std::size(codes); ++t)
        EXPECT_EQ(mismatches[t], 0) << expected[t];
}

// Records every alert and answers from a script (0 when the script is empty).
class RecordingSink : public AlertSink {
public:
    struct Alert {
        std::string text;
        std::vector<std::string> buttons;
    };

    // The alert is recorded before the script is looked at, so it is kept even when no answer is
    // left.
    int Go(const std::string& text, const std::vector<std::string>& buttons) override {
        std::lock_guard lock(mutex_);
        alerts.push_back({text, buttons});
        if (answers.empty())
            return 0;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // Held only inside Go. The tests touch alerts and answers without it, which is sound as long
    // as no helper is running on another thread at that moment.
    std::mutex mutex_;
    std::vector<Alert> alerts;
    // Button indexes, used from the front: 1 stands for the second button.
    std::deque<int> answers;
};

class AlertHelpers : public ::testing::Test {
protected:
    void SetUp() override { SetAlertSink(&sink_); }
    // Runs before sink_ is destroyed, so the helpers are not left with a pointer to a dead object.
    void TearDown() override { SetAlertSink(nullptr); }

    RecordingSink sink_;
};

TEST_F(AlertHelpers, WarnShowsFormattedTextWithOneButton) {
    Warn("can't read %s (%d)", "rack.b62", 3);
    ASSERT_EQ(sink_.alerts.size(), 1u);
    EXPECT_EQ(sink_.alerts[0].text, "can't read rack.b62 (3)");
    EXPECT_EQ(sink_.alerts[0].buttons, std::vector<std::string>{"Yes, and?"});
}

TEST_F(AlertHelpers, AskIsTrueOnlyForTryAgain) {
    sink_.answers = {0, 1};
    EXPECT_FALSE(Ask("again %d?", 1));
    EXPECT_TRUE(Ask("again %d?", 2));
    ASSERT_EQ(sink_.alerts.size(), 2u);
    // Named first because the comma inside the braces would split the macro's arguments.
    const std::vector<std::string> buttons = {"Yes, and?", "OK...Try again"};
    EXPECT_EQ(sink_.alerts[1].text, "again 2?");
    EXPECT_EQ(sink_.alerts[1].buttons, buttons);
}

// ReportStatus adds one newline of its own. A text that already ends in one, such as the midi
// error, therefore ends in two.
TEST_F(AlertHelpers, ReportStatusWarnsNosedive) {
    ReportStatus(B_TIMED_OUT);
    ReportStatus(status_t(0x80005003u));
    ASSERT_EQ(sink_.alerts.size(), 2u);
    EXPECT_EQ(sink_.alerts[0].text, "Nosedive: time-out limit expired\n");
    EXPECT_EQ(sink_.alerts[1].text, "Nosedive: midi err -2147463165\n\n");
}

// The two accented cases pin the size down: 77 + 2 = 79 bytes fit and 78 + 2 = 80 do not, so the
// buffer holds 80 with its terminator. The cut drops a whole character rather than leaving half of
// one.
TEST_F(AlertHelpers, LongTextIsCutToTheBuffer) {
    const std::string longText(200, 'x');
    Warn("%s", longText.c_str());
    // 78 ASCII bytes then a two-byte character that no longer fits whole.
    Warn("%s\xC3\xA9", std::string(78, 'a').c_str());
    // 77 ASCII bytes then the same character, which just fits.
    Warn("%s\xC3\xA9tail", std::string(77, 'b').c_str());
    ASSERT_EQ(sink_.alerts.size(), 3u);
    EXPECT_EQ(sink_.alerts[0].text, std::string(kAlertTextSize - 1, 'x'));
    EXPECT_EQ(sink_.alerts[1].text, std::string(78, 'a'));
    EXPECT_EQ(sink_.alerts[2].text, std::string(77, 'b') + "\xC3\xA9");
}

TEST(AlertHelpersConsole, HeadlessAlertsGoToStandardErrorAndTakeScriptedAnswers) {
    ConsoleAlertSink console;
    // The single answer goes to Ask, where button 1 means try again. Warn then runs with the
    // script used up.
    console.ScriptAnswers({1});
    SetAlertSink(&console);
    testing::internal::CaptureStderr();
    const bool retry = Ask("lost %d bytes\n", 12);
    Warn("still here");
    const std::string err = testing::internal::GetCapturedStderr();
    // The console sink is a local, so it is taken out before the test returns.
    SetAlertSink(nullptr);
    EXPECT_TRUE(retry);
    // A newline inside the text is printed as a backslash and an n, which keeps each alert on one
    // line.
    EXPECT_EQ(err, "alert: lost 12 bytes\\n\nalert: still here\n");
}

TEST(AlertHelpersDeathTest, FatalShowsTwoAlertsAndExitsWith255) {
    // In this style the child process runs the test program anew instead of carrying on from a
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No sink is installed here, yet the alerts appear on standard error. The expected text is a
    // regular expression, hence the escaped dots.
    EXPECT_EXIT(Fatal("Can't acquire %s sem", "sanity"), testing::ExitedWithCode(255),
                "alert: Can't acquire sanity sem\nalert: I'm going now \\.\\.\\.\n");
}

class ChunkHeaders : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = std::tmpfile();
        ASSERT_NE(file_, nullptr);
    }
    void TearDown() override {
        // A failed assertion in SetUp still leads here, with file_ null.
        if (file_)
            std::fclose(file_);
    }
    // Leaves the file at its start, so a read that follows begins with the first header. The
    // rewind before reading is also what C requires between writing and reading one stream.
    std::string Bytes() {
        std::rewind(file_);
        std::string bytes;
        for (int c; (c = std::fgetc(file_)) != EOF;)
            bytes += char(c);
        std::rewind(file_);
        return bytes;
    }

    std::FILE* file_ = nullptr;
};

TEST_F(ChunkHeaders, RoundTripInFileOrder) {
    ASSERT_EQ(WriteChunkHeader(file_, FourCC("cnfg"), 704), 0);
    ASSERT_EQ(WriteChunkHeader(file_, FourCC("bank"), 0xA1B2C3D4u), 0);
    // Both fields are stored low byte first: 704 is 0x2C0 and becomes C0 02 00 00, and the tag's
    // letters come out reversed. The length of 16 is given because the string contains zero bytes.
    EXPECT_EQ(Bytes(), std::string("gfnc\xC0\x02\0\0knab\xD4\xC3\xB2\xA1", 16));

    uint32_t tag = 0;
    uint32_t length = 0;
    ASSERT_EQ(ReadChunkHeader(file_, &tag, &length), 0);
    EXPECT_EQ(tag, FourCC("cnfg"));
    EXPECT_EQ(length, 704u);
    ASSERT_EQ(ReadChunkHeader(file_, &tag, &length), 0);
    EXPECT_EQ(tag, FourCC("bank"));
    EXPECT_EQ(length, 0xA1B2C3D4u);
    EXPECT_EQ(ReadChunkHeader(file_, &tag, &length), -1);
}

TEST_F(ChunkHeaders, ShortReadsFailAndLeaveTheOutputsAlone) {
    // The sizes cut the header within the tag (0 and 3), right after it (4) and one byte before
    // the end (7). With 4 bytes the tag is complete, but it must still not be handed out.
    for (size_t size : {0, 3, 4, 7}) {
        SCOPED_TRACE(size);
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite("2kar\x10\0\0\0", 1, size, file);
        std::rewind(file);
        uint32_t tag = 11;
        uint32_t length = 22;
        EXPECT_EQ(ReadChunkHeader(file, &tag, &length), -1);
        EXPECT_EQ(tag, 11u);
        EXPECT_EQ(length, 22u);
        std::fclose(file);
    }
    uint32_t tag = 0;
    uint32_t length = 0;
    EXPECT_EQ(ReadChunkHeader(nullptr, &tag, &length), -1);
    EXPECT_EQ(WriteChunkHeader(nullptr, 1, 2), -1);
}

TEST_F(ChunkHeaders, FailedWritesReturnMinusOne) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // Without a buffer the device refuses the bytes during the call. With one, the error could
    // wait until fclose.
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(WriteChunkHeader(full, FourCC("song"), 160), -1);
    std::fclose(full);

    std::fclose(file_);
    char path[] = "/tmp/brume62-chunk-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The stream is read-only, so the write has to fail. It takes the place of the temporary file
    // closed above, and TearDown closes it.
    file_ = std::fopen(path, "r");
    ASSERT_NE(file_, nullptr);
    EXPECT_EQ(WriteChunkHeader(file_, FourCC("song"), 160), -1);
    std::remove(path);
}

} // namespace
