// Where sounds start in recorded or rendered audio, and how those starts sit on a beat grid:
// for tests that check when a sequencer plays in a host (a JACK recording, a DAW's export).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

// The frames at which sounds start in `samples` (one channel or a mix) at `rate` Hz.
//
// The signal's power is taken in windows of 2 ms; a window whose power is at least eight
// times that of the window 6 ms before it (silence before the first frame), and above a
// thousandth of the loudest window's, starts a sound, unless another started less than `gap`
// seconds before. The start is the
// first frame of that window whose magnitude reaches a quarter of the window's peak, so it is
// found to within a few frames of a sharp attack and never before it.
std::vector<size_t> FindOnsets(std::span<const float> samples, double rate, double gap = 0.03);

// How times sit on a grid of lines every `period` (times and period in the same unit; line 0
// at time 0). Each time's offset is its distance after the grid line it follows, taken in
// [-period/4, 3 period/4) so that a little early stays early; `offset` is the median of those
// and `spread` the largest distance of any offset from it among the `keep` share of times
// nearest the median (a stray echo or a drum's second attack does not decide it).
struct GridFit {
    double offset = 0.0;
    double spread = 0.0;
    size_t count = 0;
};
GridFit FitToGrid(std::span<const double> times, double period, double keep = 0.9);
