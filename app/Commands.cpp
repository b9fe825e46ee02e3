/*
 * Runs the offline commands: rendering a rack to WAV, converting a rack file and exporting a
 * pattern or song as MIDI. Each command first reads its arguments, then checks combinations and
 * files, and only then builds a RenderRack to work on. Rendering either hands over to the loop
 * exporter or pulls blocks from the rack in chunks and writes them to the mix and the stems.
 * Converting and MIDI export start no synthesizer: they load the file into the rack's hub and use
 * what the hub then holds. Those two learn of loading trouble by counting alerts.
 */
#include "app/Commands.h"

#include "app/AppDirectory.h"
#include "app/LoopExport.h"
#include "app/MidiFileExport.h"
#include "app/RenderRack.h"
#include "hub/RackFile.h"
#include "kit/app/AlertSink.h"
#include "kit/app/Message.h"
#include "kit/media/WavWriter.h"
#include "rack/MessageCodes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

const char* const kRenderUsage =
    "usage: brume62 render [RACKFILE] --out FILE.wav [--seconds S | --blocks N | --loops N]\n"
    "                      [--loop-of N] [--synths N] [--seed N] [--stems DIR] [--jobs N]\n"
    "Renders a rack (the built-in one without RACKFILE) to 44100 Hz 16-bit stereo WAV.\n"
    "Synthesizer n plays running slot n; all start together. Default: 8 seconds, 1 synth.\n"
    "--loops N renders N loops: the longest pattern loop of the synths, or synth N's with\n"
    "--loop-of N. --stems DIR also writes what each synth adds to the mix as DIR/303-N.wav\n"
    "(DIR is created when missing). --jobs N synthesizes on N threads (default: one a\n"
    "processor core); the file is the same for any N.\n";

const char* const kExportMidiUsage =
    "usage: brume62 export-midi RACKFILE [--which N] [--loops N] [--seed N] -o OUT.mid\n"
    "Writes running 303 N's pattern (default 0), or its song in song mode, as a standard\n"
    "MIDI file: the bass on channel 1, its drums on channel 10, 96 ticks a quarter note.\n"
    "Steps and drum hits that play only sometimes play as `render --seed N` plays them.\n";

const char* const kConvertUsage =
    "usage: brume62 convert IN OUT [--format 2kar|1kar]\n"
    "Loads a rack file of any format and saves it in the chosen one (default 2kar).\n";

namespace {

// Prints the problem and then the whole usage text to stderr, and returns the exit status for
// wrong arguments, so callers can return its result directly.
int UsageError(const char* usage, const std::string& problem) {
    fprintf(stderr, "brume62: %s\n%s", problem.c_str(), usage);
    return 2;
}

// Accepts the text only when strtol consumes all of it and the value lies in low to high, both
// included. With a range of 1 to 8, "8" gives 8, while "9", "8x" and an empty text give nothing.
// errno is cleared first because strtol sets it on overflow but does not reset it on success.
std::optional<long> ParseNumber(const std::string& text, long low, long high) {
    char* end = nullptr;
    errno = 0;
    long value = strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < low || value > high)
        return std::nullopt;
    return value;
}

// Counts the alerts while it passes them on to the console, so a command can tell whether
// loading or saving went wrong.
class CountingAlerts : public AlertSink {
public:
    // The constructor makes this object the receiver of alerts and the destructor puts null back,
    // so only one may exist at a time. The commands declare it before the rack, which means it is
    // destroyed after the rack and still catches alerts raised while the rack shuts down.
    CountingAlerts() { SetAlertSink(this); }
    ~CountingAlerts() override { SetAlertSink(nullptr); }
    int Go(const std::string& text, const std::vector<std::string>& buttons) override {
        ++count;
        return console_.Go(text, buttons);
    }
    int count = 0;

private:
    ConsoleAlertSink console_;
};

// A readable rack file, or the reason it is not one.
std::optional<std::string> CheckRackFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "cannot read " + path + ": " + std::strerror(errno);
    char magic[4] = {};
    // A file shorter than four bytes fails the read and is reported like one with an unknown tag.
    // Only the tag is checked here; damage further in shows when the rack is loaded.
    if (!in.read(magic, 4) || IdentifyRackFile(magic) == RackFileKind::Unknown)
        return path + " is not a rack file";
    return std::nullopt;
}

