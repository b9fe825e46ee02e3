/*
 * Packs 16-bit samples into an in-memory byte string and puts that string on disk in one step.
 * Both public writers build the whole file content first, one as bare samples and the other behind
 * a 44-byte WAV header, then hand it to the same write-and-rename helper. Their result is that
 * helper's success flag.
 */
#include "tools/kitgen/KitFiles.h"

#include <fstream>
#include <string>
#include <system_error>

namespace {

// Byte order is spelled out, so the files are the same whatever machine builds them.
void AppendLittleEndian(std::string& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
    }
}

void AppendSamples(std::string& bytes, std::span<const int16_t> samples) {
    for (int16_t s : samples) {
        // Going through uint16_t keeps the two's complement bits without sign extension: -2
        // becomes 0xFFFE and is stored as FE FF.
        AppendLittleEndian(bytes, static_cast<uint16_t>(s), 2);
    }
}

bool WriteAtomically(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffered bytes, so a late write error shows in the stream state
        // before the rename can replace the target.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

} // namespace

bool WriteRawSamples(const std::filesystem::path& path, std::span<const int16_t> samples) {
    std::string bytes;
    bytes.reserve(samples.size() * 2);
    AppendSamples(bytes, samples);
    return WriteAtomically(path, bytes);
}

bool WritePreviewWav(const std::filesystem::path& path, std::span<const int16_t> samples) {
    constexpr uint32_t kRate = 44100;
    constexpr uint32_t kBytesPerFrame = 2;
    const auto dataBytes = static_cast<uint32_t>(samples.size() * kBytesPerFrame);
    std::string bytes = "RIFF";
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of fmt chunk, 8 of data
    // chunk header, then the samples.
    AppendLittleEndian(bytes, 36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    AppendLittleEndian(bytes, 16, 4);                     // fmt chunk size
    AppendLittleEndian(bytes, 1, 2);                      // PCM
    AppendLittleEndian(bytes, 1, 2);                      // mono
    AppendLittleEndian(bytes, kRate, 4);                  // frames per second
    AppendLittleEndian(bytes, kRate * kBytesPerFrame, 4); // bytes per second
    AppendLittleEndian(bytes, kBytesPerFrame, 2);         // block align
    AppendLittleEndian(bytes, 16, 2);                     // bits per sample
    bytes += "data";
    AppendLittleEndian(bytes, dataBytes, 4);
    AppendSamples(bytes, samples);
    return WriteAtomically(path, bytes);
}
