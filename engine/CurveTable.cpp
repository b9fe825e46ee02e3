#include "engine/CurveTable.h"

#include <cmath>

CurveTable::CurveTable() {
    // Above x ≈ 88.7 the float entries are −inf; the envelopes only look up x ≤ 0.
    for (int j = 0; j <= kIntervals; ++j)
        entries_[size_t(j)] = float(1.0 - std::exp(kLow + j * kStep));
}

double CurveTable::Lookup(double x) const {
    const double u = (x - kLow) / kStep;
    if (!(u > -1.0)) // j < 0, or NaN
        return entries_[0];
    if (u >= double(kIntervals))
        return entries_[kIntervals];
    const int j = int(u); // truncates toward zero: u in (−1, 0) reads piece 0
    const float a = entries_[size_t(j)];
    const float b = entries_[size_t(j + 1)];
    return a + (b - a) * (u - j);
}
