// The benchmark's scene: a kit synthesized in memory and one synthesizer set up as the
// speed target describes.
#pragma once

#include "engine/DrumKitServer.h"
#include "engine/TB303WithDelay.h"

#include <memory>

struct BenchScene {
    std::unique_ptr<DrumKit> kit;
    std::unique_ptr<TB303WithDelay> synth;
};

// The default pattern on the saw, all four drum lines unmuted, feedback 0.5, started. With
// no kit given, a kit synthesized in memory is used.
BenchScene MakeBenchScene(std::unique_ptr<DrumKit> kit = nullptr);
