/*
 * Adapts an input hook to the shared period thread: Enter stores the hook and starts the thread,
 * which calls DeliverPeriod with each captured period.
 */
#include "kit/media/AlsaCaptureStream.h"

namespace {

constexpr int kInputThreadPriority = 65; // just below the output's

size_t WholeBlocks(size_t frames) {
    const size_t block = AudioInputStream::kBlockFrames;
    // Rounds up to the block: with 64 frames, 100 becomes 128, 128 stays, and 0 becomes one block.
    return frames == 0 ? block : (frames + block - 1) / block * block;
}

} // namespace

AlsaCaptureStream::AlsaCaptureStream(std::string device, size_t periodFrames)
    : description_("alsa " + device),
      thread_(std::move(device), AlsaPeriodThread::Direction::kCapture, WholeBlocks(periodFrames),
              kPeriodsInDevice, kInputThreadPriority) {}

AlsaCaptureStream::~AlsaCaptureStream() {
    Exit();
}

status_t AlsaCaptureStream::Enter(InputHook hook, void* user) {
    if (hook == nullptr) {
        return B_BAD_VALUE;
    }
    // Checked before hook_ and user_ are overwritten, because a running thread reads them without
    // a lock.
    if (thread_.Running()) {
        return B_ERROR;
    }
    hook_ = hook;
    user_ = user;
    return thread_.Start(&AlsaCaptureStream::DeliverPeriod, this);
}

void AlsaCaptureStream::Exit() {
    thread_.Stop();
}

bool AlsaCaptureStream::DeliverPeriod(void* self, int16_t* frames, size_t frameCount) {
    auto* stream = static_cast<AlsaCaptureStream*>(self);
    return stream->hook_(stream->user_, frames, frameCount);
}
