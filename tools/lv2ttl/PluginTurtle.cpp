/*
 * Builds the Turtle text of the plugin's bundle as strings and leaves the writing of files to the
 * caller. The manifest names the plugin, its UIs and the presets and points to the files that
 * describe them; the plugin text lists the ports; the presets text gives port values beside the
 * encoded record. DescribeControl reduces a port number to one ControlPort, whichever table the
 * port comes from, and both the port list and the presets take their symbols from it, so the two
 * agree. Nothing is kept between calls, so the functions may be called in any order.
 */
#include "tools/lv2ttl/PluginTurtle.h"

#include "plugin/UnitPorts.h"
#include "plugin/Uris.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

// Shared by all three texts built here. Turtle rejects a prefix that was not declared, so any
// vocabulary used below must be listed, as must those of UiManifestTurtle, whose entries are
// pasted into the manifest without prefixes of their own.
const char* const kPrefixes = R"(@prefix atom:   <http://lv2plug.in/ns/ext/atom#> .
@prefix doap:   <http://usefulinc.com/ns/doap#> .
@prefix log:    <http://lv2plug.in/ns/ext/log#> .
@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .
@prefix midi:   <http://lv2plug.in/ns/ext/midi#> .
@prefix patch:  <http://lv2plug.in/ns/ext/patch#> .
@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .
@prefix pset:   <http://lv2plug.in/ns/ext/presets#> .
@prefix rdf:    <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .
@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .
@prefix rsz:    <http://lv2plug.in/ns/ext/resize-port#> .
@prefix state:  <http://lv2plug.in/ns/ext/state#> .
@prefix time:   <http://lv2plug.in/ns/ext/time#> .
@prefix ui:     <http://lv2plug.in/ns/extensions/ui#> .
@prefix units:  <http://lv2plug.in/ns/extensions/units#> .
@prefix urid:   <http://lv2plug.in/ns/ext/urid#> .
@prefix work:   <http://lv2plug.in/ns/ext/worker#> .
@prefix xsd:    <http://www.w3.org/2001/XMLSchema#> .

)";

// Room on the atom ports for the unit's whole record, which goes to the editor, and for the
// MIDI of a long block beside it.
constexpr size_t kAtomPortBytes = 32768;
// Stops the build once kUnitFormCapacity reaches 28672 bytes, which would leave 4096 bytes or less
// for MIDI.
static_assert(kUnitFormCapacity + 4096 < kAtomPortBytes);

// A number as Turtle reads it back to the same float: a decimal with enough digits.
std::string Number(double value) {
    char text[64];
    // Nine significant digits tell any two floats apart: 0.1f is written as 0.100000001 and reads
    // back to the same bits.
    std::snprintf(text, sizeof text, "%.9g", value);
    std::string number = text;
    // Keeps whole numbers decimals rather than Turtle integers: 5 becomes 5.0, while 1e-05 already
    // has an exponent and stays as it is. The value must be finite, since "inf" or "nan" is no
    // Turtle number.
    if (number.find_first_of(".eE") == std::string::npos)
        number += ".0";
    return number;
}

// Makes a short Turtle literal, with a backslash before quotes and backslashes. Line breaks pass
// through unchanged and such a literal cannot hold them, so the text must be a single line.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Encodes three bytes at a time into four characters, so the result's length is a multiple of four
// and empty input gives an empty string.
std::string Base64(const void* data, size_t size) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = static_cast<const uint8_t*>(data);
    std::string text;
    for (size_t i = 0; i < size; i += 3) {
        // Packs up to three bytes into 24 bits, with zeros for those past the end. The single byte
        // 0x4D gives 0x4D0000, whose first two groups of six bits are 19 and 16, and so "TQ==".
        const uint32_t n = uint32_t(p[i]) << 16 | (i + 1 < size ? uint32_t(p[i + 1]) << 8 : 0) |
                           (i + 2 < size ? uint32_t(p[i + 2]) : 0);
        text += kDigits[(n >> 18) & 63];
        text += kDigits[(n >> 12) & 63];
        // A group that holds no bits of the input is written as "=", so a reader can tell padding
        // from real zero bytes.
        text += i + 1 < size ? kDigits[(n >> 6) & 63] : '=';
        text += i + 2 < size ? kDigits[n & 63] : '=';
    }
    return text;
}

// What a control port says of itself.
struct ControlPort {
    uint32_t index;
    std::string symbol;
    std::string name;
    double minimum;
    double maximum;
    // The default as the tables give it; WriteControl brings it into the range.
    double value;
    // True for the unit's own controls, and for a knob when it has named choices.
    bool integer;
    bool toggle;
    // Points into the tables and is not owned; null when a knob has no choices.
    const ValueName* choices;
    int16_t choiceCount;
    const char* unit; // the LV2 units suffix, or null
};

