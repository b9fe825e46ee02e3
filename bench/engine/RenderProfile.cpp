// Renders a fixed number of blocks of the benchmark scene; the checksum keeps the work
// from being optimised away. Meant for: valgrind --tool=callgrind render_profile [blocks]
// Given an application directory as well, it plays the kit found there (through the
// shared object, as the master does) and reports the object's size.
#include "BenchScene.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct ConsoleProblems : KitProblemHandler {
    void Fatal(const std::string& text) override {
        std::fprintf(stderr, "kit: %s\n", text.c_str());
        std::exit(1);
    }
    bool AskRetry(const std::string&) override { return false; }
};

} // namespace

int main(int argc, char** argv) {
    const long blocks = argc > 1 ? std::atol(argv[1]) : 20000;
    std::unique_ptr<DrumKit> kit;
    if (argc > 2) {
        ConsoleProblems problems;
        kit = DrumKitServer::Create(argv[2], problems);
        std::printf("kit shared object: %zu bytes\n", kit->AreaSize());
    }
    BenchScene scene = MakeBenchScene(std::move(kit));
    std::vector<int16_t> buffer(128);
    long long checksum = 0;
    for (long b = 0; b < blocks; ++b) {
        std::fill(buffer.begin(), buffer.end(), int16_t(0));
        scene.synth->Generate(buffer.data());
        checksum += buffer[0] + buffer[127];
    }
    std::printf("%ld blocks (%ld frames), checksum %lld\n", blocks, blocks * 64, checksum);
    return 0;
}
