// The benchmark's scene: a kit synthesized in memory and one synthesizer set up as the
// speed target describes.
#pragma once

#include "engine/DrumKitServer.h"
#include "engine/TB303WithDelay.h"

#include <memory>

struct BenchScene {
    std::unique_ptr<MemoryDrumKit> kit;
    std::unique_ptr<TB303WithDelay> synth;
};

// The default pattern on the saw, all four drum lines unmuted, feedback 0.5, started.
BenchScene MakeBenchScene();
