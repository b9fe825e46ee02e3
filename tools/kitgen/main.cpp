// brume62-kitgen: synthesizes the drum kit into OUTPUT_DIR/Kits/. The build runs it so every
// build tree has the kit; --preview also writes one WAV of all instruments in kit order,
// for listening to the kit or looking at it with an audio editor.
#include "tools/kitgen/KitFiles.h"
#include "tools/kitgen/KitFinisher.h"
#include "tools/kitgen/KitRecipes.h"
#include "tools/kitgen/SampleRate.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

constexpr double kPreviewGap = 0.3; // s of silence between instruments in the preview

int Usage(const char* program) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR [--preview FILE.wav]\n", program);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> outputDir;
    std::optional<std::filesystem::path> preview;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0 && i + 1 < argc) {
            preview = argv[++i];
        } else if (argv[i][0] != '-' && !outputDir) {
            outputDir = argv[i];
        } else {
            return Usage(argv[0]);
        }
    }
    if (!outputDir) {
        return Usage(argv[0]);
    }

    std::error_code error;
    std::filesystem::create_directories(*outputDir / "Kits", error);
    if (error) {
        std::fprintf(stderr, "kitgen: can't create %s: %s\n", (*outputDir / "Kits").c_str(),
                     error.message().c_str());
        return 1;
    }

    std::vector<int16_t> sequence;
    const auto gap = static_cast<size_t>(kPreviewGap * kKitSampleRate);
    for (const KitRecipe& recipe : KitRecipes()) {
        const std::vector<int16_t> samples = FinishSample(recipe.render(), recipe.peakDb);
        const std::filesystem::path path = *outputDir / recipe.file;
        if (!WriteRawSamples(path, samples)) {
            std::fprintf(stderr, "kitgen: can't write %s\n", path.c_str());
            return 1;
        }
        if (preview) {
            sequence.insert(sequence.end(), samples.begin(), samples.end());
            sequence.insert(sequence.end(), gap, 0);
        }
    }
    if (preview && !WritePreviewWav(*preview, sequence)) {
        std::fprintf(stderr, "kitgen: can't write %s\n", preview->c_str());
        return 1;
    }
    return 0;
}