// Where `render --stems` and the loop export put synth n's part of the mix.
std::string StemPath(const std::string& dir, int synth) {
    return (fs::path(dir) / ("303-" + std::to_string(synth) + ".wav")).string();
}

// Loads the drum kit, fills the request and lets ExportLoops do the rendering and the writing. An
// empty rackFile selects the built-in rack, and a loopOf of -1 means that no synth was named.
int RenderLoops(const std::string& rackFile, const std::string& out, const std::string& stemsDir,
                int synths, int loops, int loopOf, uint32_t seed, int jobs) {
    AlertKitProblems problems;
    std::unique_ptr<MemoryDrumKit> kit = LoadMemoryKit(ApplicationDirectory(), problems);
    if (!kit)
        return 1;
    LoopExportRequest request;
    request.synths = synths;
    request.loops = loops;
    request.loopOf = loopOf;
    request.seed = seed;
    request.stemsDir = stemsDir;
    request.jobs = jobs;
    std::string error;
    const status_t status =
        rackFile.empty() ? ExportLoops(RackState::Defaults(), *kit, request, out, nullptr, &error)
                         : ExportLoops(rackFile, *kit, request, out, nullptr, &error);
    if (status != B_OK) {
        fprintf(stderr, "brume62: %s\n", error.c_str());
        // A bad value comes from the arguments, so it gets the usage status 2; other failures get
        // 1.
        return status == B_BAD_VALUE ? 2 : 1;
    }
    fprintf(stderr, "rendered %d loop%s of %d synth%s to %s\n", loops, loops == 1 ? "" : "s",
            synths, synths == 1 ? "" : "s", out.c_str());
    return 0;
}

} // namespace

