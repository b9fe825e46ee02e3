// Feeds arbitrary bytes to the rack file's living pattern chunk reader as the chunk's data,
// as a damaged or hostile file would hold them. The first byte chooses the parts a load asks
// for (bits 0 to 2) and whether the chunk's length is what the data holds or the next four
// bytes, a length that may lie about the data (bit 3). Whatever it reads must leave only
// living patterns a step can hold, and the rest of the state as it was.
#include "QuietAlerts.h"
#include "hub/RackFile.h"
#include "rack/PatternExtension.h"

#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietAlerts alerts;
    static RackState state = RackState::Defaults();
    static const RackState defaults = RackState::Defaults();
    if (size < 2)
        return 0; // a memory stream needs at least one byte of data
    const uint8_t bits = data[0];
    const uint8_t* chunk = data + 1;
    size_t chunkSize = size - 1;
    uint32_t length = uint32_t(chunkSize);
    if ((bits & 8) != 0 && chunkSize > 4) {
        std::memcpy(&length, chunk, 4);
        chunk += 4;
        chunkSize -= 4;
    }
    std::FILE* file = fmemopen(const_cast<uint8_t*>(chunk), chunkSize, "rb");
    if (!file)
        return 0;
    ReadLivingChunk(file, "fuzz", length, {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0},
                    state);
    std::fclose(file);
    for (const RackBank& bank : state.banks)
        for (int slot = 0; slot < kSlotCount; ++slot)
            if (!IsValid(bank.sequenceExtensions[slot]) || !IsValid(bank.drumMapExtensions[slot]))
                __builtin_trap();
    // The chunk holds living patterns only: every record beside them stays as it was.
    for (int b = 0; b < kBankCount; ++b)
        if (std::memcmp(state.banks[b].sequences, defaults.banks[b].sequences,
                        sizeof state.banks[b].sequences) != 0 ||
            std::memcmp(state.banks[b].drumMaps, defaults.banks[b].drumMaps,
                        sizeof state.banks[b].drumMaps) != 0)
            __builtin_trap();
    return 0;
}
