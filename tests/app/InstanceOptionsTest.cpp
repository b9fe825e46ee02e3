// The instance's command line: --clock-out and the flags over the preferences.
#include "app/InstanceOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Repeated flags add up in the order given. A comma list is a single unknown word and is refused,
// and a missing value gives the same message as a wrong one.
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
        // The parsed list is compared only after a success; after a failure only the message
        // counts.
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
    // The help text has to name the flag with both of its values.
    EXPECT_NE(std::string(kInstanceOptions).find("--clock-out midi1|midi2"), std::string::npos);
}

// --clock-tempo, --jack-transport and --link override their preference for this run, the
// last flag last.
TEST(InstanceOptions, PreferenceFlagsOverrideForThisRun) {
    using Overrides = std::vector<std::pair<std::string, std::string>>;
    // A repeated flag is not merged: "off" then "on" leaves two pairs in that order, so applying
    // them one after the other ends with "on". Flags of different kinds share the one list, also
    // in command line order.
    const struct {
        std::vector<std::string> args;
        Overrides preferences; // empty with `error`
        // Null means that parsing must succeed, so this field also serves as the expected result.
        const char* error;
    } cases[] = {
        {{}, {}, nullptr},
        {{"--clock-tempo", "off"}, {{"clock_sets_tempo", "off"}}, nullptr},
        {{"--clock-tempo", "off", "--clock-tempo", "on"},
         {{"clock_sets_tempo", "off"}, {"clock_sets_tempo", "on"}},
         nullptr},
        {{"--clock-tempo"}, {}, "--clock-tempo needs on or off"},
        {{"--clock-tempo", "yes"}, {}, "--clock-tempo needs on or off"},
        {{"--jack-transport", "lead", "--link", "on"},
         {{"jack_transport", "lead"}, {"link", "on"}},
         nullptr},
        {{"--jack-transport", "off"}, {{"jack_transport", "off"}}, nullptr},
        {{"--jack-transport", "follow"}, {}, "--jack-transport needs lead or off"},
        {{"--jack-transport"}, {}, "--jack-transport needs lead or off"},
        {{"--link", "off"}, {{"link", "off"}}, nullptr},
        {{"--link", "1"}, {}, "--link needs on or off"},
    };
    for (const auto& c : cases) {
        InstanceOptions options;
        std::string error;
        const bool ok = ParseInstanceOptions(c.args, &options, &error);
        // Names the case by its first argument when a check fails; the empty command line needs
        // its own branch because front() on an empty vector is undefined.
        const std::string args = c.args.empty() ? "" : c.args.front();
        EXPECT_EQ(ok, c.error == nullptr) << args;
        if (ok)
            EXPECT_EQ(options.preferences, c.preferences) << args;
        else
            EXPECT_EQ(error, c.error);
    }
    // Each flag has to appear in the help text with exactly the values the parser accepts above.
    for (const char* help : {"--clock-tempo on|off", "--jack-transport lead|off", "--link on|off"})
        EXPECT_NE(std::string(kInstanceOptions).find(help), std::string::npos) << help;
}

} // namespace
