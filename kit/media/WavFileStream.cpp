#include "kit/media/WavFileStream.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

// The absolute deadline of the period that starts `frames` frames after `start`. Computed
// from the frame count rather than by adding a rounded period length, so it never drifts.
timespec DeadlineAfter(const timespec& start, uint64_t frames) {
    const auto offset = static_cast<int64_t>(static_cast<double>(frames) * 1e9 / kStreamSampleRate);
    const int64_t nanoseconds = start.tv_nsec + offset % kNanosecondsPerSecond;
    timespec deadline{};
    deadline.tv_sec = start.tv_sec + static_cast<time_t>(offset / kNanosecondsPerSecond +
                                                         nanoseconds / kNanosecondsPerSecond);
    deadline.tv_nsec = static_cast<long>(nanoseconds % kNanosecondsPerSecond);
    return deadline;
}

void SleepUntil(const timespec& deadline) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

} // namespace

WavFileOutputStream::WavFileOutputStream(std::string path, size_t periodFrames)
    : path_(std::move(path)), description_("wav " + path_),
      periodFrames_(periodFrames > 0 ? periodFrames : kDefaultPeriodFrames) {}

WavFileOutputStream::~WavFileOutputStream() {
    Exit();
}

status_t WavFileOutputStream::Enter(StreamHook hook, void* user) {
    if (hook == nullptr) {
        return B_BAD_VALUE;
    }
    if (thread_.joinable()) {
        if (running_.load(std::memory_order_acquire)) {
            return B_ERROR;
        }
        thread_.join(); // the hook left the stream earlier; the thread has finished
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(kStreamSampleRate);
    info.channels = static_cast<int>(kStreamChannels);
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path_.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return B_FILE_ERROR;
    }
    // Rewrite the header after every write, so the file is valid at any moment.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);

    hook_ = hook;
    user_ = user;
    file_ = file;
    buffer_.assign(periodFrames_ * kStreamChannels, 0);
    stopRequested_.store(false, std::memory_order_release);
    writeFailed_.store(false, std::memory_order_release);
    framesWritten_.store(0, std::memory_order_release);
    running_.store(true, std::memory_order_release);
    thread_ = std::thread(&WavFileOutputStream::Run, this);
    return B_OK;
}

void WavFileOutputStream::Exit() {
    stopRequested_.store(true, std::memory_order_release);
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) {
        return;
    }
    thread_.join();
}

void WavFileOutputStream::Run() {
    auto* file = static_cast<SNDFILE*>(file_);
    const size_t byteCount = buffer_.size() * sizeof(int16_t);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    uint64_t frames = 0;
    // The period loop: no allocation, no locks; the only system calls are the file write
    // and the sleep.
    while (!stopRequested_.load(std::memory_order_acquire)) {
        std::memset(buffer_.data(), 0, byteCount);
        const bool stay = hook_(user_, buffer_.data(), byteCount);
        const auto count = static_cast<sf_count_t>(periodFrames_);
        if (sf_writef_short(file, buffer_.data(), count) != count) {
            writeFailed_.store(true, std::memory_order_release);
            break;
        }
        frames += periodFrames_;
        framesWritten_.store(frames, std::memory_order_release);
        if (!stay) {
            break;
        }
        SleepUntil(DeadlineAfter(start, frames));
    }
    sf_close(file);
    file_ = nullptr;
    running_.store(false, std::memory_order_release);
}
