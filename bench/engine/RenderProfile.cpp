// Renders a fixed number of blocks of the benchmark scene; the checksum keeps the work
// from being optimised away. Meant for: valgrind --tool=callgrind render_profile [blocks]
#include "BenchScene.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    const long blocks = argc > 1 ? std::atol(argv[1]) : 20000;
    BenchScene scene = MakeBenchScene();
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
