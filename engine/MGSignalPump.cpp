#include "engine/MGSignalPump.h"

#include "engine/EngineConstants.h"

MGSignalPump::MGSignalPump(MGSignalGenerator& generator, AudioOutputStream& stream)
    : generator_(generator), stream_(stream) {
    entered_ = stream_.Enter(&MGSignalPump::Hook, this);
}

MGSignalPump::~MGSignalPump() {
    StopAndWait();
}

void MGSignalPump::Start() {
    stopping_.store(false, std::memory_order_release);
    exited_.store(false, std::memory_order_release);
}

void MGSignalPump::Stop() {
    stopping_.store(true, std::memory_order_release);
}

void MGSignalPump::StopAndWait() {
    stopping_.store(true, std::memory_order_release);
    if (!left_ && entered_ == B_OK) {
        // Exit waits for a running hook call to return; after it the hook is never called
        // again, whether or not the stream got round to calling it once more.
        stream_.ExitHook(&MGSignalPump::Hook, this);
        left_ = true;
    }
    exited_.store(true, std::memory_order_release);
}

bool MGSignalPump::Hook(void* user, int16_t* buffer, size_t byteCount) {
    return static_cast<MGSignalPump*>(user)->Fill(buffer, byteCount);
}

bool MGSignalPump::Fill(int16_t* buffer, size_t byteCount) {
    if (stopping_.load(std::memory_order_acquire)) {
        exited_.store(true, std::memory_order_release); // leaving the stream
        return false;
    }
    if (exited_.load(std::memory_order_acquire))
        return true; // in the stream but not started
    blocks_ = byteCount / kBlockBytes;
    for (size_t b = 0; b < blocks_; ++b)
        generator_.Generate(buffer + size_t(b) * kBlockBytes / sizeof(int16_t));
    return true;
}