int RunRenderCommand(const std::vector<std::string>& args) {
    std::string rackFile, out, stemsDir;
    long blocks = -1, synths = 1, seed = kDefaultRenderSeed, loops = 0, loopOf = -1;
    // hardware_concurrency may return 0 when the count is unknown, so at least one job is kept.
    long jobs = std::max(1L, long(std::thread::hardware_concurrency()));
    double seconds = 8.0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Steps i on to the option's value and returns it, or returns null when the option is the
        // last argument. The next argument is taken whatever it looks like, so "--out --seed"
        // writes to a file named "--seed".
        auto value = [&]() -> const std::string* {
            return i + 1 < args.size() ? &args[++i] : nullptr;
        };
        if (arg == "--help" || arg == "-h") {
            fputs(kRenderUsage, stdout);
            return 0;
        } else if (arg == "--out") {
            const std::string* v = value();
            if (!v)
                return UsageError(kRenderUsage, "--out needs a file name");
            out = *v;
        } else if (arg == "--seconds") {
            const std::string* v = value();
            char* end = nullptr;
            // A missing value becomes -1, and the test of v comes first below so that the null end
            // is not read. An empty text parses as 0 and is refused by the comparison; writing it
            // as !(seconds > 0) also refuses NaN.
            seconds = v ? strtod(v->c_str(), &end) : -1;
            if (!v || *end != '\0' || !(seconds > 0) || seconds > 3600)
                return UsageError(kRenderUsage, "--seconds needs a number from 0 to 3600");
            // Between --seconds and --blocks the later one wins: a negative count makes the length
            // come from seconds again.
            blocks = -1;
        } else if (arg == "--blocks") {
            const std::string* v = value();
            // The upper limit is the same hour that --seconds allows: 3600 * 44100 / 64 = 2480625
            // blocks of 64 frames.
            auto n = v ? ParseNumber(*v, 1, 3600L * 44100 / 64) : std::nullopt;
            if (!n)
                return UsageError(kRenderUsage, "--blocks needs a whole number from 1");
            blocks = *n;
        } else if (arg == "--loops") {
            const std::string* v = value();
            auto n = v ? ParseNumber(*v, 1, 10000) : std::nullopt;
            if (!n)
                return UsageError(kRenderUsage, "--loops needs a whole number from 1");
            loops = *n;
        } else if (arg == "--loop-of") {
            const std::string* v = value();
            auto n = v ? ParseNumber(*v, 0, RenderRack::kMaxSynths - 1) : std::nullopt;
            if (!n)
                return UsageError(kRenderUsage, "--loop-of needs a synth from 0 to 7");
            loopOf = *n;
        } else if (arg == "--stems") {
            const std::string* v = value();
            if (!v)
                return UsageError(kRenderUsage, "--stems needs a folder");
            stemsDir = *v;
        } else if (arg == "--synths") {
            const std::string* v = value();
            auto n = v ? ParseNumber(*v, 1, RenderRack::kMaxSynths) : std::nullopt;
            if (!n)
                return UsageError(kRenderUsage, "--synths needs a number from 1 to 8");
            synths = *n;
        } else if (arg == "--jobs") {
            const std::string* v = value();
            auto n = v ? ParseNumber(*v, 1, 256) : std::nullopt;
            if (!n)
                return UsageError(kRenderUsage, "--jobs needs a number from 1");
            jobs = *n;
        } else if (arg == "--seed") {
            const std::string* v = value();
            // The range is that of uint32_t, so the casts of the seed further down lose nothing.
            auto n = v ? ParseNumber(*v, 0, 0xFFFFFFFFL) : std::nullopt;
            if (!n)
                return UsageError(kRenderUsage, "--seed needs a whole number");
            seed = *n;
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError(kRenderUsage, "unknown option " + arg);
        } else if (rackFile.empty()) {
            rackFile = arg;
        } else {
            return UsageError(kRenderUsage, "only one rack file can be rendered");
        }
    }
    if (out.empty())
        return UsageError(kRenderUsage, "--out FILE.wav is required");
    // Tested after all arguments are read because --synths may follow --loop-of. Synths count from
    // 0, so "--synths 2 --loop-of 2" is refused, while the unset -1 passes.
    if (loopOf >= synths)
        return UsageError(kRenderUsage, "--loop-of names a synth that does not run");
    if (loopOf >= 0 && loops == 0)
        return UsageError(kRenderUsage, "--loop-of goes with --loops");
    if (!rackFile.empty())
        if (auto problem = CheckRackFile(rackFile)) {
            fprintf(stderr, "brume62: %s\n", problem->c_str());
            return 1;
        }
    std::error_code fsError;
    if (!stemsDir.empty() && !fs::is_directory(stemsDir, fsError)) {
        // create_directories returns false when it made nothing new, which is not always an error,
        // so the folder is looked for once more before giving up.
        if (!fs::create_directories(stemsDir, fsError) && !fs::is_directory(stemsDir)) {
            fprintf(stderr, "brume62: cannot create the stems folder %s: %s\n", stemsDir.c_str(),
                    fsError ? fsError.message().c_str() : "not a folder");
            return 1;
        }
        fprintf(stderr, "created the stems folder %s\n", stemsDir.c_str());
    }
    // Rounds up so that the file is never shorter than asked: 8 seconds are 352800 frames or
    // 5512.5 blocks, which gives 5513.
    if (blocks < 0)
        blocks = long(std::ceil(seconds * 44100.0 / 64.0));

    // With --loops the length comes from the patterns, so any --seconds or --blocks value is left
    // unused from here on.
    if (loops > 0)
        return RenderLoops(rackFile, out, stemsDir, int(synths), int(loops), int(loopOf),
                           uint32_t(seed), int(jobs));

    // The stem files and the mix are opened before the kit is loaded and anything is rendered, so
    // a path that cannot be written ends the command early. Without --stems the list stays empty,
    // and the stem loops below do nothing.
    std::vector<std::unique_ptr<WavWriter>> stemFiles;
    for (long i = 0; !stemsDir.empty() && i < synths; ++i) {
        const std::string path = StemPath(stemsDir, int(i));
        stemFiles.push_back(std::make_unique<WavWriter>());
        if (stemFiles.back()->Open(path) != B_OK) {
            fprintf(stderr, "brume62: cannot write %s: %s\n", path.c_str(),
                    stemFiles.back()->ErrorText().c_str());
            return 1;
        }
    }
    WavWriter wav;
    if (wav.Open(out) != B_OK) {
        fprintf(stderr, "brume62: cannot write %s: %s\n", out.c_str(), wav.ErrorText().c_str());
        return 1;
    }
    AlertKitProblems problems;
    std::unique_ptr<MemoryDrumKit> kit = LoadMemoryKit(ApplicationDirectory(), problems);
    if (!kit)
        return 1;
    RenderRack rack(*kit, int(synths), uint32_t(seed), int(jobs));
    // The path is made absolute before the rack gets it. Without a file the rack keeps the state
    // it was constructed with. Loading comes before StartAll, so the synthesizers start on the
    // loaded patterns.
    if (!rackFile.empty())
        rack.LoadEverything(fs::absolute(rackFile).string());
    rack.StartAll();

    constexpr size_t kChunk = 256; // blocks written at a time
    // A block is 64 stereo frames, or 128 samples, so a full chunk holds 256 * 128 = 32768
    // samples. Each stem has a buffer of the same size.
    std::vector<int16_t> buffer(kChunk * 128);
    std::vector<std::vector<int16_t>> stems(stemFiles.size(), std::vector<int16_t>(kChunk * 128));
    // Render takes an array of plain pointers. They stay valid because the stem vectors are not
    // resized after this.
    std::vector<int16_t*> stemBuffers;
    for (auto& stem : stems)
        stemBuffers.push_back(stem.data());
    for (long done = 0; done < blocks;) {
        // The last chunk may be shorter: 5513 blocks make 21 chunks of 256 and one of 137.
        const size_t n = size_t(std::min<long>(long(kChunk), blocks - done));
        // Mix and stems come from the same call, so block n of each stem belongs to block n of the
        // mix. Null tells the rack that no stems are wanted.
        rack.Render(buffer.data(), stemBuffers.empty() ? nullptr : stemBuffers.data(), n);
        // Write counts in frames, not samples, hence 64 a block here against 128 in the buffer
        // sizes.
        if (wav.Write(buffer.data(), n * 64) != B_OK) {
            fprintf(stderr, "brume62: cannot write %s: %s\n", out.c_str(), wav.ErrorText().c_str());
            return 1;
        }
        for (size_t i = 0; i < stemFiles.size(); ++i)
            if (stemFiles[i]->Write(stems[i].data(), n * 64) != B_OK) {
                fprintf(stderr, "brume62: cannot write %s: %s\n",
                        StemPath(stemsDir, int(i)).c_str(), stemFiles[i]->ErrorText().c_str());
                return 1;
            }
        done += long(n);
    }
    // Closing is checked like writing, because an error can still surface there; success is
    // reported only once the mix and every stem have closed.
    if (wav.Close() != B_OK) {
        fprintf(stderr, "brume62: cannot write %s: %s\n", out.c_str(), wav.ErrorText().c_str());
        return 1;
    }
    for (size_t i = 0; i < stemFiles.size(); ++i)
        if (stemFiles[i]->Close() != B_OK) {
            fprintf(stderr, "brume62: cannot write %s: %s\n", StemPath(stemsDir, int(i)).c_str(),
                    stemFiles[i]->ErrorText().c_str());
            return 1;
        }
    fprintf(stderr, "rendered %.2f s of %ld synth%s to %s\n", blocks * 64 / 44100.0, synths,
            synths == 1 ? "" : "s", out.c_str());
    return 0;
}

