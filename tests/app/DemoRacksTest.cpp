// The demo racks: the shipped files are what the generator builds, and each one, loaded by
// `brume62 render` as "Load Everything" loads it, plays the notes its patterns hold.
#include "tests/app/CommandLine.h"

#include "hub/RackFile.h"
#include "tools/rackgen/DemoRacks.h"

#include "testsupport/WavFile.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Left and right summed, one value a frame.
std::vector<double> ReadMono(const fs::path& path) {
    SF_INFO info{};
    const std::vector<int16_t> samples = ReadWav(path, &info);
    std::vector<double> mono(size_t(info.frames));
    for (size_t f = 0; f < mono.size(); ++f)
        mono[f] = double(samples[2 * f]) + double(samples[2 * f + 1]);
    return mono;
}

double Rms(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x)
        sum += v * v;
    return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

// The power spectrum of a signal, zero-padded to a power of two; bin k is k·44100/size Hz.
std::vector<double> PowerSpectrum(const std::vector<double>& x) {
    size_t size = 1;
    while (size < x.size())
        size *= 2;
    std::vector<std::complex<double>> a(size);
    for (size_t i = 0; i < x.size(); ++i)
        a[i] = x[i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(x.size()))); // Hann
    for (size_t i = 1, j = 0; i < size; ++i) {
        size_t bit = size >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= size; len *= 2) {
        const std::complex<double> step = std::polar(1.0, -2 * M_PI / double(len));
        for (size_t i = 0; i < size; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    std::vector<double> power(size / 2);
    for (size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm(a[k]);
    return power;
}

// How strongly a note sounds: the power within a quarter tone of each of its first four
// harmonics. Short low notes spread over several semitones around their fundamental; their
// harmonics stand apart.
double NoteStrength(const std::vector<double>& spectrum, int note) {
    const double binHz = 44100.0 / double(2 * spectrum.size());
    const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    double sum = 0;
    for (int h = 1; h <= 4; ++h) {
        const size_t lo = size_t(h * hz * std::pow(2.0, -1.0 / 24) / binHz);
        const size_t hi = size_t(h * hz * std::pow(2.0, 1.0 / 24) / binHz);
        for (size_t k = lo; k <= hi && k < spectrum.size(); ++k)
            sum += spectrum[k];
    }
    return sum;
}

void AddNotes(std::set<int>& notes, const SequenceRecord& seq) {
    for (int s = std::max<int>(seq.start, 0); s <= std::min<int>(seq.end, kStepCount - 1); ++s)
        if (seq.notes[s] > 0)
            notes.insert(seq.notes[s]);
}

// The notes 303 `slot` plays: its running pattern and the bank A patterns its song or its
// shuffle loads (random notes replace them after the first loop).
std::set<int> PlayableNotes(const RackState& state, int slot) {
    std::set<int> notes;
    const SequenceRecord& seq = state.banks[0].sequences[slot];
    const std::vector<SongStep>& song = state.banks[0].songs[slot].steps;
    AddNotes(notes, seq);
    if (seq.playMode == kPlaySong)
        for (const SongStep& step : song)
            if (step.sequence >= 0)
                AddNotes(notes, state.banks[1].sequences[int(step.sequence)]);
    if (seq.playMode == kPlayShuffle) {
        const int lo = song.size() >= 2 ? song[0].sequence : 0;
        const int hi = song.size() >= 2 ? song[1].sequence : 7;
        for (int k = lo; k <= hi; ++k)
            AddNotes(notes, state.banks[1].sequences[k]);
    }
    return notes;
}

// Notes near the played ones that share no harmonic among the first four with them.
std::set<int> UnplayedNotes(const std::set<int>& played) {
    std::set<int> overtones = played;
    for (int n : played)
        for (int interval : {12, 19, 24, 28, 31, 34, 36})
            for (int sign : {1, -1})
                overtones.insert(n + sign * interval);
    std::set<int> unplayed;
    for (int n = *played.begin() - 3; n <= *played.rbegin() + 3; ++n)
        if (!overtones.count(n))
            unplayed.insert(n);
    return unplayed;
}

TEST(DemoRacksTest, ShippedFilesAreWhatTheGeneratorBuilds) {
    TestFolder folder;
    for (const DemoRack& rack : BuildDemoRacks()) {
        const fs::path built = folder / rack.file;
        std::FILE* file = std::fopen(built.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(WriteRackFile(file, rack.file.c_str(), rack.state), 0);
        std::fclose(file);
        EXPECT_EQ(Bytes(built), Bytes(fs::path(BRUME62_DEMO_RACKS) / rack.file))
            << rack.file << " differs from what tools/rackgen builds; after a deliberate change, "
            << "run brume62-rackgen data/racks";
    }
}

// Each shipped rack as `brume62 render RACK --synths N --loops 4` plays it: no sample reaches
// the 16-bit limit, neither in the mix nor in any 303's output stage. A stage's left and
// right are one 16-bit sample s times pan gains that add up to 1 (the racks move no pan by
// LFO), each truncated, so |left| + |right| lies within 2 of |s|: at most 32764 keeps |s|
// below 32767.
TEST(DemoRacksTest, NoRackClipsInFourLoops) {
    for (const DemoRack& rack : BuildDemoRacks()) {
        SCOPED_TRACE(rack.file);
        TestFolder folder;
        const fs::path mix = folder / "mix.wav";
        const fs::path stems = folder / "stems";
        const CommandResult render =
            RunCommand(std::string(BRUME62_BINARY) + " render " +
                           (fs::path(BRUME62_DEMO_RACKS) / rack.file).string() + " --synths " +
                           std::to_string(rack.synths) + " --loops 4 --out " + mix.string() +
                           " --stems " + stems.string(),
                       folder);
        ASSERT_EQ(render.status, 0) << render.errors;
        const std::vector<int16_t> mixed = ReadWav(mix);
        ASSERT_FALSE(mixed.empty());
        EXPECT_EQ(std::count_if(mixed.begin(), mixed.end(),
                                [](int16_t v) { return v == 32767 || v == -32768; }),
                  0)
            << "samples of the mix at the limit";
        for (int slot = 0; slot < rack.synths; ++slot) {
            const std::vector<int16_t> stem =
                ReadWav(stems / ("303-" + std::to_string(slot) + ".wav"));
            ASSERT_EQ(stem.size(), mixed.size()) << "303 " << slot;
            int peak = 0;
            size_t atLimit = 0;
            for (size_t f = 0; f + 1 < stem.size(); f += 2) {
                const int both = std::abs(int(stem[f])) + std::abs(int(stem[f + 1]));
                peak = std::max(peak, both);
                atLimit += both > 32764;
            }
            EXPECT_EQ(atLimit, 0u) << "303 " << slot << " reaches its output stage's limit "
                                   << "(|left| + |right| up to " << peak << ")";
        }
    }
}

// Renders `state` with `synths` 303s for 12 s and returns each 303's stem.
std::vector<std::vector<double>> RenderStems(const RackState& state, int synths,
                                             const TestFolder& folder, const std::string& name) {
    const fs::path rack = folder / (name + kRackFileExtension);
    std::FILE* file = std::fopen(rack.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(WriteRackFile(file, name.c_str(), state), 0);
    std::fclose(file);
    const fs::path stems = folder / name;
    fs::create_directories(stems);
    const CommandResult render =
        RunCommand(std::string(BRUME62_BINARY) + " render " + rack.string() + " --synths " +
                       std::to_string(synths) + " --seconds 12 --out " +
                       (stems / "mix.wav").string() + " --stems " + stems.string(),
                   folder);
    EXPECT_EQ(render.status, 0) << name << "\n" << render.errors;
    EXPECT_EQ(render.errors.find("alert"), std::string::npos) << name << render.errors;
    std::vector<std::vector<double>> result;
    for (int slot = 0; slot < synths; ++slot) {
        result.push_back(ReadMono(stems / ("303-" + std::to_string(slot) + ".wav")));
        EXPECT_EQ(result.back().size(), size_t(8269 * 64)) << name << " 303 " << slot;
    }
    return result;
}

TEST(DemoRacksTest, EachRackPlaysTheNotesOfItsPatternsAndItsDrums) {
    for (const DemoRack& rack : BuildDemoRacks()) {
        SCOPED_TRACE(rack.file);
        TestFolder folder;
        const auto stems = RenderStems(rack.state, rack.synths, folder, "as-shipped");
        // The kick would hide the bass's pitch: the notes are checked without the drums.
        RackState withoutDrums = rack.state;
        for (SliderRecord& sliders : withoutDrums.banks[0].sliders)
            sliders.kitLevel = 0.0f;
        const auto tonal = RenderStems(withoutDrums, rack.synths, folder, "without-drums");
        ASSERT_EQ(stems.size(), size_t(rack.synths));
        ASSERT_EQ(tonal.size(), size_t(rack.synths));
        for (int slot = 0; slot < rack.synths; ++slot) {
            SCOPED_TRACE("303 " + std::to_string(slot));
            const std::vector<double>& stem = stems[size_t(slot)];
            // Every 303 is heard to the end, the followers too.
            EXPECT_GT(Rms(stem), 1000.0);
            EXPECT_GT(Rms(std::vector<double>(stem.end() - 44100, stem.end())), 500.0);
            if (rack.state.banks[0].sliders[slot].kitLevel > 0) {
                std::vector<double> drums(stem.size());
                for (size_t i = 0; i < stem.size(); ++i)
                    drums[i] = stem[i] - tonal[size_t(slot)][i];
                EXPECT_GT(Rms(drums), 1000.0);
            }
            // Random notes change after the first loop: only the first one is known.
            const SequenceRecord& seq = rack.state.banks[0].sequences[slot];
            std::vector<double> tones = tonal[size_t(slot)];
            if (seq.playMode == kPlayRandomNote || seq.playMode == kPlayRandomAll)
                tones.resize(size_t(16 * 44100 * 15 / seq.tempo));
            // The two strongest notes near the pattern's are its own, and the strongest stands
            // well above every note it does not play.
            const std::vector<double> spectrum = PowerSpectrum(tones);
            const std::set<int> played = PlayableNotes(rack.state, slot);
            std::vector<std::pair<double, int>> strengths;
            for (int n = *played.begin() - 3; n <= *played.rbegin() + 3; ++n)
                strengths.push_back({NoteStrength(spectrum, n), n});
            std::sort(strengths.rbegin(), strengths.rend());
            EXPECT_TRUE(played.count(strengths[0].second)) << strengths[0].second;
            EXPECT_TRUE(played.count(strengths[1].second)) << strengths[1].second;
            double strongestUnplayed = 0;
            for (int n : UnplayedNotes(played))
                strongestUnplayed = std::max(strongestUnplayed, NoteStrength(spectrum, n));
            EXPECT_GT(strengths[0].first, 1.5 * strongestUnplayed);
        }
    }
}

} // namespace
