// What the Debian LV2 tools say of an installed plugin, read back from their output: the
// ports as `lv2info` lists them, and the statements about each port that lv2info leaves out
// (units, supported events, designations) from the plugin's Turtle through `sordi`.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace hosttest {

inline const std::string kLv2 = "http://lv2plug.in/ns/lv2core#";
inline const std::string kAtom = "http://lv2plug.in/ns/ext/atom#";
inline const std::string kUnits = "http://lv2plug.in/ns/extensions/units#";
inline const std::string kPortProps = "http://lv2plug.in/ns/ext/port-props#";

struct InfoPort {
    int index = -1;
    std::set<std::string> types; // full URIs: lv2:InputPort, lv2:ControlPort, …
    std::string symbol;
    std::string name;
    std::optional<double> minimum, maximum, defaultValue;
    std::set<std::string> properties;
    std::map<double, std::string> scalePoints; // value -> label

    bool Is(const std::string& type) const { return types.count(kLv2 + type) > 0; }
};

struct InfoPlugin {
    std::string uri;
    std::string name;
    std::string pluginClass; // "Instrument Plugin"
    std::string latency;     // the "Has latency:" line's value
    std::vector<std::string> presets;
    std::vector<InfoPort> ports;
};

// Parses what `lv2info URI` prints for one plugin; false when it is not that shape.
bool ParseLv2Info(const std::string& text, InfoPlugin* plugin);

// N-Triples (what `sordi -o ntriples` prints) as subject -> predicate -> objects, objects
// written as they appear (URIs bare, literals without quotes and datatype).
using Triples = std::map<std::string, std::map<std::string, std::vector<std::string>>>;
Triples ParseNTriples(const std::string& text);

// The port subjects of `plugin` in `triples` by their lv2:symbol.
std::map<std::string, const std::map<std::string, std::vector<std::string>>*>
PortsBySymbol(const Triples& triples, const std::string& plugin);

// The standard output of `command` run by the shell; `status` gets its exit status.
std::string Capture(const std::string& command, int* status = nullptr);

} // namespace hosttest
