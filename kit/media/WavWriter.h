// Writes 16-bit stereo at 44100 Hz into a WAV file as fast as it is given: offline renders
// and exports. (WavFileOutputStream is the real-time clocked stream.)
#pragma once

#include "kit/kernel/Errors.h"

#include <cstddef>
#include <cstdint>
#include <string>

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // B_OK, or an error with ErrorText() saying why.
    status_t Open(const std::string& path);
    status_t Write(const int16_t* interleaved, size_t frames);
    // Finishes the header; the file is complete once this returns B_OK.
    status_t Close();
    const std::string& ErrorText() const { return error_; }

private:
    void* file_ = nullptr; // SNDFILE
    std::string error_;
};
