/*
 * Obtains the kit's bytes in three ways: the server loads the files into a named shared object,
 * the client maps that object, and the memory kit builds the same layout on the heap. Each route
 * ends in Attach, so instruments are reached through the same checks whoever wrote the bytes.
 * Failures in the factory functions are reported to the problem handler and give null, with files
 * and partly built kits released by their owning pointers.
 */
#include "engine/DrumKitServer.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <vector>

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The format must hold exactly one %s. The buffer counts those two characters as well as the path,
// so the result always fits.
std::string Format(const char* format, const std::string& path) {
    std::vector<char> text(std::strlen(format) + path.size() + 1);
    std::snprintf(text.data(), text.size(), format, path.c_str());
    return text.data();
}

} // namespace

std::unique_ptr<DrumKitServer> DrumKitServer::Create(const std::string& applicationDirectory,
                                                     KitProblemHandler& problems,
                                                     const std::string& areaName) {
    if (applicationDirectory.empty()) {
        problems.Fatal("Can't find kit path");
        return nullptr;
    }
    std::array<FilePtr, kKitInstrumentCount> files;
    std::array<std::string, kKitInstrumentCount> paths;
    std::array<size_t, kKitInstrumentCount> sizes{};
    // The first pass only opens and measures, because the area's size depends on all the sizes
    // together. The files stay open for the second pass, which reads them.
    for (size_t i = 0; i < files.size(); ++i) {
        paths[i] = applicationDirectory + "/" + kKitInstruments[i].file;
        files[i].reset(std::fopen(paths[i].c_str(), "rb"));
        long size = -1;
        if (files[i] && std::fseek(files[i].get(), 0, SEEK_END) == 0)
            size = std::ftell(files[i].get());
        if (!files[i] || size < 0 || std::fseek(files[i].get(), 0, SEEK_SET) != 0) {
            problems.Fatal(Format("can't load drum %s\n", paths[i]));
            return nullptr;
        }
        sizes[i] = size_t(size);
    }

    const size_t areaSize = KitAreaSize(sizes);
    std::unique_ptr<DrumKitServer> kit(new DrumKitServer());
    // Entries store offsets as uint32_t, so a larger area could not be addressed. The same bound
    // keeps each length, at two bytes a sample, within int32_t. The size is tested first, so no
    // area is created for a kit that is too big.
    if (areaSize > std::numeric_limits<uint32_t>::max() ||
        kit->area_.Create(areaName, areaSize) != B_OK) {
        problems.Fatal("Couldn't create server area");
        return nullptr;
    }

    auto* base = static_cast<uint8_t*>(kit->area_.Address());
    WriteKitCount(base, kKitInstrumentCount);
    // Samples start right after the last entry, at 3702. That is even, and each instrument adds an
    // even number of bytes, so the offsets pass Attach's alignment check.
    size_t offset = kKitHeaderSize + kKitEntrySize * kKitInstrumentCount;
    for (size_t i = 0; i < files.size(); ++i) {
        // A stray odd byte at the end of a file is not a sample; leaving it out keeps every
        // instrument's samples aligned.
        const size_t length = sizes[i] / 2;
        WriteKitEntry(base, i, int32_t(length), uint32_t(offset));
        // A short read, for instance of a file that shrank after it was measured, is fatal. An
        // empty file reads 0 of 0 samples and passes.
        if (std::fread(base + offset, 2, length, files[i].get()) != length) {
            problems.Fatal(Format("Can't load drum %s: check installation", paths[i]));
            return nullptr;
        }
        offset += length * 2;
    }
    // Besides checking the finished layout, this gives the server its own sample pointers; until
    // then its kit has no instruments.
    if (!kit->Attach(base, areaSize)) {
        problems.Fatal("Couldn't create server area");
        return nullptr;
    }
    return kit;
}

std::unique_ptr<DrumKitClient> DrumKitClient::Create(KitProblemHandler& problems,
                                                     const std::string& areaName) {
    std::unique_ptr<DrumKitClient> kit(new DrumKitClient());
    for (;;) {
        // Only a missing name leads to the question and another attempt; any other error ends at
        // once, since the loop waits just for a server to appear.
        const status_t status = kit->area_.MapReadOnly(areaName);
        if (status == B_OK)
            break;
        if (status != B_NAME_NOT_FOUND) {
            problems.Fatal("Couldn't create clone area");
            return nullptr;
        }
        if (!problems.AskRetry("But I can't find the server...")) {
            problems.Fatal("Well, then I'm splitting this popsicle stand.");
            return nullptr;
        }
    }
    // The bounds come from the mapped area's own size, not from anything written inside the
    // object.
    if (!kit->Attach(static_cast<const uint8_t*>(kit->area_.Address()), kit->area_.Size())) {
        problems.Fatal("Couldn't create clone area");
        return nullptr;
    }
    return kit;
}

MemoryDrumKit::MemoryDrumKit(
    const std::array<std::vector<int16_t>, kKitInstrumentCount>& instruments) {
    std::array<size_t, kKitInstrumentCount> sizes{};
    for (size_t i = 0; i < sizes.size(); ++i)
        sizes[i] = instruments[i].size() * 2;
    const size_t size = KitAreaSize(sizes);
    // make_unique zeroes the array, which gives the entry writers the cleared object they expect.
    image_ = std::make_unique<uint8_t[]>(size);
    WriteKitCount(image_.get(), kKitInstrumentCount);
    size_t offset = kKitHeaderSize + kKitEntrySize * kKitInstrumentCount;
    for (size_t i = 0; i < instruments.size(); ++i) {
        WriteKitEntry(image_.get(), i, int32_t(instruments[i].size()), uint32_t(offset));
        if (sizes[i] > 0) // an empty instrument has no data to copy
            std::memcpy(image_.get() + offset, instruments[i].data(), sizes[i]);
        offset += sizes[i];
    }
    // The pointers taken here lead into image_, which the kit owns, so the caller's vectors may go
    // once the constructor returns.
    Attach(image_.get(), size);
}

std::unique_ptr<MemoryDrumKit> LoadMemoryKit(const std::string& directory,
                                             KitProblemHandler& problems) {
    std::array<std::vector<int16_t>, kKitInstrumentCount> instruments;
    for (size_t i = 0; i < kKitInstruments.size(); ++i) {
        const std::string path = directory + "/" + kKitInstruments[i].file;
        FilePtr file(std::fopen(path.c_str(), "rb"));
        struct stat status {};
        // The status is taken from the open file rather than the path, so the check and the read
        // concern the same file. The type test matters because on some systems fopen succeeds on a
        // directory.
        if (!file || fstat(fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode)) {
            problems.Fatal(Format("can't load drum %s\n", path));
            return nullptr;
        }
        // The division drops an odd last byte: 101 bytes give 50 samples.
        instruments[i].resize(size_t(status.st_size) / 2);
        if (std::fread(instruments[i].data(), 2, instruments[i].size(), file.get()) !=
            instruments[i].size()) {
            problems.Fatal(Format("Can't load drum %s: check installation", path));
            return nullptr;
        }
    }
    return std::make_unique<MemoryDrumKit>(instruments);
}
