// One function per instrument of the drum kit. Each returns the raw synthesized sound as
// floating-point samples at kKitSampleRate, roughly within +-1; KitFinisher then removes DC,
// fades the tail and sets the level. Every function uses its own fixed noise seed.
#pragma once

#include <vector>

using Signal = std::vector<double>;

// Drum-set pieces.
Signal RenderKick();
Signal RenderSnare();
Signal RenderClosedHat();
Signal RenderOpenHat();
Signal RenderIndustrialSnare();
Signal RenderHighTom();
Signal RenderLowTom();
Signal RenderCymbal();
Signal RenderRide();
Signal RenderRimShot();
Signal RenderLongBrush();
Signal RenderShortBrush();

// Hand percussion.
Signal RenderCowbell();
Signal RenderLowAgogo();
Signal RenderHighAgogo();
Signal RenderLowConga();
Signal RenderMidConga();
Signal RenderHighConga();
Signal RenderSlapConga();
Signal RenderLowTimbale();
Signal RenderHighTimbale();
Signal RenderClave();
Signal RenderLongGuiro();
Signal RenderShortGuiro();
Signal RenderTambourine();

// Zeros lasting `seconds`.
Signal Silence(double seconds);
