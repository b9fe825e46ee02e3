// Feeds arbitrary bytes to the rack file readers, as a damaged or hostile file would: the
// current reader with every part selected, then the old one for two images.
#include "hub/RackFile.h"
#include "testsupport/RecordingAlertSink.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Damaged files raise alerts by design; they are kept quiet, and forgotten after each input.
    static RecordingAlertSink alerts;
    alerts.Clear();
    std::FILE* file = std::tmpfile();
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::rewind(file);
    static RackState state = RackState::Defaults();
    ReadRackFile(file, "fuzz", {true, true, true}, state);
    std::rewind(file);
    ReadOldRackImage(file, "fuzz", &state.configs[0], state.banks[0]);
    ReadOldRackImage(file, "fuzz", &state.configs[1], state.banks[1]);
    std::fclose(file);
    return 0;
}
