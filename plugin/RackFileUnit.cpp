#include "plugin/RackFileUnit.h"

#include "hub/RackFile.h"
#include "rack/RackDefaults.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool ReadRackFileUnit(const std::string& path, int slot, UnitRecord& record,
                      const std::function<void(const std::string&)>& problem) {
    if (slot < 0 || slot >= kSlotCount) {
        problem("a rack has no 303 " + std::to_string(slot));
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        problem("Can't set file"); // what the hub says when a load cannot open its file
        return false;
    }
    // Read as a load of everything reads it; a file that does not read whole changes nothing.
    auto state = std::make_unique<RackState>(RackState::Defaults());
    const std::string name = BaseName(path);
    if (ReadRackFileOfAnyKind(file.get(), name.c_str(), {true, true, true}, *state, problem) != 0)
        return false;

    const RackBank& running = state->banks[kRunningBank];
    const RackBank& bankA = state->banks[kBankA];
    UnitRecord read = record;
    read.sliders = running.sliders[slot];
    read.sequence = running.sequences[slot];
    read.drumMap = running.drumMaps[slot];
    read.extension = {running.sequenceExtensions[slot], running.drumMapExtensions[slot]};
    const RackSong& song = running.songs[slot];
    read.songSteps = std::min(song.Count(), kUnitSongSteps);
    std::copy_n(song.steps.begin(), read.songSteps, read.song.begin());
    if (song.Count() > kUnitSongSteps)
        problem("the song of 303 " + std::to_string(slot) + " is cut to " +
                std::to_string(kUnitSongSteps) + " steps");
    std::copy(std::begin(bankA.sliders), std::end(bankA.sliders), read.bankSliders);
    std::copy(std::begin(bankA.sequences), std::end(bankA.sequences), read.bankSequences);
    std::copy(std::begin(bankA.drumMaps), std::end(bankA.drumMaps), read.bankDrumMaps);
    for (int i = 0; i < kSlotCount; ++i)
        read.bankExtensions[i] = {bankA.sequenceExtensions[i], bankA.drumMapExtensions[i]};
    const ConfigRecord& config = state->configs[0];
    // Inside a DAW every 303 of a rack plays on the session's transport, its rack's leader
    // (which follows nothing there) too: a musician picks a preset to hear it in time.
    read.sync = kSyncHost;
    const uint16_t channel = config.channels[slot].transmit;
    read.transmitChannel = channel <= 16 ? uint8_t(channel) : 0;
    record = read;
    return true;
}
