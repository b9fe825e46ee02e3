// The JACK streams of one instance: `JackOutputStream` (ports out_L and out_R) and
// `JackInputStream` (ports in_L and in_R), both on the instance's client "brume62-N", which
// they share with the MIDI ports when given the same JackClient.
//
// The engine runs at 44100 Hz in 64-frame blocks whatever the server does: a server period
// that is not a multiple of 64 frames is bridged by a small FIFO, and a server at another
// rate gets resampled sound (soxr), so pitch and tempo stay exact. Everything the process
// callback touches is allocated in Enter; the callback never locks, allocates or blocks
// (beyond what the hook itself does).
//
// Threads: Enter, Exit and the destructor run on a control thread; the hook runs on the JACK
// process thread. The counters are atomics readable from any thread.
#pragma once

#include "kit/media/AudioInputStream.h"
#include "kit/media/AudioStream.h"
#include "kit/media/JackClient.h"
#include "kit/media/Resampler.h"
#include "kit/media/StereoFifo.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the two JACK streams have in common: the client, a pair of ports, the process
// handler and its hand-over between Enter and Exit.
class JackStreamBase {
public:
    // The client the stream runs on (open once Enter succeeded); share it with MIDI.
    const std::shared_ptr<JackClient>& Client() const { return client_; }
    // True from Enter until the hook leaves, Exit, or the server goes away. Any thread.
    bool Running() const {
        return running_.load(std::memory_order_acquire) && !client_->ServerGone();
    }
    // Xruns the server reported for the client since it opened. Any thread.
    uint32_t Xruns() const { return client_ ? client_->Xruns() : 0; }
    // True when the server runs at another rate than 44100 Hz and the stream converts.
    bool Resampling() const { return resampling_; }
    // Periods in which the stream had to pad with silence (output) or drop input because the
    // hook could not keep up or had left. Any thread.
    uint32_t Dropouts() const { return dropouts_.load(std::memory_order_relaxed); }

protected:
    // `client` may be null or not yet open: the stream then opens `clientName` on
    // `serverName` (empty: the default server) at Enter.
    JackStreamBase(std::shared_ptr<JackClient> client, std::string clientName,
                   std::string serverName, bool connectToSystem, bool output);
    ~JackStreamBase();
    JackStreamBase(const JackStreamBase&) = delete;
    JackStreamBase& operator=(const JackStreamBase&) = delete;

    // Opens the client if needed and registers the ports. B_NAME_NOT_FOUND when no server
    // answers, B_ERROR while the stream runs or when the server refuses the ports.
    status_t Prepare();
    // Publishes the handler, activates the client and connects the ports to the system's.
    status_t Start();
    // Exit: takes the handler out and returns when the process thread no longer runs it.
    // On the process thread itself (the hook calling Exit) it only stops the hook.
    void Stop();
    // Unregisters the ports; derived destructors call Stop first.
    void Release();

    // Process thread, once per cycle while the handler is published.
    virtual void Process(jack_nframes_t frames) = 0;
    // The client has rejoined a server (the ports are new, the rate may be another): the
    // stream adapts its conversion. Rejoining thread, while no process callback runs.
    virtual void Readapt() = 0;

    jack_port_t* left_ = nullptr;
    jack_port_t* right_ = nullptr;
    bool resampling_ = false;                // control thread before Start, read by process
    std::atomic<bool> stopRequested_{false}; // written by Exit, read by the process thread
    std::atomic<bool> running_{false};       // written by Enter, Exit and the process thread
    std::atomic<uint32_t> dropouts_{0};      // written by the process thread
    std::string description_;

private:
    static void OnProcess(void* user, jack_nframes_t frames);
    static void OnRejoin(void* user);
    void ConnectToSystem();

    std::shared_ptr<JackClient> client_;
    const std::string clientName_;
    const std::string serverName_;
    const bool connectToSystem_;
    const bool output_;
    bool ownsClient_ = false;   // opened by this stream, so it may reopen it
    bool handlerAdded_ = false; // control thread
    bool connected_ = false;    // control thread: the ports were connected once
    bool rejoinAdded_ = false;  // control thread: OnRejoin is on the client's list
};

class JackOutputStream : public AudioOutputStream, public JackStreamBase {
public:
    // At most this many 64-frame blocks per hook call (1024 frames).
    static constexpr size_t kMaxHookBlocks = 16;