int RunConvertCommand(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    bool old = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            fputs(kConvertUsage, stdout);
            return 0;
        } else if (arg == "--format") {
            if (i + 1 >= args.size())
                return UsageError(kConvertUsage, "--format needs 2kar or 1kar");
            const std::string& format = args[++i];
            if (format != "2kar" && format != "1kar")
                return UsageError(kConvertUsage, "--format needs 2kar or 1kar");
            // A repeated --format overrides the earlier one.
            old = format == "1kar";
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError(kConvertUsage, "unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    // The names are gathered in order, the input first and the output second, and counted only now
    // because options may stand between them.
    if (files.size() != 2)
        return UsageError(kConvertUsage, "convert needs an input and an output file");
    if (auto problem = CheckRackFile(files[0])) {
        fprintf(stderr, "brume62: %s\n", problem->c_str());
        return 1;
    }
    // Made absolute so that a bare name has a parent folder: "new.rack" run in /music gives /music
    // and new.rack, the two parts the save message needs.
    const fs::path output = fs::absolute(files[1]);
    std::error_code error;
    // A path that ends in a slash has an empty file name and is refused here as well.
    if (!fs::is_directory(output.parent_path(), error) || output.filename().empty()) {
        fprintf(stderr, "brume62: cannot write %s: no such folder\n", files[1].c_str());
        return 1;
    }

    CountingAlerts alerts;
    // A hub with nothing running: its own 303 is a looper that takes what the hub sends.
    MemoryDrumKit silent({});
    RenderRack rack(silent, 1, 1);
    rack.LoadEverything(fs::absolute(files[0]).string());
    // Stops before anything is saved, so a rack that was read only in part does not become the
    // output file.
    if (alerts.count > 0) {
        fprintf(stderr, "brume62: %s could not be read whole\n", files[0].c_str());
        return 1;
    }
    // The save goes through the hub as a message with a name and a folder. The format field is
    // added only for 1kar; without it the hub saves in its default format.
    BMessage save(msg::stog);
    save.AddString(field::name, output.filename().c_str());
    save.AddRef(field::directory, output.parent_path().c_str());
    if (old)
        save.AddInt32(field::format, int32_t(FourCC("rak1"))); // "1kar" as a little-endian word
    rack.PostToHub(save);
    // The count was still 0 after loading, so an alert counted now was raised while saving.
    if (alerts.count > 0) {
        fprintf(stderr, "brume62: cannot write %s\n", files[1].c_str());
        return 1;
    }
    return 0;
}

int RunExportMidiCommand(const std::vector<std::string>& args) {
    std::string rackFile, out;
    // The seed starts from the same default as the render command, so without --seed both commands
    // make the same choices for steps that play only sometimes.
    long which = 0, loops = 1, seed = kDefaultRenderSeed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string* {
            return i + 1 < args.size() ? &args[++i] : nullptr;
        };
        if (arg == "--help" || arg == "-h") {
            fputs(kExportMidiUsage, stdout);
            return 0;
        } else if (arg == "-o" || arg == "--out") {
            const std::string* v = value();
            if (!v)
                return UsageError(kExportMidiUsage, "-o needs a file name");
            out = *v;
        } else if (arg == "--which") {
            const std::string* v = value();
            // Slots count from 0, so the highest one accepted is kSlotCount - 1.
            auto n = v ? ParseNumber(*v, 0, kSlotCount - 1) : std::nullopt;
            if (!n)
                return UsageError(kExportMidiUsage, "--which needs a 303 from 0 to 7");
            which = *n;
        } else if (arg == "--loops") {
            const std::string* v = value();
            auto n = v ? ParseNumber(*v, 1, 1000) : std::nullopt;
            if (!n)
                return UsageError(kExportMidiUsage, "--loops needs a number from 1 to 1000");
            loops = *n;
        } else if (arg == "--seed") {
            const std::string* v = value();
            auto n = v ? ParseNumber(*v, 0, 0xFFFFFFFFL) : std::nullopt;
            if (!n)
                return UsageError(kExportMidiUsage, "--seed needs a whole number");
            seed = *n;
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError(kExportMidiUsage, "unknown option " + arg);
        } else if (rackFile.empty()) {
            rackFile = arg;
        } else {
            return UsageError(kExportMidiUsage, "only one rack file can be exported");
        }
    }
    if (rackFile.empty())
        return UsageError(kExportMidiUsage, "a rack file is required");
    if (out.empty())
        return UsageError(kExportMidiUsage, "-o OUT.mid is required");
    if (auto problem = CheckRackFile(rackFile)) {
        fprintf(stderr, "brume62: %s\n", problem->c_str());
        return 1;
    }
    // As in the convert command, the rack has an empty kit and starts no synthesizer; it is there
    // to read the file into its hub.
    CountingAlerts alerts;
    MemoryDrumKit silent({});
    RenderRack rack(silent, 1, 1);
    rack.LoadEverything(fs::absolute(rackFile).string());
    if (alerts.count > 0) {
        fprintf(stderr, "brume62: %s could not be read whole\n", rackFile.c_str());
        return 1;
    }
    std::string error;
    // The exporter works from the hub's state alone, so loading has to be complete by now. Any
    // failure ends with status 1, since the arguments were checked above.
    if (ExportMidiFile(rack.Hub().State(), int(which), int(loops), out, &error, uint32_t(seed)) !=
        B_OK) {
        fprintf(stderr, "brume62: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
