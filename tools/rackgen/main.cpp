// brume62-rackgen DIR: writes the demo racks into DIR through the rack file writer.
#include "tools/rackgen/DemoRacks.h"

#include "hub/RackFile.h"

#include <cstdio>
#include <string>

// Returns 2 for a wrong call and 1 at the first file that fails; files written before that one
// stay in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: brume62-rackgen DIR\n");
        return 2;
    }
    for (const DemoRack& rack : BuildDemoRacks()) {
        const std::string path = std::string(argv[1]) + "/" + rack.file;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            std::perror(path.c_str());
            return 1;
        }
        const int written = WriteRackFile(file, rack.file.c_str(), rack.state);
        // The close comes first in the test, so the file is closed even after a failed write, and
        // an error that shows only when buffered data is flushed still counts.
        if (std::fclose(file) != 0 || written != 0) {
            std::fprintf(stderr, "brume62-rackgen: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: %s (%d 303%s)\n", rack.file.c_str(), rack.about.c_str(), rack.synths,
                    rack.synths == 1 ? "" : "s");
    }
    return 0;
}
