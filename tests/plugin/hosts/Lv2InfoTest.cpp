// The plugin as the Debian LV2 tools see it: lv2info lists its ports, sordi reads its Turtle.
#include "Lv2Info.h"
#include "HostTools.h"

#include <gtest/gtest.h>

using namespace hosttest;

namespace {

class Lv2InfoOfThePlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        int status = -1;
        const std::string text = Capture(
            "LV2_PATH='" HOST_TEST_LV2_PATH "' lv2info '" HOST_TEST_PLUGIN_URI "'", &status);
        ASSERT_EQ(status, 0) << text;
        info_ = new InfoPlugin;
        ASSERT_TRUE(ParseLv2Info(text, info_)) << text;
        std::string turtle;
        const std::string ttl = Capture("sordi -o ntriples '" HOST_TEST_PLUGIN_TTL "'", &status);
        ASSERT_EQ(status, 0);
        triples_ = new Triples(ParseNTriples(ttl));
    }
    static void TearDownTestSuite() {
        delete info_;
        delete triples_;
    }

    static InfoPlugin* info_;
    static Triples* triples_;
};

InfoPlugin* Lv2InfoOfThePlugin::info_ = nullptr;
Triples* Lv2InfoOfThePlugin::triples_ = nullptr;

TEST_F(Lv2InfoOfThePlugin, ListsAnInstrumentWithItsPorts) {
    EXPECT_EQ(info_->name, "ACE Reasonable Synth");
    EXPECT_EQ(info_->pluginClass, "Instrument Plugin");
    ASSERT_EQ(info_->ports.size(), 3u);
    EXPECT_TRUE(info_->ports[0].types.count(kAtom + "AtomPort"));
    EXPECT_TRUE(info_->ports[0].Is("InputPort"));
    EXPECT_EQ(info_->ports[1].symbol, "outL");
    EXPECT_TRUE(info_->ports[2].Is("AudioPort") && info_->ports[2].Is("OutputPort"));
    const auto ports = PortsBySymbol(*triples_, HOST_TEST_PLUGIN_URI);
    ASSERT_EQ(ports.size(), 3u);
    const auto& supports = ports.at("MidiIn")->at(kAtom + "supports");
    EXPECT_EQ(supports, std::vector<std::string>{"http://lv2plug.in/ns/ext/midi#MidiEvent"});
}

} // namespace

int main(int argc, char** argv) {
    return RunWithTools(argc, argv, {"lv2info", "sordi"});
}
