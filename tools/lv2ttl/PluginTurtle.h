// The Turtle of the plugin's bundle, made from the tables that describe the unit: the port
// list (plugin/UnitPorts.h), the parameter table (rack/Parameters.h) with its ranges, units
// and named choices, and the fresh unit's record for the defaults. Presets are units read
// from rack files through the rack's own reader, their state in the plugin's state property.
#pragma once

#include "plugin/UnitRecord.h"

#include <string>
#include <vector>

struct UnitPreset {
    std::string id;    // a URI-safe name, unique in the bundle
    std::string label; // what a host shows
    UnitRecord record;
};

std::string ManifestTurtle(const std::vector<UnitPreset>& presets);
std::string PluginTurtle();
std::string PresetsTurtle(const std::vector<UnitPreset>& presets);
// The UIs of brume62_ui.so (tools/lv2ttl/UiTurtle.cpp): the manifest's entries and their
// description.
std::string UiManifestTurtle();
std::string UiTurtle();

// The URI of a preset.
std::string PresetUri(const UnitPreset& preset);
