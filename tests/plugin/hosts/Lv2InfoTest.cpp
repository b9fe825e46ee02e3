// The plugin as the Debian LV2 tools see it in the build tree: lv2info lists its ports, and
// sordi reads what lv2info leaves out (units, the events a port takes) from its Turtle. Both
// are held against the tables the plugin is built from: the parameter table
// (rack/Parameters.h, rack/Choices.h) and the unit's own ports (plugin/UnitPorts.h).
#include "Lv2Info.h"
#include "HostTools.h"
#include "plugin/UnitPorts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace hosttest;

namespace {

const std::string kMidiEvent = "http://lv2plug.in/ns/ext/midi#MidiEvent";
const std::string kTimePosition = "http://lv2plug.in/ns/ext/time#Position";

class PluginAsLv2InfoSeesIt : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        int status = -1;
        info_ = new InfoPlugin;
        const std::string text = Capture(
            "LV2_PATH='" HOST_TEST_LV2_PATH "' lv2info '" HOST_TEST_PLUGIN_URI "'", &status);
        ASSERT_EQ(status, 0) << text;
        ASSERT_TRUE(ParseLv2Info(text, info_)) << text;
        const std::string turtle =
            Capture("sordi -o ntriples '" HOST_TEST_BUNDLE "/brume62.ttl'", &status);
        ASSERT_EQ(status, 0);
        triples_ = new Triples(ParseNTriples(turtle));
    }
    static void TearDownTestSuite() {
        delete info_;
        delete triples_;
    }
    void SetUp() override {
        ASSERT_EQ(info_->ports.size(), size_t(kPortCount)) << "one port per entry of UnitPorts.h";
        for (size_t i = 0; i < info_->ports.size(); ++i)
            ASSERT_EQ(info_->ports[i].index, int(i));
    }
    // The values of `predicate` the Turtle states of the port `symbol`.
    static std::vector<std::string> Stated(const std::string& symbol,
                                           const std::string& predicate) {
        const auto ports = PortsBySymbol(*triples_, HOST_TEST_PLUGIN_URI);
        const auto port = ports.find(symbol);
        if (port == ports.end())
            return {};
        const auto values = port->second->find(predicate);
        return values == port->second->end() ? std::vector<std::string>{} : values->second;
    }
    static bool Has(const std::vector<std::string>& values, const std::string& value) {
        return std::find(values.begin(), values.end(), value) != values.end();
    }
    // The scale points `choices` name, as lv2info lists them.
    static std::map<double, std::string> PointsOf(const ValueName* values, int count) {
        std::map<double, std::string> points;
        for (int i = 0; i < count; ++i)
            points[values[i].value] = values[i].name;
        return points;
    }

    static InfoPlugin* info_;
    static Triples* triples_;
};

InfoPlugin* PluginAsLv2InfoSeesIt::info_ = nullptr;
Triples* PluginAsLv2InfoSeesIt::triples_ = nullptr;

TEST_F(PluginAsLv2InfoSeesIt, IsAnInstrumentReportingItsLatencyWithEveryDemo303AsAPreset) {
    EXPECT_EQ(info_->name, "Brume62 303");
    EXPECT_EQ(info_->pluginClass, "Instrument Plugin");
    EXPECT_EQ(info_->latency, "yes, reported by port " + std::to_string(kPortLatency));
    // The demo racks (data/racks): one 303 in the acid rack, three in each of the others.
    const std::set<std::string> presets(info_->presets.begin(), info_->presets.end());
    EXPECT_EQ(presets, (std::set<std::string>{"acid-drums: 303 0", "sync-song-trio: 303 0",
                                              "sync-song-trio: 303 1", "sync-song-trio: 303 2",
                                              "random-modes: 303 0", "random-modes: 303 1",
                                              "random-modes: 303 2"}));
    EXPECT_EQ(info_->presets.size(), presets.size());
}

TEST_F(PluginAsLv2InfoSeesIt, HasAStereoOutputEventPortsAndALatencyPort) {
    for (uint32_t port : {kPortOutLeft, kPortOutRight}) {
        EXPECT_TRUE(info_->ports[port].Is("AudioPort") && info_->ports[port].Is("OutputPort"))
            << port;
    }
    const InfoPort& events = info_->ports[kPortEvents];
    EXPECT_TRUE(events.types.count(kAtom + "AtomPort") && events.Is("InputPort"));
    const std::vector<std::string> takes = Stated(events.symbol, kAtom + "supports");
    EXPECT_TRUE(Has(takes, kMidiEvent) && Has(takes, kTimePosition))
        << "hosts send MIDI and their transport only to ports that say they take them";
    const InfoPort& notify = info_->ports[kPortNotify];
    EXPECT_TRUE(notify.types.count(kAtom + "AtomPort") && notify.Is("OutputPort"));
    EXPECT_TRUE(Has(Stated(notify.symbol, kAtom + "supports"), kMidiEvent));
    const InfoPort& latency = info_->ports[kPortLatency];
    EXPECT_TRUE(latency.Is("ControlPort") && latency.Is("OutputPort"));
    EXPECT_TRUE(latency.properties.count(kLv2 + "reportsLatency"));
}

