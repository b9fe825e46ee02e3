// Feeds arbitrary bytes to the reader of the old "0kar" and "1kar" rack images: a file holds
// the running bank's image and then bank A's, read one after the other from one stream.
#include "QuietAlerts.h"
#include "hub/RackFile.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietAlerts alerts;
    static RackState state = RackState::Defaults();
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    if (ReadOldRackImage(file, "fuzz", &state.configs[0], state.banks[0]) == 0)
        ReadOldRackImage(file, "fuzz", &state.configs[1], state.banks[1]);
    // A second image without a configuration to take, as a load of the bank alone reads it.
    std::rewind(file);
    ReadOldRackImage(file, "fuzz", nullptr, state.banks[1]);
    std::fclose(file);
    for (const RackBank& bank : state.banks)
        for (const RackSong& song : bank.songs)
            if (song.info.stepCount != song.Count())
                __builtin_trap();
    return 0;
}
