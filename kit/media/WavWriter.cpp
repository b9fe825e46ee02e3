/*
 * Wraps one libsndfile handle; a null handle means no file is open, so Write then refuses and
 * Close succeeds without work. Open closes an earlier file first, so one object can write several
 * in turn.
 */
#include "kit/media/WavWriter.h"

#include "kit/media/AudioStream.h"

#include <sndfile.h>

WavWriter::~WavWriter() {
    Close();
}

status_t WavWriter::Open(const std::string& path) {
    Close();
    SF_INFO info{};
    info.samplerate = int(kStreamSampleRate);
    info.channels = int(kStreamChannels);
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        // A failed open leaves no handle to ask, and null selects the library's global error text.
        error_ = sf_strerror(nullptr);
        return B_FILE_ERROR;
    }
    file_ = file;
    error_.clear();
    return B_OK;
}

status_t WavWriter::Write(const int16_t* interleaved, size_t frames) {
    auto* file = static_cast<SNDFILE*>(file_);
    if (!file)
        return B_ERROR;
    if (sf_writef_short(file, interleaved, sf_count_t(frames)) != sf_count_t(frames)) {
        error_ = sf_strerror(file);
        return B_IO_ERROR;
    }
    return B_OK;
}

status_t WavWriter::Close() {
    auto* file = static_cast<SNDFILE*>(file_);
    // Forgotten before the close, so neither a later Close nor the destructor repeats a failed
    // one.
    file_ = nullptr;
    if (!file)
        return B_OK;
    if (sf_close(file) != 0) {
        error_ = "the file could not be completed";
        return B_IO_ERROR;
    }
    return B_OK;
}
