// How long one run() of the plugin takes in a host at 48 kHz, with 64- and 256-frame blocks,
// while the unit plays the acid demo's 303 (drums, accents, slides) with its delay fed back;
// the same figures for a Debian LV2 synthesizer playing a bass line in the same run, as a
// ratio; and, for the comparison, what the engine alone costs the rack per synthesizer.
//
//   plugin_run_bench [SECONDS]     seconds of audio per case (default 30)
//
// Each run() is timed alone (the host's own work is outside the clock). Figures: the median,
// the 99.9th percentile and the largest run, each also as a share of the block's period, and
// the whole cost per second of audio (the share of one core the instrument takes). The
// benchmark runs on an ordinary thread: on a busy machine the largest run is mostly the
// scheduler's doing. ZynAddSubFX opens an OSC port: run it in a private network namespace
// (scripts/private-net.sh build/bench/plugin/plugin_run_bench).
#include "BenchHost.h"
#include "BenchScene.h"

#include <lilv/lilv.h>
#include <lv2/presets/presets.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr double kWarmUp = 2.0;      // seconds run before the timing starts
constexpr double kBassTempo = 128.0; // the other synthesizer's bass line

const char* const kOurs = "urn:brume62:303";
const char* const kDebianSynth = "http://zynaddsubfx.sourceforge.net";

struct Figures {
    double medianUs = 0.0;
    double rareUs = 0.0; // the 99.9th percentile: the largest but for preempted runs
    double maxUs = 0.0;
    double coreShare = 0.0; // seconds of work per second of audio
    double periodUs = 0.0;
    size_t silentShare = 0; // percent of runs with no sound
};

Figures Summarise(std::vector<int64_t> ns, double periodUs, size_t silentRuns) {
    Figures f;
    f.periodUs = periodUs;
    if (ns.empty())
        return f;
    double total = 0.0;
    for (int64_t n : ns)
        total += double(n);
    std::sort(ns.begin(), ns.end());
    f.medianUs = double(ns[ns.size() / 2]) / 1000.0;
    f.rareUs = double(ns[ns.size() * 999 / 1000]) / 1000.0;
    f.maxUs = double(ns.back()) / 1000.0;
    f.coreShare = total / 1000.0 / (periodUs * double(ns.size()));
    f.silentShare = silentRuns * 100 / ns.size();
    return f;
}

void Print(const char* what, uint32_t block, const Figures& f) {
    std::printf("%-24s %4u frames  median %6.2f us (%4.2f %%)  99.9 %% %7.2f us (%5.2f %%)  "
                "max %8.2f us (%6.2f %%)  %4.2f %% of a core%s\n",
                what, block, f.medianUs, 100.0 * f.medianUs / f.periodUs, f.rareUs,
                100.0 * f.rareUs / f.periodUs, f.maxUs, 100.0 * f.maxUs / f.periodUs,
                100.0 * f.coreShare, f.silentShare > 50 ? "  (mostly silent!)" : "");
}

// The preset of the acid demo rack's 303: the preset whose label names it, or the first;
// null when the plugin has none. The caller frees it.
LilvNode* AcidPreset(LilvWorld* world, const LilvPlugin* plugin) {
    LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
    LilvNode* chosen = nullptr;
    LILV_FOREACH(nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        lilv_world_load_resource(world, preset);
        LilvNodes* labels = lilv_world_find_nodes(world, preset, label, nullptr);
        const std::string text = labels && lilv_nodes_size(labels) > 0
                                     ? lilv_node_as_string(lilv_nodes_get_first(labels))
                                     : "";
        lilv_nodes_free(labels);
        const bool acid = text.find("acid") != std::string::npos;
        if (!chosen || acid) {
            lilv_node_free(chosen);
            chosen = lilv_node_duplicate(preset);
        }
        if (acid)
            break;
    }
    lilv_nodes_free(presets);
    lilv_node_free(presetClass);
    lilv_node_free(label);
    return chosen;
}

// Runs `host` (at `rate`) for `seconds` after the warm-up in blocks of `block`; `feed` queues
// what the block needs before each run.
template <typename Feed>
Figures Measure(BenchHost& host, double rate, uint32_t block, double seconds, Feed feed) {
    const size_t warm = size_t(kWarmUp * rate / block);
    const size_t runs = size_t(seconds * rate / block);
    std::vector<int64_t> ns;
    ns.reserve(runs);
    size_t silent = 0;
    uint64_t frame = 0;
    for (size_t r = 0; r < warm + runs; ++r) {
        feed(host, frame, block);
        const int64_t took = host.Run(block);
        frame += block;
        if (r < warm)
            continue;
        ns.push_back(took);
        silent += host.LastPeak() < 1e-4f ? 1 : 0;
    }
    return Summarise(std::move(ns), 1e6 * block / rate, silent);
}