// Looks in the unit's control table first and takes any other port for a knob. The knob pointer is
// used without a test, so the port must belong to one of the two tables.
ControlPort DescribeControl(uint32_t port) {
    if (const UnitControl* control = FindUnitControl(port))
        return {port,
                control->symbol,
                control->name,
                control->minimum,
                control->maximum,
                PortDefault(port),
                true,
                control->toggle,
                control->choices,
                control->choiceCount,
                nullptr};
    // A knob is named in a host's list as the Edit menu names it ("LFO 1 Rate").
    const Parameter& knob = *KnobOfPort(port);
    const bool choice = knob.choices->count > 0;
    return {port,
            knob.symbol,
            knob.editName,
            knob.minimum,
            knob.maximum,
            PortDefault(port),
            choice,
            false,
            choice ? knob.choices->values : nullptr,
            knob.choices->count,
            Lv2UnitSuffix(knob.unit)};
}

// Writes the properties that go between a port's brackets. Whatever comes last must end in " ;\n",
// because PluginTurtle cuts exactly those three characters off.
void WriteControl(std::ostringstream& out, const ControlPort& port) {
    out << "    a lv2:InputPort , lv2:ControlPort ;\n"
        << "    lv2:index " << port.index << " ;\n"
        << "    lv2:symbol " << Quoted(port.symbol) << " ;\n"
        << "    lv2:name " << Quoted(port.name) << " ;\n";
    // A range of one value (a choice with one option) still needs a span for hosts.
    const double value = std::fmin(std::fmax(port.value, port.minimum), port.maximum);
    // The default is clamped first, so it lies between the two bounds written after it. A default
    // that is NaN comes out as the minimum, since fmax returns its other operand.
    out << "    lv2:default " << Number(value) << " ;\n"
        << "    lv2:minimum " << Number(port.minimum) << " ;\n"
        << "    lv2:maximum " << Number(port.maximum) << " ;\n";
    // The order of the tests matters: toggles and choices are integers too, so the plain integer
    // case has to come last. A knob without choices whose bounds differ matches none and stays
    // continuous.
    if (port.toggle)
        out << "    lv2:portProperty lv2:toggled ;\n";
    else if (port.minimum == port.maximum)
        // Nothing to choose (the one filter, the one effect): a fact the unit states, which a
        // host's generic controls would draw as a slider of no span.
        out << "    lv2:portProperty lv2:integer , lv2:enumeration , pprops:notOnGUI , "
               "pprops:notAutomatic ;\n";
    else if (port.choices != nullptr)
        out << "    lv2:portProperty lv2:integer , lv2:enumeration ;\n";
    else if (port.integer)
        out << "    lv2:portProperty lv2:integer ;\n";
    if (port.unit != nullptr)
        out << "    units:unit units:" << port.unit << " ;\n";
    // A count of zero writes nothing, which also keeps a null choices pointer from being read.
    for (int16_t i = 0; i < port.choiceCount; ++i)
        out << "    lv2:scalePoint [ rdfs:label " << Quoted(port.choices[i].name) << " ; rdf:value "
            << Number(port.choices[i].value) << " ] ;\n";
}

} // namespace

// The manifest and presets.ttl must give a preset the same URI, or a host could not join its label
// to its state. The id goes in unescaped: "acid_drums_0" yields a URI ending in
// ":preset:acid_drums_0".
std::string PresetUri(const UnitPreset& preset) {
    return std::string(kPluginUri) + ":preset:" + preset.id;
}

// A host reads the manifest first and follows rdfs:seeAlso for the rest, so the relative names
// here must match the files that the tool writes into the bundle.
std::string ManifestTurtle(const std::vector<UnitPreset>& presets) {
    std::ostringstream out;
    out << kPrefixes;
    out << "<" << kPluginUri << ">\n"
        << "    a lv2:Plugin , lv2:InstrumentPlugin ;\n"
        << "    lv2:binary <brume62.so> ;\n"
        << "    rdfs:seeAlso <brume62.ttl> .\n";
    out << UiManifestTurtle();
    for (const UnitPreset& preset : presets)
        out << "\n<" << PresetUri(preset) << ">\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo <" << kPluginUri << "> ;\n"
            << "    rdfs:label " << Quoted(preset.label) << " ;\n"
            << "    rdfs:seeAlso <presets.ttl> .\n";
    return out.str();
}

