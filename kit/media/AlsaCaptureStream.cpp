#include "kit/media/AlsaCaptureStream.h"

#include "kit/kernel/Thread.h"
#include "kit/media/AlsaPcm.h"
#include "kit/media/AudioStream.h"

#include <alsa/asoundlib.h>

#include <cerrno>

namespace {

constexpr int kWaitMilliseconds = 100;   // longest wait for data before rechecking for a stop
constexpr int kInputThreadPriority = 65; // just below the output's

size_t WholeBlocks(size_t frames) {
    const size_t block = AudioInputStream::kBlockFrames;
    return frames == 0 ? block : (frames + block - 1) / block * block;
}

} // namespace

AlsaCaptureStream::AlsaCaptureStream(std::string device, size_t periodFrames)
    : device_(std::move(device)), description_("alsa " + device_),
      periodFrames_(WholeBlocks(periodFrames)) {}

AlsaCaptureStream::~AlsaCaptureStream() {
    Exit();
}

status_t AlsaCaptureStream::Enter(InputHook hook, void* user) {
    if (hook == nullptr) {
        return B_BAD_VALUE;
    }
    if (thread_.joinable()) {
        if (running_.load(std::memory_order_acquire)) {
            return B_ERROR;
        }
        thread_.join(); // the hook left the stream earlier; the thread has finished
    }
    snd_pcm_t* pcm = nullptr;
    const status_t opened =
        OpenAlsaPcm(device_, SND_PCM_STREAM_CAPTURE, periodFrames_, kPeriodsInDevice, &pcm);
    if (opened != B_OK) {
        return opened;
    }

    hook_ = hook;
    user_ = user;
    pcm_ = pcm;
    buffer_.assign(periodFrames_ * kStreamChannels, 0);
    stopRequested_.store(false, std::memory_order_release);
    overruns_.store(0, std::memory_order_relaxed);
    running_.store(true, std::memory_order_release);
    thread_ = std::thread(&AlsaCaptureStream::Run, this);
    return B_OK;
}

void AlsaCaptureStream::Exit() {
    stopRequested_.store(true, std::memory_order_release);
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) {
        return;
    }
    thread_.join();
}

void AlsaCaptureStream::Run() {
    // Real-time scheduling where the system grants it; normal priority otherwise.
    SetCurrentThreadRealtime(kInputThreadPriority);
    // The period loop: no allocation, no locks.
    while (!stopRequested_.load(std::memory_order_acquire)) {
        if (!ReadPeriod() || !hook_(user_, buffer_.data(), periodFrames_)) {
            break;
        }
    }
    auto* pcm = static_cast<snd_pcm_t*>(pcm_);
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
    pcm_ = nullptr;
    running_.store(false, std::memory_order_release);
}

bool AlsaCaptureStream::ReadPeriod() {
    auto* pcm = static_cast<snd_pcm_t*>(pcm_);
    int16_t* data = buffer_.data();
    auto remaining = static_cast<snd_pcm_uframes_t>(periodFrames_);
    while (remaining > 0) {
        const snd_pcm_sframes_t read = snd_pcm_readi(pcm, data, remaining);
        if (read > 0) {
            data += static_cast<size_t>(read) * kStreamChannels;
            remaining -= static_cast<snd_pcm_uframes_t>(read);
            continue;
        }
        if (stopRequested_.load(std::memory_order_acquire)) {
            return false;
        }
        if (read == 0 || read == -EAGAIN) {
            // Nothing captured yet: wait for data, but keep an eye on Exit.
            snd_pcm_wait(pcm, kWaitMilliseconds);
            continue;
        }
        if (read == -EPIPE) {
            overruns_.fetch_add(1, std::memory_order_relaxed);
        }
        // Overrun, suspend or interruption: recover quietly; the next read restarts capture.
        if (snd_pcm_recover(pcm, static_cast<int>(read), 1) < 0) {
            return false;
        }
    }
    return true;
}
