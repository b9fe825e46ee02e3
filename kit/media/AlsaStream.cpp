#include "kit/media/AlsaStream.h"

#include "kit/kernel/Thread.h"
#include "kit/media/AlsaPcm.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kWaitMilliseconds = 100; // longest wait for room before rechecking for a stop
constexpr int kAudioThreadPriority = 70;

} // namespace

AlsaOutputStream::AlsaOutputStream(std::string device, size_t periodFrames)
    : device_(std::move(device)), description_("alsa " + device_),
      periodFrames_(periodFrames > 0 ? periodFrames : kDefaultPeriodFrames) {}

AlsaOutputStream::~AlsaOutputStream() {
    Exit();
}

status_t AlsaOutputStream::Enter(StreamHook hook, void* user) {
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
        OpenAlsaPcm(device_, SND_PCM_STREAM_PLAYBACK, periodFrames_, kPeriodsInDevice, &pcm);
    if (opened != B_OK) {
        return opened;
    }

    hook_ = hook;
    user_ = user;
    pcm_ = pcm;
    buffer_.assign(periodFrames_ * kStreamChannels, 0);
    stopRequested_.store(false, std::memory_order_release);
    underruns_.store(0, std::memory_order_relaxed);
    running_.store(true, std::memory_order_release);
    thread_ = std::thread(&AlsaOutputStream::Run, this);
    return B_OK;
}

void AlsaOutputStream::Exit() {
    stopRequested_.store(true, std::memory_order_release);
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) {
        return;
    }
    thread_.join();
}

void AlsaOutputStream::Run() {
    // Real-time scheduling where the system grants it; normal priority otherwise.
    SetCurrentThreadRealtime(kAudioThreadPriority);
    const size_t byteCount = buffer_.size() * sizeof(int16_t);
    // The period loop: no allocation, no locks.
    while (!stopRequested_.load(std::memory_order_acquire)) {
        std::memset(buffer_.data(), 0, byteCount);
        const bool stay = hook_(user_, buffer_.data(), byteCount);
        if (!WritePeriod() || !stay) {
            break;
        }
    }
    auto* pcm = static_cast<snd_pcm_t*>(pcm_);
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
    pcm_ = nullptr;
    running_.store(false, std::memory_order_release);
}

bool AlsaOutputStream::WritePeriod() {
    auto* pcm = static_cast<snd_pcm_t*>(pcm_);
    const int16_t* data = buffer_.data();
    auto remaining = static_cast<snd_pcm_uframes_t>(periodFrames_);
    while (remaining > 0) {
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm, data, remaining);
        if (written > 0) {
            data += static_cast<size_t>(written) * kStreamChannels;
            remaining -= static_cast<snd_pcm_uframes_t>(written);
            continue;
        }
        if (written == 0 || written == -EAGAIN) {
            // The device is full: wait for room, but keep an eye on Exit.
            if (stopRequested_.load(std::memory_order_acquire)) {
                return false;
            }
            snd_pcm_wait(pcm, kWaitMilliseconds);
            continue;
        }
        if (written == -EPIPE) {
            underruns_.fetch_add(1, std::memory_order_relaxed);
        }
        // Underrun, suspend or interruption: recover quietly and write the rest.
        if (snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0) {
            return false;
        }
    }
    return true;
}
