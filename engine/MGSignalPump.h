// Connects one generator to an output stream: whenever the stream hands over a buffer, the
// pump asks the generator for as many 64-frame blocks as fit (a partial last block is left
// untouched). The pump enters the stream when built but stays silent until Start.
//
// Threads: Start, Stop and StopAndWait run on the application thread; the hook runs on the
// stream's thread. The two flags are atomics.
#pragma once

#include "engine/MGSignalGenerator.h"
#include "kit/media/AudioStream.h"

#include <atomic>
#include <cstdint>

class MGSignalPump {
public:
    MGSignalPump(MGSignalGenerator& generator, AudioOutputStream& stream);
    ~MGSignalPump();
    MGSignalPump(const MGSignalPump&) = delete;
    MGSignalPump& operator=(const MGSignalPump&) = delete;

    // The status of entering the stream; the pump stays silent when it failed.
    status_t InitCheck() const { return entered_; }
    void Start();
    // The next hook call adds nothing and leaves the stream.
    void Stop();
    // Stops and returns once the stream calls the hook no more.
    void StopAndWait();

    bool Exited() const { return exited_.load(std::memory_order_acquire); }
    // The stream hook, public for streams and tests that clock it by hand.
    static bool Hook(void* user, int16_t* buffer, size_t byteCount);

private:
    bool Fill(int16_t* buffer, size_t byteCount);

    MGSignalGenerator& generator_;
    AudioOutputStream& stream_;
    size_t blocks_ = 0;                 // stream thread: blocks in the buffer being filled
    std::atomic<bool> stopping_{false}; // written by the application thread
    std::atomic<bool> exited_{true};    // set when the hook has left; cleared by Start
    status_t entered_ = B_ERROR;
    bool left_ = false; // application thread: the stream has been told to let go
};
