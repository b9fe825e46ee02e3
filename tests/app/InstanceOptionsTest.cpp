// The instance's command line: --clock-out, --clock-tempo.
#include "app/InstanceOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(InstanceOptions, ClockOutTakesMidi1OrMidi2AndRepeats) {
    const struct {
        std::vector<std::string> args;
        bool ok;
        std::vector<std::string> clockOut;
    } cases[] = {
        {{}, true, {}},
        {{"--clock-out", "midi1"}, true, {"midi1"}},
        {{"--clock-out", "midi2", "--clock-out", "midi1"}, true, {"midi2", "midi1"}},
        {{"--clock-out"}, false, {}},
        {{"--clock-out", "midi3"}, false, {}},
        {{"--clock-out", "midi1,midi2"}, false, {}},
    };
    for (const auto& c : cases) {
        InstanceOptions options;
        std::string error;
        const bool ok = ParseInstanceOptions(c.args, &options, &error);
        EXPECT_EQ(ok, c.ok) << (c.args.empty() ? "" : c.args.back());
        if (ok)
            EXPECT_EQ(options.clockOut, c.clockOut);
        else
            EXPECT_EQ(error, "--clock-out needs midi1 or midi2");
    }
    // Only the master sends clock: a slave it starts is not told.
    InstanceOptions options;
    std::string error;
    ASSERT_TRUE(ParseInstanceOptions({"--clock-out", "midi1"}, &options, &error));
    for (const std::string& arg : ChildArguments(options))
        EXPECT_NE(arg, "--clock-out");
    EXPECT_NE(std::string(kInstanceOptions).find("--clock-out midi1|midi2"), std::string::npos);
}

// --clock-tempo overrides the "clock_sets_tempo" preference for this run, the last flag last.
TEST(InstanceOptions, ClockTempoIsOnOrOffForThisRun) {
    using Overrides = std::vector<std::pair<std::string, std::string>>;
    const struct {
        std::vector<std::string> args;
        bool ok;
        Overrides preferences;
    } cases[] = {
        {{}, true, {}},
        {{"--clock-tempo", "off"}, true, {{"clock_sets_tempo", "off"}}},
        {{"--clock-tempo", "off", "--clock-tempo", "on"},
         true,
         {{"clock_sets_tempo", "off"}, {"clock_sets_tempo", "on"}}},
        {{"--clock-tempo"}, false, {}},
        {{"--clock-tempo", "yes"}, false, {}},
    };
    for (const auto& c : cases) {
        InstanceOptions options;
        std::string error;
        const bool ok = ParseInstanceOptions(c.args, &options, &error);
        EXPECT_EQ(ok, c.ok) << (c.args.empty() ? "" : c.args.back());
        if (ok)
            EXPECT_EQ(options.preferences, c.preferences);
        else
            EXPECT_EQ(error, "--clock-tempo needs on or off");
    }
    EXPECT_NE(std::string(kInstanceOptions).find("--clock-tempo on|off"), std::string::npos);
}

} // namespace