    // On a shared client (opened by the caller, or opened by the stream at Enter when it is
    // not yet), or on a client of its own named `clientName`.
    explicit JackOutputStream(std::shared_ptr<JackClient> client, std::string clientName = {},
                              std::string serverName = {}, bool connectToSystem = true);
    explicit JackOutputStream(std::string clientName, std::string serverName = {},
                              bool connectToSystem = true);
    ~JackOutputStream() override;

    // B_BAD_VALUE without a hook, B_ERROR while the hook is in the stream, the client's
    // error when no server answers (nothing is left running then).
    status_t Enter(StreamHook hook, void* user) override;
    void Exit() override;
    const char* Description() const override { return description_.c_str(); }

    // Hook calls since Enter. Any thread.
    uint64_t HookCalls() const { return hookCalls_.load(std::memory_order_relaxed); }
    // Where a hook call's buffer is heard: its first engine frame plays at the server's frame
    // time `frameTime` + `lead` (server frames, fractional when resampling), and each engine
    // frame after it `ratio` server frames later. `call` counts the hook calls. Clients of
    // the same server (MIDI on this client, the transport) can place events against it.
    struct HookTiming {
        jack_nframes_t frameTime = 0;
        double lead = 0.0;
        double ratio = 1.0; // server frames per engine frame
        uint64_t call = 0;
    };
    // Process thread, during a hook call.
    const HookTiming& Timing() const { return timing_; }

private:
    void Process(jack_nframes_t frames) override;
    void Readapt() override;
    // Sizes the buffers and the resampler for the client's rate. Not while the handler runs.
    status_t PrepareConversion();
    // Asks the hook for enough blocks to cover `frames` server frames and queues the result.
    // False when the hook has left.
    bool Refill(size_t frames);

    // Set by Enter before the handler is published; the process thread only reads them.
    StreamHook hook_ = nullptr;
    void* user_ = nullptr;
    double serverRate_ = kStreamSampleRate; // Hz

    // Process thread only after Enter.
    Resampler resampler_;
    std::vector<int16_t> hookBuffer_; // kMaxHookBlocks × 64 frames, interleaved
    std::vector<float> engineFrames_; // the same as float
    std::vector<float> resampled_;    // the resampler's output
    StereoFifo fifo_;                 // server-rate frames waiting for the next period
    bool hookLeft_ = false;
    HookTiming timing_;
    std::atomic<uint64_t> hookCalls_{0}; // written by the process thread
};

class JackInputStream : public AudioInputStream, public JackStreamBase {
public:
    // The most server frames converted in one go; longer periods are taken in pieces.
    static constexpr size_t kChunkFrames = 1024;

    explicit JackInputStream(std::shared_ptr<JackClient> client, std::string clientName = {},
                             std::string serverName = {}, bool connectToSystem = true);
    explicit JackInputStream(std::string clientName, std::string serverName = {},
                             bool connectToSystem = true);
    ~JackInputStream() override;

    status_t Enter(InputHook hook, void* user) override;
    void Exit() override;
    const char* Description() const override { return description_.c_str(); }

    // Frames handed to the hook since Enter (at 44100 Hz). Any thread.
    uint64_t FramesDelivered() const { return framesDelivered_.load(std::memory_order_relaxed); }

private:
    void Process(jack_nframes_t frames) override;
    void Readapt() override;
    // Sizes the buffers and the resampler for the client's rate. Not while the handler runs.
    status_t PrepareConversion();
    // Converts `frames` interleaved float frames at 44100 Hz to 16-bit and hands whole
    // 64-frame blocks to the hook; the rest waits for the next call.
    void Deliver(const float* frames, size_t count);

    // Set by Enter before the handler is published; the process thread only reads them.
    InputHook hook_ = nullptr;
    void* user_ = nullptr;

    // Process thread only after Enter.
    Resampler resampler_;
    std::vector<float> serverFrames_; // kChunkFrames interleaved
    std::vector<float> resampled_;
    std::vector<int16_t> pending_; // 16-bit frames not yet handed over, interleaved
    size_t pendingFrames_ = 0;
    bool hookLeft_ = false;
    std::atomic<uint64_t> framesDelivered_{0}; // written by the process thread
};
