#include "tools/kitgen/KitRecipes.h"

#include <array>

namespace {

// Peaks are set by ear for a balanced kit: the kick and snares loudest, the cymbals and
// shakers further down so that a full line of them does not bury the bass.
constexpr std::array<KitRecipe, 25> kRecipes = {{
    {"Kick", "Kits/kck", RenderKick, -1.5},
    {"Snare", "Kits/snare", RenderSnare, -2.0},
    {"C-Hat", "Kits/ch", RenderClosedHat, -6.0},
    {"O-Hat", "Kits/oh", RenderOpenHat, -7.0},
    {"Industrial", "Kits/insnare", RenderIndustrialSnare, -2.5},
    {"H-Tom", "Kits/h-tom", RenderHighTom, -3.0},
    {"L-Tom", "Kits/l-tom", RenderLowTom, -2.5},
    {"Cymbal", "Kits/cymbal", RenderCymbal, -6.0},
    {"Ride", "Kits/ride", RenderRide, -7.0},
    {"Rim Shot", "Kits/rim", RenderRimShot, -3.0},
    {"Brush1", "Kits/lng-brush", RenderLongBrush, -8.0},
    {"Brush2", "Kits/sh-brush", RenderShortBrush, -8.0},
    {"Cowbell", "Kits/cowbell", RenderCowbell, -5.0},
    {"L-Agogo", "Kits/l-agogo", RenderLowAgogo, -5.0},
    {"H-Agogo", "Kits/h-agogo", RenderHighAgogo, -5.0},
    {"L-Conga", "Kits/l-conga", RenderLowConga, -3.0},
    {"M-Conga", "Kits/m-conga", RenderMidConga, -3.0},
    {"H-Conga", "Kits/h-conga", RenderHighConga, -3.0},
    {"Sl-Conga", "Kits/sl-conga", RenderSlapConga, -3.0},
    {"L-Timbale", "Kits/l-timbale", RenderLowTimbale, -4.0},
    {"H-Timbale", "Kits/h-timbale", RenderHighTimbale, -4.0},
    {"Clave", "Kits/clave", RenderClave, -4.0},
    {"Guir1", "Kits/long-guir", RenderLongGuiro, -7.0},
    {"Guir2", "Kits/short-guir", RenderShortGuiro, -7.0},
    {"Tamb", "Kits/tamb", RenderTambourine, -7.0},
}};

} // namespace

std::span<const KitRecipe> KitRecipes() {
    return kRecipes;
}
