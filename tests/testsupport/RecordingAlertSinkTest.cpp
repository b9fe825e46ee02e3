// The alert sink the tests record with: it takes the alerts while it lives, from any thread,
// and gives them back to the sink before it.
#include "testsupport/RecordingAlertSink.h"

#include "kit/app/AlertSink.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(RecordingAlertSink, TakesTheAlertsWhileItLivesAndPutsBackTheSinkBefore) {
    AlertSink* before = &CurrentAlertSink();
    {
        RecordingAlertSink outer;
        EXPECT_EQ(&CurrentAlertSink(), &outer);
        {
            RecordingAlertSink inner;
            inner.ScriptAnswers({1});
            EXPECT_EQ(RunAlert("inner", {"No", "Yes"}), 1);
            EXPECT_EQ(RunAlert("inner again", {"No", "Yes"}), 0) << "the script is used up";
        }
        EXPECT_EQ(&CurrentAlertSink(), &outer);
        EXPECT_EQ(RunAlert("outer", {"OK"}), 0);
        EXPECT_EQ(outer.Texts(), std::vector<std::string>{"outer"});
    }
    EXPECT_EQ(&CurrentAlertSink(), before);
}

TEST(RecordingAlertSink, KeepsEveryAlertOfSeveralThreads) {
    RecordingAlertSink sink;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i)
                RunAlert("from a thread", {"OK"});
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(sink.Count(), 2000u);
    sink.Clear();
    EXPECT_EQ(sink.Count(), 0u);
}

} // namespace
