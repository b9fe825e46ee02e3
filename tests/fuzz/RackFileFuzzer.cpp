// Feeds arbitrary bytes to the current rack file reader, as a damaged or hostile file would.
// The selection of parts a load asks for comes from the input's last byte (which is read as
// part of the file all the same), so the corpus covers every selection at the cost of one
// read per input. Whatever it reads must leave a state the rest of the rack can trust: songs
// whose header matches their steps.
#include "QuietAlerts.h"
#include "hub/RackFile.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietAlerts alerts;
    static RackState state = RackState::Defaults();
    if (size == 0)
        return 0; // a memory stream needs at least one byte
    const uint8_t bits = data[size - 1];
    // A memory stream reads like a file without touching the disk.
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    ReadRackFile(file, "fuzz", {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0}, state);
    std::fclose(file);
    for (const RackBank& bank : state.banks)
        for (const RackSong& song : bank.songs)
            if (song.info.stepCount != song.Count())
                __builtin_trap();
    return 0;
}
