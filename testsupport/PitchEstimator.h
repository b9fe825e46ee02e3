// The pitch of recorded or rendered sound, for tests that check what a voice, a stream or a
// whole rack plays.
#pragma once

#include <span>

// The fundamental frequency in Hz of `samples` at `rate`, searched between `lowHz` and
// `highHz`; 0 when the signal is too short or silent.
//
// The signal is cut into short windows. At each lag, the median of the windows' normalised
// autocorrelations is taken; the strongest peak of that median in the range, refined by
// parabolic interpolation, is the period. A server that misses a period leaves a gap or a
// repeat in the signal, which bends only the few windows it falls in: the median outvotes
// them. Windows that are silent (pauses between notes) are left out. Give a range around the
// expected pitch that holds no octave of it: a steady note correlates with itself as well two
// periods on as one.
double EstimatePitch(std::span<const float> samples, double rate, double lowHz, double highHz);
double EstimatePitch(std::span<const double> samples, double rate, double lowHz, double highHz);
