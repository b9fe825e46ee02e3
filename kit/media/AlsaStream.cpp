/*
 * Adapts an output hook to the shared period thread: Enter stores the hook and starts the thread,
 * which calls FillPeriod for each period to be played.
 */
#include "kit/media/AlsaStream.h"

namespace {

constexpr int kAudioThreadPriority = 70;

} // namespace

// A period of 0 becomes 1024 frames; other sizes are used unrounded.
AlsaOutputStream::AlsaOutputStream(std::string device, size_t periodFrames, const AlsaPcmOps& ops)
    : description_("alsa " + device),
      thread_(std::move(device), AlsaPeriodThread::Direction::kPlayback,
              periodFrames > 0 ? periodFrames : kDefaultPeriodFrames, kPeriodsInDevice,
              kAudioThreadPriority, ops) {}

AlsaOutputStream::~AlsaOutputStream() {
    Exit();
}

status_t AlsaOutputStream::Enter(StreamHook hook, void* user) {
    if (hook == nullptr) {
        return B_BAD_VALUE;
    }
    // Refusing here keeps the hook of a running thread unchanged.
    if (thread_.Running()) {
        return B_ERROR;
    }
    hook_ = hook;
    user_ = user;
    return thread_.Start(&AlsaOutputStream::FillPeriod, this);
}

void AlsaOutputStream::Exit() {
    thread_.Stop();
}

bool AlsaOutputStream::FillPeriod(void* self, int16_t* frames, size_t frameCount) {
    auto* stream = static_cast<AlsaOutputStream*>(self);
    // The hook takes bytes, not frames: 1024 frames of two 16-bit samples are 4096.
    return stream->hook_(stream->user_, frames, frameCount * kStreamChannels * sizeof(int16_t));
}