std::string PluginTurtle() {
    std::ostringstream out;
    out << kPrefixes;
    out << "<" << kUnitStateUri << ">\n"
        << "    a rdf:Property ;\n"
        << "    rdfs:label \"Unit record\" ;\n"
        << "    rdfs:comment \"The unit's whole record: the rack's records of one 303, its song, "
           "bank A, sync choice, MIDI out channel and every step's probability and ratchet, in "
           "their binary form.\" .\n\n";
    out << "<" << kRackFileUri << ">\n"
        << "    a lv2:Parameter ;\n"
        << "    rdfs:label \"Load a rack file\" ;\n"
        << "    rdfs:comment \"Loads the 303 that the Rack File 303 control names.\" ;\n"
        << "    rdfs:range atom:Path .\n\n";
    out << "<" << kPluginUri << ">\n"
        << "    a lv2:Plugin , lv2:InstrumentPlugin ;\n"
        << "    doap:name \"Brume62 303\" ;\n"
        << "    rdfs:comment \"One 303 unit of the Brume62 rack: pattern player with its song, "
           "drum module, voice, delay, volume, pan and mute.\" ;\n"
        << "    lv2:requiredFeature urid:map ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , log:log , work:schedule ;\n"
        << "    lv2:extensionData state:interface , work:interface ;\n"
        << "    patch:writable <" << kRackFileUri << "> ;\n"
        << "    ui:ui <" << kShowUiUri << "> , <" << kX11UiUri << "> , <" << kExternalUiUri
        << "> ;\n";
    // The audio, atom and latency ports are spelled out here because DescribeControl covers only
    // controls. LV2 wants port indexes to run from zero without a gap, so these five and the loop
    // below must together cover everything up to kPortCount.
    out << "    lv2:port [\n"
        << "        a lv2:OutputPort , lv2:AudioPort ;\n"
        << "        lv2:index " << kPortOutLeft << " ;\n"
        << "        lv2:symbol \"out_l\" ;\n"
        << "        lv2:name \"Left\"\n"
        << "    ] , [\n"
        << "        a lv2:OutputPort , lv2:AudioPort ;\n"
        << "        lv2:index " << kPortOutRight << " ;\n"
        << "        lv2:symbol \"out_r\" ;\n"
        << "        lv2:name \"Right\"\n"
        << "    ] , [\n"
        << "        a lv2:InputPort , atom:AtomPort ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports midi:MidiEvent , time:Position , patch:Message ;\n"
        << "        lv2:designation lv2:control ;\n"
        << "        rsz:minimumSize " << kAtomPortBytes << " ;\n"
        << "        lv2:index " << kPortEvents << " ;\n"
        << "        lv2:symbol \"events\" ;\n"
        << "        lv2:name \"Events\"\n"
        << "    ] , [\n"
        << "        a lv2:OutputPort , atom:AtomPort ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports midi:MidiEvent , patch:Message ;\n"
        << "        lv2:designation lv2:control ;\n"
        << "        rsz:minimumSize " << kAtomPortBytes << " ;\n"
        << "        lv2:index " << kPortNotify << " ;\n"
        << "        lv2:symbol \"notify\" ;\n"
        << "        lv2:name \"Notify\"\n"
        << "    ] , [\n"
        << "        a lv2:OutputPort , lv2:ControlPort ;\n"
        << "        lv2:designation lv2:latency ;\n"
        << "        lv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI ;\n"
        << "        units:unit units:frame ;\n"
        << "        lv2:index " << kPortLatency << " ;\n"
        << "        lv2:symbol \"latency\" ;\n"
        << "        lv2:name \"Latency\" ;\n"
        << "        lv2:minimum 0 ;\n"
        << "        lv2:maximum 8192\n"
        << "    ]";
    // Each port is written to a stream of its own first, so that its ending can be cut and its
    // lines indented to sit inside the brackets.
    for (uint32_t port = kPortTransport; port < kPortCount; ++port) {
        out << " , [\n";
        std::ostringstream control;
        WriteControl(control, DescribeControl(port));
        std::string text = control.str();
        // A text ending in "lv2:integer ;\n" is left with "lv2:integer"; the line loop puts the
        // line break back.
        text.resize(text.size() - 3); // the last " ;\n"
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            out << "    " << line << "\n";
        out << "    ]";
    }
    out << " .\n";
    return out.str();
}

// Gives each preset's settings twice: as port values for the host's controls, and as the whole
// encoded record for what no port carries.
std::string PresetsTurtle(const std::vector<UnitPreset>& presets) {
    std::ostringstream out;
    out << kPrefixes;
    for (const UnitPreset& preset : presets) {
        std::string state;
        EncodeUnitRecord(preset.record, state);
        out << "<" << PresetUri(preset) << ">\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo <" << kPluginUri << "> ;\n"
            << "    rdfs:label " << Quoted(preset.label) << " ;\n";
        // The ports the record sets, so a host's controls show what the unit plays.
        out << "    lv2:port ";
        bool first = true;
        for (uint32_t port = kPortSync; port < kPortCount; ++port) {
            const float value = RecordPortValue(preset.record, port);
            // A value that is not finite means the record has nothing for this port, so the preset
            // leaves the port out.
            if (!std::isfinite(value))
                continue;
            // The separator depends on what has been written, not on the port number, so skipped
            // ports leave no stray comma.
            out << (first ? "" : " , ") << "[\n        lv2:symbol "
                << Quoted(DescribeControl(port).symbol) << " ;\n        pset:value "
                << Number(value) << "\n    ]";
            first = false;
        }
        // Closes the port list, which needs at least one entry to be valid. The base64 text has no
        // quotes or backslashes and can go between quotes as it is.
        out << " ;\n"
            << "    state:state [\n"
            << "        <" << kUnitStateUri << "> \"" << Base64(state.data(), state.size())
            << "\"^^xsd:base64Binary\n"
            << "    ] .\n\n";
    }
    return out.str();
}