// A sixteenth-note bass line for the other synthesizer: every step a note three quarters of
// a step long, every fourth accented, every eighth tied into the next.
void FeedBassLine(BenchHost& host, uint64_t frame, uint32_t block) {
    static const uint8_t kNotes[8] = {36, 36, 48, 39, 36, 43, 46, 34};
    const double step = kRate * 60.0 / kBassTempo / 4.0;
    for (uint64_t f = frame; f < frame + block; ++f) {
        const double at = double(f) / step;
        const uint64_t index = uint64_t(at);
        const uint8_t note = kNotes[index % 8];
        if (uint64_t(double(index) * step) == f) {
            host.QueueMidi(uint32_t(f - frame), 0x90, note, index % 4 == 0 ? 127 : 90);
        }
        const bool tied = index % 8 == 7;
        const uint64_t off = uint64_t((double(index) + (tied ? 1.25 : 0.75)) * step);
        if (off == f)
            host.QueueMidi(uint32_t(f - frame), 0x80, note, 0);
    }
}

// What the engine costs the rack per synthesizer: the benchmark scene's synthesizer (the
// default pattern on the saw, every drum line, the delay at feedback 0.5) rendering its own
// 64-frame blocks at 44100 Hz, no host and no resampling.
Figures MeasureEngine(double seconds) {
    BenchScene scene = MakeBenchScene();
    std::vector<int16_t> buffer(128);
    const size_t runs = size_t(seconds * 44100.0 / 64.0);
    std::vector<int64_t> ns;
    ns.reserve(runs);
    for (size_t r = 0; r < runs; ++r) {
        std::fill(buffer.begin(), buffer.end(), int16_t(0));
        timespec a{}, b{};
        clock_gettime(CLOCK_MONOTONIC, &a);
        scene.synth->Generate(buffer.data());
        clock_gettime(CLOCK_MONOTONIC, &b);
        ns.push_back(int64_t(b.tv_sec - a.tv_sec) * 1'000'000'000 + (b.tv_nsec - a.tv_nsec));
    }
    return Summarise(std::move(ns), 1e6 * 64.0 / 44100.0, 0);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    if (seconds <= 0.0) {
        std::fprintf(stderr, "usage: plugin_run_bench [SECONDS]\n");
        return 2;
    }
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world); // LV2_PATH, or the system's folders
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, BRUME62_LV2_BUNDLE "/");
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
    const LilvPlugins* all = lilv_world_get_all_plugins(world);
    LilvNode* oursUri = lilv_new_uri(world, kOurs);
    LilvNode* synthUri = lilv_new_uri(world, kDebianSynth);
    const LilvPlugin* ours = lilv_plugins_get_by_uri(all, oursUri);
    const LilvPlugin* synth = lilv_plugins_get_by_uri(all, synthUri);
    if (!ours) {
        std::fprintf(stderr, "%s is not in %s\n", kOurs, BRUME62_LV2_BUNDLE);
        return 1;
    }
    LilvNode* preset = AcidPreset(world, ours);

    // The unit as the benchmark plays it: the acid demo's 303 with its delay fed back.
    auto measureUnit = [&](double rate, uint32_t block, Figures* figures) {
        BenchHost unit(world, ours, rate, block);
        if (!unit.Valid()) {
            std::fprintf(stderr, "%s does not instantiate at %.0f Hz\n", kOurs, rate);
            return false;
        }
        if (preset && !unit.LoadPreset(preset))
            std::fprintf(stderr, "the preset %s does not load\n", lilv_node_as_string(preset));
        unit.SetControl("feedback", 0.5f);
        *figures = Measure(unit, rate, block, seconds, [](BenchHost&, uint64_t, uint32_t) {});
        return true;
    };

    std::printf("one run() at %.0f Hz, %.0f s of audio per case\n", kRate, seconds);
    const Figures engine = MeasureEngine(seconds);
    Print("engine, per synth", 64, engine);
    // At the engine's own rate the plugin resamples nothing: what remains is the host side.
    Figures native;
    if (!measureUnit(44100.0, 64, &native))
        return 1;
    Print("Brume62 303 at 44100 Hz", 64, native);
    for (uint32_t block : {64u, 256u}) {
        Figures mine;
        if (!measureUnit(kRate, block, &mine))
            return 1;
        Print("Brume62 303", block, mine);
        if (block == 64)
            std::printf("  cost per second of audio: plugin / engine per synth %.2f; the "
                        "resampling takes %.2f %% of a core\n",
                        mine.coreShare / engine.coreShare,
                        100.0 * (mine.coreShare - native.coreShare));
        if (!synth) {
            std::printf("  (%s is not installed: no comparison)\n", kDebianSynth);
            continue;
        }
        BenchHost other(world, synth, kRate, block);
        if (!other.Valid()) {
            std::printf("  (%s does not instantiate: no comparison)\n", kDebianSynth);
            continue;
        }
        const Figures theirs = Measure(other, kRate, block, seconds, FeedBassLine);
        Print("ZynAddSubFX (Debian)", block, theirs);
        std::printf("  Brume62 303 / ZynAddSubFX: median %.2f, max %.2f\n",
                    mine.medianUs / theirs.medianUs, mine.maxUs / theirs.maxUs);
    }
    lilv_node_free(preset);
    lilv_node_free(oursUri);
    lilv_node_free(synthUri);
    lilv_world_free(world);
    return 0;
}
