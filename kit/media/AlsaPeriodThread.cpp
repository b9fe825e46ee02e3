/*
 * Runs the device loop of a stream on its own thread. Start opens the device on the caller's
 * thread, so that open errors can be returned, then sets up the shared state and launches Run. Run
 * pairs one handler call with one TransferPeriod, in the order the direction requires, and turns
 * to Reopen when a transfer fails. Once launched, the thread alone handles the PCM: Reopen
 * replaces it and Run closes it on the way out. Stop only raises a flag and joins; the loops look
 * at that flag between their waits.
 */
#include "kit/media/AlsaPeriodThread.h"

#include "kit/kernel/Thread.h"
#include "kit/media/AlsaPcm.h"
#include "kit/media/AudioStream.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr int kWaitMilliseconds = 100; // longest wait for the device before rechecking for a stop

} // namespace

AlsaPeriodThread::AlsaPeriodThread(std::string device, Direction direction, size_t periodFrames,
                                   size_t periodsInDevice, int priority, const AlsaPcmOps& ops)
    : device_(std::move(device)), direction_(direction), periodFrames_(periodFrames),
      periodsInDevice_(periodsInDevice), priority_(priority), ops_(ops) {}

AlsaPeriodThread::~AlsaPeriodThread() {
    Stop();
}

status_t AlsaPeriodThread::Start(PeriodHandler handler, void* user) {
    if (thread_.joinable()) {
        if (running_.load(std::memory_order_acquire)) {
            return B_ERROR;
        }
        // A finished thread stays joinable until joined, and assigning a new std::thread over a
        // joinable one would terminate the program.
        thread_.join(); // the handler left the stream earlier; the thread has finished
    }
    snd_pcm_t* pcm = nullptr;
    const snd_pcm_stream_t stream =
        direction_ == Direction::kPlayback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
    const status_t opened = ops_.open(device_, stream, periodFrames_, periodsInDevice_, &pcm);
    if (opened != B_OK) {
        return opened;
    }

    handler_ = handler;
    user_ = user;
    pcm_ = pcm;
    // Sized here so that the period loop never has to allocate.
    buffer_.assign(periodFrames_ * kStreamChannels, 0);
    // Clears the flag left by an earlier Stop; otherwise Run would leave at once. losses_ is not
    // reset, so it keeps counting across restarts.
    stopRequested_.store(false, std::memory_order_release);
    xruns_.store(0, std::memory_order_relaxed);
    deviceLost_.store(false, std::memory_order_relaxed);
    // Set before the launch, so that it cannot overwrite the false that a quickly finishing thread
    // stores at its end.
    running_.store(true, std::memory_order_release);
    thread_ = std::thread(&AlsaPeriodThread::Run, this);
    return B_OK;
}

void AlsaPeriodThread::Stop() {
    stopRequested_.store(true, std::memory_order_release);
    // A thread cannot join itself, so a call from the handler returns with only the flag raised.
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) {
        return;
    }
    thread_.join();
}

void AlsaPeriodThread::Run() {
    // Real-time scheduling where the system grants it; normal priority otherwise.
    SetCurrentThreadRealtime(priority_);
    const bool playing = direction_ == Direction::kPlayback;
    // The period loop: no allocation, no locks (a lost device is another matter).
    while (!stopRequested_.load(std::memory_order_acquire)) {
        if (playing) {
            std::memset(buffer_.data(), 0, buffer_.size() * sizeof(int16_t));
            const bool stay = handler_(user_, buffer_.data(), periodFrames_);
            const bool moved = TransferPeriod();
            // The period is written even when the handler asks to leave, but a lost device is then
            // not reopened. After a successful Reopen the failed period is not sent again; the
            // next pass fills a fresh one.
            if (!stay || (!moved && !Reopen())) {
                break;
            }
        } else if (!TransferPeriod()) {
            // A period cut short by a failure never reaches the handler; after Reopen the next
            // pass reads a whole one.
            if (!Reopen()) {
                break;
            }
        } else if (!handler_(user_, buffer_.data(), periodFrames_)) {
            break;
        }
    }
    // pcm_ is null here if a stop ended the search for a lost device, since Reopen had already
    // closed it.
    if (auto* pcm = static_cast<snd_pcm_t*>(pcm_)) {
        ops_.drop(pcm);
        ops_.close(pcm);
    }
    pcm_ = nullptr;
    deviceLost_.store(false, std::memory_order_release);
    // Stored last, after the device is closed, so a Start that sees false joins a thread that is
    // done with the PCM.
    running_.store(false, std::memory_order_release);
}

