/*
 * Renders a rack offline into a mix file and optional stem files. Both ExportLoops functions hand
 * Run a callback that fills the new rack's state, one from memory, the other from a rack file. Run
 * fills the rack, measures the loop from the state then in place, opens the files, starts the rack
 * and writes chunk after chunk up to the exact frame count. Filling must come before both
 * measuring and starting.
 */
#include "app/LoopExport.h"

#include "app/RenderRack.h"
#include "kit/media/WavWriter.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kBlockFrames = 64;
// A chunk is 256 * 64 = 16384 frames, about 0.37 s of sound; progress is reported and a
// cancellation noticed once per chunk.
constexpr size_t kChunkBlocks = 256;             // rendered and written at a time
constexpr uint64_t kMaxFrames = 3600ull * 44100; // an hour
constexpr double kRate = 44100.0;                // Hz, the engine's

status_t Fail(std::string* error, status_t status, const std::string& text) {
    if (error)
        *error = text;
    return status;
}

// Sets up the rack's state before it starts: from a copy of a hub's state, or from a file.
using Prepare = std::function<void(RenderRack&)>;

status_t Run(const DrumKit& kit, const LoopExportRequest& request, const Prepare& prepare,
             const std::string& path, const LoopExportProgress& progress, std::string* error) {
    // The checks down to the length limit run before a file is opened, so a refused request leaves
    // existing files at the output paths alone.
    if (request.synths < 1 || request.synths > RenderRack::kMaxSynths)
        return Fail(error, B_BAD_VALUE, "the rack runs 1 to 8 303s");
    if (request.loops < 1)
        return Fail(error, B_BAD_VALUE, "at least one loop is needed");
    if (request.loopOf < -1 || request.loopOf >= request.synths)
        return Fail(error, B_BAD_VALUE, "no 303 " + std::to_string(request.loopOf) + " is running");
    std::error_code fsError;
    if (!request.stemsDir.empty() && !fs::is_directory(request.stemsDir, fsError))
        return Fail(error, B_FILE_NOT_FOUND, "no folder " + request.stemsDir + " for the stems");

    RenderRack rack(kit, request.synths, request.seed, request.jobs);
    prepare(rack);
    const uint64_t loopFrames = RackLoopFrames(rack.Hub().State(), request);
    if (loopFrames == 0)
        return Fail(error, B_BAD_VALUE, "the pattern has no loop: its tempo is not above 0");
    const uint64_t frames = loopFrames * uint64_t(request.loops);
    if (frames > kMaxFrames)
        return Fail(error, B_BAD_VALUE, "the export would last more than an hour");

    std::vector<std::string> paths{path};
    if (!request.stemsDir.empty())
        for (int i = 0; i < request.synths; ++i)
            paths.push_back(
                (fs::path(request.stemsDir) / ("303-" + std::to_string(i) + ".wav")).string());
    std::vector<std::unique_ptr<WavWriter>> files;
    // Used from the first Open on. The writers go before their files are removed; callers build
    // the text first, while the failed writer still exists. fsError keeps a failed removal from
    // throwing, and the original status is returned regardless.
    auto abandon = [&](status_t status, const std::string& text) {
        files.clear();
        for (const std::string& written : paths)
            fs::remove(written, fsError);
        return Fail(error, status, text);
    };
    for (const std::string& file : paths) {
        files.push_back(std::make_unique<WavWriter>());
        if (files.back()->Open(file) != B_OK)
            return abandon(B_FILE_ERROR, "cannot write " + file + ": " + files.back()->ErrorText());
    }

    rack.StartAll();
    const size_t chunkValues = kChunkBlocks * kBlockFrames * 2;
    std::vector<int16_t> mix(chunkValues);
    // files[0] is the mix, so stem i belongs to files[i + 1]; without a stems folder this is
    // empty.
    std::vector<std::vector<int16_t>> stems(files.size() - 1, std::vector<int16_t>(chunkValues));
    std::vector<int16_t*> stemBuffers;
    for (auto& stem : stems)
        stemBuffers.push_back(stem.data());
    for (uint64_t done = 0; done < frames;) {
        const uint64_t left = frames - done;
        const size_t blocks =
            size_t(std::min<uint64_t>(kChunkBlocks, (left + kBlockFrames - 1) / kBlockFrames));
        // Rendering goes in whole blocks, but the last one may be cut. With 22048 frames the
        // second chunk has 5664 left: 89 blocks render 5696 frames and 5664 are written.
        const size_t keep = size_t(std::min<uint64_t>(left, blocks * kBlockFrames));
        rack.Render(mix.data(), stemBuffers.empty() ? nullptr : stemBuffers.data(), blocks);
        for (size_t f = 0; f < files.size(); ++f) {
            const int16_t* samples = f == 0 ? mix.data() : stems[f - 1].data();
            if (files[f]->Write(samples, keep) != B_OK)
                return abandon(B_FILE_ERROR,
                               "cannot write " + paths[f] + ": " + files[f]->ErrorText());
        }
        done += keep;
        // The last call reports 1.0, and refusing even that one discards the finished files.
        if (progress && !progress(double(done) / double(frames)))
            return abandon(B_CANCELED, "the export was cancelled");
    }
    // Closing can fail too, so success is reported only once each file has closed.
    for (size_t f = 0; f < files.size(); ++f)
        if (files[f]->Close() != B_OK)
            return abandon(B_FILE_ERROR, "cannot write " + paths[f] + ": " + files[f]->ErrorText());
    return B_OK;
}

} // namespace

