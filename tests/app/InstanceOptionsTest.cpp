// The instance's command line: --clock-out.
#include "app/InstanceOptions.h"

#include <gtest/gtest.h>

#include <string>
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

} // namespace