bool AlsaPeriodThread::Reopen() {
    // TransferPeriod also returns false for a stop, which must not be counted or reported as a
    // loss.
    if (stopRequested_.load(std::memory_order_acquire)) {
        return false;
    }
    if (auto* pcm = static_cast<snd_pcm_t*>(pcm_)) {
        ops_.drop(pcm);
        ops_.close(pcm);
    }
    pcm_ = nullptr;
    losses_.fetch_add(1, std::memory_order_relaxed);
    deviceLost_.store(true, std::memory_order_release);
    std::fprintf(stderr, "alsa %s: device error: no audio; trying it again every second\n",
                 device_.c_str());
    const snd_pcm_stream_t stream =
        direction_ == Direction::kPlayback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
    while (true) {
        // The 1000 ms are slept in ten steps of 100 ms, so a stop is noticed after about one step.
        for (int waited = 0; waited < kRetryMilliseconds; waited += kWaitMilliseconds) {
            if (stopRequested_.load(std::memory_order_acquire)) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMilliseconds));
        }
        if (stopRequested_.load(std::memory_order_acquire)) {
            return false;
        }
        snd_pcm_t* pcm = nullptr;
        if (ops_.open(device_, stream, periodFrames_, periodsInDevice_, &pcm) == B_OK) {
            pcm_ = pcm;
            deviceLost_.store(false, std::memory_order_release);
            std::fprintf(stderr, "alsa %s: device back\n", device_.c_str());
            return true;
        }
    }
}

bool AlsaPeriodThread::TransferPeriod() {
    const bool playing = direction_ == Direction::kPlayback;
    auto* pcm = static_cast<snd_pcm_t*>(pcm_);
    int16_t* data = buffer_.data();
    auto remaining = static_cast<snd_pcm_uframes_t>(periodFrames_);
    while (remaining > 0) {
        const snd_pcm_sframes_t moved =
            playing ? ops_.writei(pcm, data, remaining) : ops_.readi(pcm, data, remaining);
        if (moved > 0) {
            // ALSA counts frames while data points at samples: if 100 of 256 stereo frames move,
            // data advances by 200 and 156 frames remain.
            data += static_cast<size_t>(moved) * kStreamChannels;
            remaining -= static_cast<snd_pcm_uframes_t>(moved);
            continue;
        }
        // Reached only when nothing moved, so a stop does not cut a period short while the device
        // keeps up.
        if (stopRequested_.load(std::memory_order_acquire)) {
            return false;
        }
        if (moved == 0 || moved == -EAGAIN) {
            // The device is full (playing) or has nothing yet (capturing): wait for it, but
            // keep an eye on Stop.
            ops_.wait(pcm, kWaitMilliseconds);
            continue;
        }
        // Only -EPIPE marks an xrun; suspends and interruptions are recovered without being
        // counted.
        if (moved == -EPIPE) {
            xruns_.fetch_add(1, std::memory_order_relaxed);
        }
        // Xrun, suspend or interruption: recover quietly and move the rest.
        if (ops_.recover(pcm, static_cast<int>(moved), 1) < 0) {
            // An error that snd_pcm_recover does not handle comes back negative, and Run then goes
            // to Reopen.
            return false;
        }
    }
    return true;
}
