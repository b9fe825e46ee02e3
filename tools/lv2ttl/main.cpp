// brume62-lv2ttl BUNDLE RACKS: writes the plugin bundle's Turtle into BUNDLE (manifest.ttl,
// brume62.ttl, brume62_ui.ttl and presets.ttl), with a preset for every 303 of the demo racks in
// RACKS.
#include "plugin/RackFileUnit.h"
#include "tools/lv2ttl/PluginTurtle.h"
#include "tools/rackgen/DemoRacks.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool WriteFile(const std::string& path, const std::string& text) {
    // Written whole under another name first, so a build stopped halfway leaves no half file.
    const std::string temporary = path + ".part";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "brume62-lv2ttl: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: brume62-lv2ttl BUNDLE_DIR DEMO_RACKS_DIR\n");
        return 2;
    }
    const std::string bundle = argv[1];
    const std::string racks = argv[2];
    std::vector<UnitPreset> presets;
    for (const DemoRack& demo : BuildDemoRacks()) {
        const std::string path = racks + "/" + demo.file;
        const std::string name = demo.file.substr(0, demo.file.rfind(kRackFileExtension));
        for (int slot = 0; slot < demo.synths; ++slot) {
            UnitPreset preset;
            // Letters, digits and underscores only: jalv's console takes no more in a URI.
            preset.id = name + "_" + std::to_string(slot);
            std::replace(preset.id.begin(), preset.id.end(), '-', '_');
            preset.label = name + ": 303 " + std::to_string(slot);
            preset.record = UnitRecord::Fresh();
            const auto problem = [](const std::string& text) {
                std::fprintf(stderr, "brume62-lv2ttl: %s\n", text.c_str());
            };
            if (!ReadRackFileUnit(path, slot, preset.record, problem)) {
                std::fprintf(stderr, "brume62-lv2ttl: cannot read 303 %d of %s\n", slot,
                             path.c_str());
                return 1;
            }
            presets.push_back(preset);
        }
    }
    if (!WriteFile(bundle + "/manifest.ttl", ManifestTurtle(presets)) ||
        !WriteFile(bundle + "/brume62.ttl", PluginTurtle()) ||
        !WriteFile(bundle + "/brume62_ui.ttl", UiTurtle()) ||
        !WriteFile(bundle + "/presets.ttl", PresetsTurtle(presets)))
        return 1;
    return 0;
}
