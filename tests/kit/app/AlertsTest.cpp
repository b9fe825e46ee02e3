/*
 * Checks what a user sees and answers when code raises an alert. A sink takes each alert's text
 * and button labels and returns the index of the chosen button, which the helpers turn into their
 * result. Most tests use a recording sink with answers queued beforehand; the last two read
 * standard error instead.
 */
#include "kit/app/Alerts.h"

#include "kit/app/AlertSink.h"
#include "testsupport/RecordingAlertSink.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class AlertHelpers : public ::testing::Test {
protected:
    RecordingAlertSink sink_;
};

TEST_F(AlertHelpers, WarnShowsFormattedTextWithOneButton) {
    Warn("can't read %s (%d)", "rack.b62", 3);
    const auto alerts = sink_.Alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, "can't read rack.b62 (3)");
    EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"Yes, and?"});
}

TEST_F(AlertHelpers, AskIsTrueOnlyForTryAgain) {
    // Answers are button indexes, used in order: 0 picks "Yes, and?" and gives false, 1 picks
    // "OK...Try again" and gives true.
    sink_.ScriptAnswers({0, 1});
    EXPECT_FALSE(Ask("again %d?", 1));
    EXPECT_TRUE(Ask("again %d?", 2));
    const auto alerts = sink_.Alerts();
    ASSERT_EQ(alerts.size(), 2u);
    const std::vector<std::string> buttons = {"Yes, and?", "OK...Try again"};
    EXPECT_EQ(alerts[1].text, "again 2?");
    EXPECT_EQ(alerts[1].buttons, buttons);
}

TEST_F(AlertHelpers, ReportStatusWarnsNosedive) {
    ReportStatus(B_TIMED_OUT);
    ReportStatus(status_t(0x80005003u));
    const auto alerts = sink_.Alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].text, "Nosedive: time-out limit expired\n");
    // A status without a text of its own is printed as a signed 32-bit decimal: 0x80005003 is
    // 2147504131, less 4294967296 gives -2147463165.
    EXPECT_EQ(alerts[1].text, "Nosedive: midi err -2147463165\n\n");
}

TEST_F(AlertHelpers, LongTextIsCutToTheBuffer) {
    const std::string longText(200, 'x');
    Warn("%s", longText.c_str());
    // 78 ASCII bytes then a two-byte character that no longer fits whole.
    Warn("%s\xC3\xA9", std::string(78, 'a').c_str());
    // 77 ASCII bytes then the same character, which just fits.
    Warn("%s\xC3\xA9tail", std::string(77, 'b').c_str());
    const auto alerts = sink_.Alerts();
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[0].text, std::string(kAlertTextSize - 1, 'x'));
    // At most 79 bytes fit before the terminator: 78 + 2 is one too many, so the whole character
    // goes rather than half of it, while 77 + 2 fits and only "tail" is lost.
    EXPECT_EQ(alerts[1].text, std::string(78, 'a'));
    EXPECT_EQ(alerts[2].text, std::string(77, 'b') + "\xC3\xA9");
}

TEST_F(AlertHelpers, AThreadsOwnSinkTakesOnlyThatThreadsAlerts) {
    class Own : public AlertSink {
    public:
        int Go(const std::string& text, const std::vector<std::string>&) override {
            texts.push_back(text);
            return 0;
        }
        std::vector<std::string> texts;
    } own;
    {
        const ThreadAlertSink scope(own);
        Warn("mine");
        // Joined inside the block, so this alert is raised while the main thread's own sink is
        // still in force.
        std::thread([] { Warn("another thread's"); }).join();
    }
    Warn("after");
    EXPECT_EQ(own.texts, std::vector<std::string>{"mine"});
    const auto alerts = sink_.Alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].text, "another thread's");
    EXPECT_EQ(alerts[1].text, "after");
}

TEST(AlertHelpersConsole, HeadlessAlertsGoToStandardErrorAndTakeScriptedAnswers) {
    ConsoleAlertSink console;
    console.ScriptAnswers({1});
    SetAlertSink(&console);
    testing::internal::CaptureStderr();
    const bool retry = Ask("lost %d bytes\n", 12);
    Warn("still here");
    const std::string err = testing::internal::GetCapturedStderr();
    // The global sink points at a local, so it is reset before the console goes out of scope.
    SetAlertSink(nullptr);
    EXPECT_TRUE(retry);
    // A newline within the text comes out as a backslash and an n, keeping each alert on one line.
    EXPECT_EQ(err, "alert: lost 12 bytes\\n\nalert: still here\n");
}

TEST(AlertHelpersDeathTest, FatalShowsTwoAlertsAndExitsWith255) {
    // This style runs the test binary afresh for the child instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Fatal("Can't acquire %s sem", "sanity"), testing::ExitedWithCode(255),
                "alert: Can't acquire sanity sem\nalert: I'm going now \\.\\.\\.\n");
}

} // namespace
