// Reading what the rack wrote: a WAV file's 16-bit samples, interleaved, and its format.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <vector>

// Every sample of the file, channels interleaved; empty when it cannot be read. `info`
// (if not null) receives the format.
inline std::vector<int16_t> ReadWav(const std::filesystem::path& path, SF_INFO* info = nullptr) {
    SF_INFO local{};
    SF_INFO* format = info != nullptr ? info : &local;
    *format = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, format);
    if (file == nullptr)
        return {};
    std::vector<int16_t> samples(size_t(format->frames * format->channels));
    sf_readf_short(file, samples.data(), format->frames);
    sf_close(file);
    return samples;
}
