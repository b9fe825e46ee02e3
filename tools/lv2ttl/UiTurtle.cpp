// The Turtle of the plugin's UIs: all live in brume62_ui.so and open the same editor: through
// the show and idle interfaces, embedded in the host's window as an X11 UI, or as an external
// UI for the hosts that know only those. Each hears the unit's notify port, which carries the
// record and the play step.
#include "plugin/UnitPorts.h"
#include "plugin/Uris.h"
#include "tools/lv2ttl/PluginTurtle.h"

#include <sstream>

namespace {

const char* const kUiPrefixes = R"(@prefix atom:   <http://lv2plug.in/ns/ext/atom#> .
@prefix kx:     <http://kxstudio.sf.net/ns/lv2ext/external-ui#> .
@prefix log:    <http://lv2plug.in/ns/ext/log#> .
@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .
@prefix opts:   <http://lv2plug.in/ns/ext/options#> .
@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .
@prefix ui:     <http://lv2plug.in/ns/extensions/ui#> .
@prefix urid:   <http://lv2plug.in/ns/ext/urid#> .

)";

void Notification(std::ostringstream& out) {
    out << "    ui:portNotification [\n"
        << "        ui:plugin <" << kPluginUri << "> ;\n"
        << "        lv2:symbol \"notify\" ;\n"
        << "        ui:protocol atom:eventTransfer\n"
        << "    ] .\n";
}

} // namespace

std::string UiManifestTurtle() {
    std::ostringstream out;
    out << "\n<" << kShowUiUri << ">\n"
        << "    a ui:UI ;\n"
        << "    ui:binary <brume62_ui.so> ;\n"
        << "    rdfs:seeAlso <brume62_ui.ttl> .\n"
        << "\n<" << kX11UiUri << ">\n"
        << "    a ui:X11UI ;\n"
        << "    ui:binary <brume62_ui.so> ;\n"
        << "    rdfs:seeAlso <brume62_ui.ttl> .\n"
        << "\n<" << kExternalUiUri << ">\n"
        << "    a <http://kxstudio.sf.net/ns/lv2ext/external-ui#Widget> ;\n"
        << "    ui:binary <brume62_ui.so> ;\n"
        << "    rdfs:seeAlso <brume62_ui.ttl> .\n";
    return out.str();
}

std::string UiTurtle() {
    std::ostringstream out;
    out << kUiPrefixes;
    // The external UI's vocabulary, which no schema installed with LV2 describes: stated here
    // so that the bundle validates.
    out << "kx:Widget\n"
        << "    a rdfs:Class ;\n"
        << "    rdfs:subClassOf ui:UI ;\n"
        << "    rdfs:label \"External UI\" ;\n"
        << "    rdfs:comment \"A UI with a window of its own that the host drives through a "
           "widget of three calls: run, show and hide.\" .\n\n"
        << "kx:Host\n"
        << "    a lv2:Feature ;\n"
        << "    rdfs:label \"External UI host\" ;\n"
        << "    rdfs:comment \"The host of an external UI: it hears when the UI's window "
           "was closed.\" .\n\n";
    out << "<" << kShowUiUri << ">\n"
        << "    a ui:UI ;\n"
        << "    rdfs:label \"Brume62 303 editor\" ;\n"
        << "    lv2:requiredFeature urid:map ;\n"
        << "    lv2:optionalFeature log:log , opts:options , ui:idleInterface ;\n"
        << "    lv2:extensionData ui:showInterface , ui:idleInterface ;\n";
    Notification(out);
    out << "\n<" << kX11UiUri << ">\n"
        << "    a ui:X11UI ;\n"
        << "    rdfs:label \"Brume62 303 editor\" ;\n"
        << "    lv2:requiredFeature urid:map , ui:parent ;\n"
        << "    lv2:optionalFeature log:log , ui:resize , ui:idleInterface ;\n"
        << "    lv2:extensionData ui:idleInterface ;\n";
    Notification(out);
    out << "\n<" << kExternalUiUri << ">\n"
        << "    a kx:Widget ;\n"
        << "    rdfs:label \"Brume62 303 editor\" ;\n"
        << "    lv2:requiredFeature urid:map , kx:Host ;\n"
        << "    lv2:optionalFeature log:log ;\n";
    Notification(out);
    return out.str();
}
