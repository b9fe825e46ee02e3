// Drum mute flag bitmaps: two bits per drum line k (bits 2k and 2k+1). Both set keeps the
// line's mute as it is; otherwise the mute becomes bit 2k. 0xFF keeps every line. Songs carry
// one per step, and 'sedm' and "drummute" carry one in a message.
#pragma once

#include "rack/RackRecords.h"

#include <cstdint>

inline void ApplyDrumFlags(DrumMapRecord& map, uint8_t bitmap) {
    for (int k = 0; k < kDrumPatternCount; ++k) {
        const unsigned code = (bitmap >> (2 * k)) & 3u;
        if (code != 3u)
            map.patterns[k].mute = uint8_t(code & 1u);
    }
}