TEST_F(PluginAsLv2InfoSeesIt, HasOneControlPerKnobWithItsRangeDefaultUnitAndChoices) {
    for (int i = 0; i < kParameterCount; ++i) {
        const Parameter& knob = kParameters[i];
        const uint32_t index = kFirstKnobPort + uint32_t(i);
        const InfoPort& port = info_->ports[index];
        SCOPED_TRACE(knob.symbol);
        EXPECT_TRUE(port.Is("ControlPort") && port.Is("InputPort"));
        EXPECT_EQ(port.symbol, knob.symbol);
        EXPECT_FALSE(port.name.empty());
        ASSERT_TRUE(port.minimum && port.maximum && port.defaultValue);
        // lv2info prints six decimals.
        EXPECT_NEAR(*port.minimum, knob.minimum, 1e-6);
        EXPECT_NEAR(*port.maximum, knob.maximum, 1e-6);
        EXPECT_NEAR(*port.defaultValue, PortDefault(index), 1e-6) << "a fresh unit's value";
        EXPECT_GE(*port.defaultValue, *port.minimum);
        EXPECT_LE(*port.defaultValue, *port.maximum);
        const std::vector<std::string> unit = Stated(knob.symbol, kUnits + "unit");
        if (const char* suffix = Lv2UnitSuffix(knob.unit)) {
            EXPECT_EQ(unit, std::vector<std::string>{kUnits + suffix});
        } else {
            EXPECT_TRUE(unit.empty());
        }
        if (knob.choices) {
            EXPECT_EQ(port.scalePoints, PointsOf(knob.choices->values, knob.choices->count));
        } else if (knob.retrigger < 0) {
            EXPECT_TRUE(port.scalePoints.empty());
        }
        // A retrigger switch is a switch in every host: toggled, or named Off and On.
        if (knob.retrigger >= 0) {
            EXPECT_TRUE(port.properties.count(kLv2 + "toggled") ||
                        port.scalePoints == PointsOf(kSwitchNames, 2));
        }
    }
}

TEST_F(PluginAsLv2InfoSeesIt, NamesTheValuesOfEveryChoiceOfTheUnit) {
    // The selectors a musician picks from by name.
    for (uint32_t index :
         {kPortOscillator, kPortPlayMode, kPortSync, kPortFilter, kPortEffect, kPortTransport}) {
        SCOPED_TRACE(info_->ports[index].symbol);
        EXPECT_FALSE(info_->ports[index].scalePoints.empty());
        EXPECT_TRUE(info_->ports[index].properties.count(kLv2 + "enumeration"));
    }
    for (const UnitControl& control : kUnitControls) {
        const InfoPort& port = info_->ports[control.port];
        SCOPED_TRACE(control.symbol);
        EXPECT_TRUE(port.Is("ControlPort") && port.Is("InputPort"));
        EXPECT_EQ(port.symbol, control.symbol);
        EXPECT_EQ(port.name, control.name);
        ASSERT_TRUE(port.minimum && port.maximum && port.defaultValue);
        EXPECT_NEAR(*port.minimum, control.minimum, 1e-6);
        EXPECT_NEAR(*port.maximum, control.maximum, 1e-6);
        EXPECT_NEAR(*port.defaultValue, PortDefault(control.port), 1e-6);
        EXPECT_EQ(port.scalePoints,
                  PointsOf(control.choices, control.choices ? control.choiceCount : 0));
        for (const auto& [value, label] : port.scalePoints) {
            EXPECT_GE(value, *port.minimum) << label;
            EXPECT_LE(value, *port.maximum) << label;
        }
        // A choice of one value (the one filter, the one effect) is no slider for a host's
        // generic controls to draw, nor a lane to automate; every other control is both.
        const bool fixed = control.minimum == control.maximum;
        EXPECT_EQ(port.properties.count(kPortProps + "notOnGUI"), fixed ? 1u : 0u);
        EXPECT_EQ(port.properties.count(kPortProps + "notAutomatic"), fixed ? 1u : 0u);
    }
}

// A musician who picks a preset in a DAW hears it in time with the session: whatever the
// 303 followed in its rack, the preset leaves the unit on the host's transport.
TEST_F(PluginAsLv2InfoSeesIt, EveryPresetKeepsTheUnitOnTheHostsTransport) {
    int status = -1;
    const Triples presets =
        ParseNTriples(Capture("sordi -o ntriples '" HOST_TEST_BUNDLE "/presets.ttl'", &status));
    ASSERT_EQ(status, 0);
    const std::string label = "http://www.w3.org/2000/01/rdf-schema#label";
    const std::string value = "http://lv2plug.in/ns/ext/presets#value";
    size_t checked = 0;
    for (const auto& [subject, statements] : presets) {
        const auto labels = statements.find(label);
        const auto ports = statements.find(kLv2 + "port");
        if (labels == statements.end() || ports == statements.end())
            continue;
        for (const std::string& node : ports->second) {
            const auto& port = presets.at(node);
            if (port.at(kLv2 + "symbol").front() != info_->ports[kPortSync].symbol)
                continue;
            EXPECT_EQ(std::stod(port.at(value).front()), double(kSyncHost)) << labels->second[0];
            ++checked;
        }
    }
    EXPECT_EQ(checked, info_->presets.size());
}

} // namespace

int main(int argc, char** argv) {
    return RunWithTools(argc, argv, {"lv2info", "sordi"}, Loads::Turtle);
}
