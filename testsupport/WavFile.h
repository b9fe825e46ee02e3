// Reading what the rack or a host wrote: a WAV file's samples, interleaved, and its format.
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

// The same as floats in [-1, 1], for files of any sample format: a file of floats read as
// 16-bit samples is not scaled, so a host's float export must be read this way.
inline std::vector<float> ReadWavFloat(const std::filesystem::path& path, SF_INFO* info = nullptr) {
    SF_INFO local{};
    SF_INFO* format = info != nullptr ? info : &local;
    *format = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, format);
    if (file == nullptr)
        return {};
    std::vector<float> samples(size_t(format->frames * format->channels));
    sf_readf_float(file, samples.data(), format->frames);
    sf_close(file);
    return samples;
}