uint64_t PatternLoopFrames(const SequenceRecord& sequence) {
    // The negated test also returns 0 for a NaN tempo.
    if (!(sequence.tempo > 0.0f))
        return 0;
    // The sequencer's own step length, so that the file ends where its loop ends.
    const double length = kRate / (double(sequence.tempo) * 4.0 / 60.0);
    // Keeps the length of a tiny tempo within range of the integer cast below.
    if (length >= double(kMaxFrames))
        return kMaxFrames;
    const int first = std::clamp<int>(sequence.start, 0, kStepCount - 1);
    const int last = std::clamp<int>(sequence.end, 0, kStepCount - 1);
    const int steps = last >= first ? last - first + 1 : 1;
    // The step is truncated before multiplying: at tempo 120 it is 5512.5 samples, taken as 5512,
    // so steps 0 to 3 give 22048 frames, not 22050.
    return uint64_t(steps) * uint64_t(length);
}

uint64_t RackLoopFrames(const RackState& state, const LoopExportRequest& request) {
    const RackBank& running = state.banks[0];
    if (request.loopOf >= 0 && request.loopOf < kSlotCount)
        return PatternLoopFrames(running.sequences[request.loopOf]);
    uint64_t longest = 0;
    // Bounded by the bank's slots as well, since this function does not check synths itself.
    for (int i = 0; i < std::min(request.synths, kSlotCount); ++i)
        longest = std::max(longest, PatternLoopFrames(running.sequences[i]));
    return longest;
}

status_t ExportLoops(const RackState& state, const DrumKit& kit, const LoopExportRequest& request,
                     const std::string& path, const LoopExportProgress& progress,
                     std::string* error) {
    return Run(
        kit, request,
        [&state](RenderRack& rack) {
            rack.Hub().MutableState() = state;
            rack.Hub().BroadcastConfig(); // the sync masters reach the 303s before they start
        },
        path, progress, error);
}

status_t ExportLoops(const std::string& rackFile, const DrumKit& kit,
                     const LoopExportRequest& request, const std::string& path,
                     const LoopExportProgress& progress, std::string* error) {
    std::error_code fsError;
    // Tested here because the callback returns nothing and could not report a missing file.
    if (!fs::is_regular_file(rackFile, fsError))
        return Fail(error, B_FILE_NOT_FOUND, "cannot read " + rackFile);
    const std::string absolute = fs::absolute(rackFile, fsError).string();
    return Run(
        kit, request, [&absolute](RenderRack& rack) { rack.LoadEverything(absolute); }, path,
        progress, error);
}
