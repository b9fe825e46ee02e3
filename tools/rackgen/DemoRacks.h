// The demo racks that ship with Brume62, built as records and written through the rack file
// writer. data/racks holds their files; `brume62-rackgen DIR` writes them again after a
// deliberate change here, and a test checks that the shipped files are what this builds.
#pragma once

#include "hub/RackState.h"

#include <string>
#include <vector>

struct DemoRack {
    std::string file; // file name, with the rack file extension
    int synths;       // 303s the rack is made for
    std::string about;
    RackState state;
};

constexpr const char* kRackFileExtension = ".b62rack";

std::vector<DemoRack> BuildDemoRacks();
