// The 25 instruments of the drum kit in kit order: the name the user sees, the file under
// the application directory, how to synthesize it and how loud its peak is.
#pragma once

#include "tools/kitgen/Instruments.h"

#include <span>

struct KitRecipe {
    const char* name;
    const char* file; // relative to the output directory, "Kits/..."
    Signal (*render)();
    double peakDb; // dBFS of the finished sample's peak; below -1 so nothing clips
};

std::span<const KitRecipe> KitRecipes();
