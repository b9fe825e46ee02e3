/*
 * Moves stereo audio between the JACK process callback and a hook that works on 16-bit blocks at
 * kStreamSampleRate. Enter runs Prepare, PrepareConversion and Start in that order: the open
 * client gives the rate, the rate sizes the buffers, and then the handler is published. Output is
 * pulled: Process drains the FIFO, and Refill calls the hook whenever it runs dry. Input is
 * pushed: Process cuts the period into chunks and Deliver hands on whole blocks. Both convert the
 * rate in between when the server's differs. The hook leaves by returning false, while Exit raises
 * stopRequested_ for the process thread to see.
 */
#include "kit/media/JackStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kChannels = 2;
constexpr size_t kBlockFrames = 64;
// Hook rounds one period may take before the output pads with silence: a resampler that has
// just released a burst needs up to about fifteen blocks to release the next.
constexpr int kMaxRefillsPerPeriod = 64;

// Maps -32768 to -1.0 and 32767 to just under 1.0.
float ToFloat(int16_t sample) {
    return static_cast<float>(sample) * (1.0f / 32768.0f);
}

// Uses the same factor as ToFloat, so a converted sample comes back unchanged. Full scale does not
// fit: 1.0 becomes 32768 and is clamped to 32767, while -1.0 gives exactly -32768. The clamp must
// come before the cast, because casting an out-of-range float to int16_t is undefined.
int16_t ToSample(float value) {
    const float scaled = std::nearbyint(value * 32768.0f);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

} // namespace

// JackStreamBase

JackStreamBase::JackStreamBase(std::shared_ptr<JackClient> client, std::string clientName,
                               std::string serverName, bool connectToSystem, bool output)
    : client_(std::move(client)), clientName_(std::move(clientName)),
      serverName_(std::move(serverName)), connectToSystem_(connectToSystem), output_(output) {
    if (client_ == nullptr) {
        client_ = std::make_shared<JackClient>();
        // Prepare may close and reopen a client only when this is set. On a client passed in by
        // the caller, a lost server makes it return B_IO_ERROR instead.
        ownsClient_ = true;
    }
    description_ = "jack " + (client_->IsOpen() ? client_->Name() : clientName_);
}

JackStreamBase::~JackStreamBase() {
    // A shared client can outlive this stream, and its list holds a raw pointer to it.
    if (rejoinAdded_) {
        client_->RemoveRejoinHandler(&JackStreamBase::OnRejoin, this);
    }
}

status_t JackStreamBase::Prepare() {
    // When the hook returns false, the process thread clears running_ but leaves the handler in
    // place. Handler added and still running therefore means the stream is busy; handler added but
    // not running means a finished stream that may be entered again.
    if (handlerAdded_) {
        if (running_.load(std::memory_order_acquire)) {
            return B_ERROR;
        }
        Stop(); // the hook left earlier; take the idle handler out before starting afresh
    }
    if (client_->IsOpen() && client_->ServerGone()) {
        if (!ownsClient_) {
            return B_IO_ERROR;
        }
        client_->Close(); // the ports went with the old server
        left_ = nullptr;
        right_ = nullptr;
        // Start connects ports while this is false, so the newly registered ports get their
        // connections. Entering again on the same ports leaves the wiring as it is.
        connected_ = false;
    }
    if (!client_->IsOpen()) {
        if (clientName_.empty()) {
            return B_BAD_VALUE;
        }
        const status_t status = client_->Open(clientName_, serverName_);
        if (status != B_OK) {
            return status;
        }
    }
    description_ = "jack " + client_->Name();
    // Ports survive Exit and are reused by the next Enter. If one registration fails, a later
    // Enter retries just the missing one.
    if (left_ == nullptr) {
        left_ = client_->RegisterAudioPort(output_ ? "out_L" : "in_L", output_);
    }
    if (right_ == nullptr) {
        right_ = client_->RegisterAudioPort(output_ ? "out_R" : "in_R", output_);
    }
    if (left_ == nullptr || right_ == nullptr) {
        return B_ERROR;
    }
    if (!rejoinAdded_) {
        client_->AddRejoinHandler(&JackStreamBase::OnRejoin, this);
        rejoinAdded_ = true;
    }
    // PrepareConversion branches on this flag, so it has to be settled before that runs.
    resampling_ = client_->SampleRate() != static_cast<uint32_t>(kStreamSampleRate);
    return B_OK;
}

void JackStreamBase::OnRejoin(void* user) {
    auto* self = static_cast<JackStreamBase*>(user);
    // The ports are found again under the names Prepare registered them with. The rate comparison
    // must precede Readapt, which rebuilds the conversion from it.
    self->left_ = self->client_->OwnPort(self->output_ ? "out_L" : "in_L");
    self->right_ = self->client_->OwnPort(self->output_ ? "out_R" : "in_R");
    self->resampling_ = self->client_->SampleRate() != static_cast<uint32_t>(kStreamSampleRate);
    self->Readapt();
}

status_t JackStreamBase::Start() {
    // All three are reset before the handler is published, since the callback may run as soon as
    // it is. A stop request left over from an earlier Exit would end the new run at once.
    stopRequested_.store(false, std::memory_order_relaxed);
    dropouts_.store(0, std::memory_order_relaxed);
    running_.store(true, std::memory_order_release);
    // Publishing the handler also publishes everything Enter prepared before it.
    status_t status = client_->AddProcessHandler(&JackStreamBase::OnProcess, this);
    if (status != B_OK) {
        running_.store(false, std::memory_order_release);
        return status;
    }
    handlerAdded_ = true;
    status = client_->Activate();
    if (status != B_OK) {
        // Takes the handler out again and clears running_, so a failed Enter leaves nothing behind
        // on the process thread.
        Stop();
        return status;
    }
    // This follows Activate because JACK connects ports of active clients only. It is one attempt:
    // connected_ is set whether or not a connection was made.
    if (connectToSystem_ && !connected_) {
        ConnectToSystem();
        connected_ = true;
    }
    return B_OK;
}

void JackStreamBase::Stop() {
    stopRequested_.store(true, std::memory_order_release);
    // Removing the handler waits for the process thread to finish with it, so doing that from the
    // thread itself would wait on its own caller. There the raised flag is enough, and
    // handlerAdded_ stays true for a later Stop to act on.
    if (!handlerAdded_ || client_->OnProcessThread()) {
        return;
    }
    client_->RemoveProcessHandler(&JackStreamBase::OnProcess, this);
    handlerAdded_ = false;
    running_.store(false, std::memory_order_release);
}

void JackStreamBase::Release() {
    if (client_->IsOpen()) { // after a lost server this only forgets them
        if (left_ != nullptr) {
            client_->UnregisterPort(left_);
        }
        if (right_ != nullptr) {
            client_->UnregisterPort(right_);
        }
    }
    left_ = nullptr;
    right_ = nullptr;
}

void JackStreamBase::OnProcess(void* user, jack_nframes_t frames) {
    static_cast<JackStreamBase*>(user)->Process(frames);
}

void JackStreamBase::ConnectToSystem() {
    // Output ports go to the system's playback ports, input ports come from its capture ports.
    const unsigned long flags = JackPortIsPhysical | (output_ ? JackPortIsInput : JackPortIsOutput);
    const std::vector<std::string> system = client_->Ports(JACK_DEFAULT_AUDIO_TYPE, flags);
    if (system.empty()) {
        std::fprintf(stderr, "%s: no system %s ports to connect to\n", description_.c_str(),
                     output_ ? "playback" : "capture");
        return;
    }
    // Connections are made by full port name, which includes the client's name.
    const std::string own[2] = {jack_port_name(left_), jack_port_name(right_)};
    for (size_t i = 0; i < 2; ++i) {
        // A mono system gets both channels.
        const std::string& other = system[std::min(i, system.size() - 1)];
        // The source comes first, so the stream's own port leads for output and the system's port
        // leads for input.
        const status_t status =
            output_ ? client_->Connect(own[i], other) : client_->Connect(other, own[i]);
        // A failure is only logged: the other channel is still tried and the stream runs on.
        if (status != B_OK) {
            std::fprintf(stderr, "%s: cannot connect %s and %s\n", description_.c_str(),
                         own[i].c_str(), other.c_str());
        }
    }
}

// JackOutputStream

JackOutputStream::JackOutputStream(std::shared_ptr<JackClient> client, std::string clientName,
                                   std::string serverName, bool connectToSystem)
    : JackStreamBase(std::move(client), std::move(clientName), std::move(serverName),
                     connectToSystem, true) {}

JackOutputStream::JackOutputStream(std::string clientName, std::string serverName,
                                   bool connectToSystem)
    : JackOutputStream(nullptr, std::move(clientName), std::move(serverName), connectToSystem) {}

JackOutputStream::~JackOutputStream() {
    // Both calls belong here and not in the base destructor: the callback uses this class's
    // Process and buffers, which are gone by the time the base is destroyed. Stop comes first so
    // that no callback is using the ports when they are unregistered.
    Stop();
    Release();
}

status_t JackOutputStream::Enter(StreamHook hook, void* user) {
    if (hook == nullptr) {
        return B_BAD_VALUE;
    }
    status_t status = Prepare();
    if (status != B_OK) {
        return status;
    }
    status = PrepareConversion();
    if (status != B_OK) {
        return status;
    }
    // Set after Prepare, which refuses a running stream, so a rejected Enter leaves the current
    // hook untouched.
    hook_ = hook;
    user_ = user;
    hookLeft_ = false;
    hookCalls_.store(0, std::memory_order_relaxed);
    return Start();
}

status_t JackOutputStream::PrepareConversion() {
    serverRate_ = Client()->SampleRate();
    // 16 blocks of 64 frames make 1024 frames, or 2048 interleaved samples. Refill clamps its
    // request to the same limit, so it never outgrows these buffers.
    const size_t maxHookFrames = kMaxHookBlocks * kBlockFrames;
    hookBuffer_.assign(maxHookFrames * kChannels, 0);
    engineFrames_.assign(maxHookFrames * kChannels, 0.0f);
    size_t burst = maxHookFrames;
    if (resampling_) {
        const status_t status = resampler_.Init(kStreamSampleRate, serverRate_, maxHookFrames);
        if (status != B_OK) {
            return status;
        }
        resampler_.Prime();
        burst = resampler_.MaxOutputFrames();
        resampled_.assign(burst * kChannels, 0.0f);
    }
    // Refills happen only when the FIFO is empty, so one burst is all it ever holds.
    fifo_.Reset(burst);
    timing_ = HookTiming{};
    // At a 48000 Hz server this is 48000 / 44100, about 1.088 server frames per engine frame.
    timing_.ratio = serverRate_ / kStreamSampleRate;
    return B_OK;
}

void JackOutputStream::Readapt() {
    // The hook goes on where it was; only the conversion to the new server starts afresh.
    if (PrepareConversion() != B_OK) {
        std::fprintf(stderr, "%s: cannot convert to %u Hz\n", description_.c_str(),
                     unsigned(Client()->SampleRate()));
    }
}

void JackOutputStream::Exit() {
    Stop();
}

void JackOutputStream::Process(jack_nframes_t frames) {
    auto* left = static_cast<float*>(jack_port_get_buffer(left_, frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(right_, frames));
    const jack_nframes_t cycleStart = jack_last_frame_time(Client()->Handle());
    size_t done = 0;
    int refills = 0;
    // Each pass either refills an empty FIFO or pops from it. With 100-frame periods and no
    // resampling, the first refill fetches 128 frames and leaves 28. The next period plays those
    // 28, then refills at offset 28 for the remaining 72. A refill may also yield nothing while
    // the resampler holds its input back, in which case the loop asks again.
    while (done < frames) {
        if (fifo_.Frames() == 0) {
            // The FIFO is empty: the refill's output starts right here in this period, and
            // the resampler's lag puts the hook's first frame after what it still owes.
            timing_.frameTime = cycleStart + jack_nframes_t(done);
            timing_.lead = resampling_ ? resampler_.Lag() : 0.0;
            // The limit is tested first, so the hook is not called once 64 refills have been spent
            // on this period.
            if (refills++ == kMaxRefillsPerPeriod || !Refill(frames - done)) {
                break;
            }
            continue;
        }
        done += fifo_.Pop(left + done, right + done, frames - done);
    }
    if (done < frames) {
        std::fill(left + done, left + frames, 0.0f);
        std::fill(right + done, right + frames, 0.0f);
        // Counts periods, not frames. Silence after the hook has left is intended and not counted.
        if (!hookLeft_) {
            dropouts_.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

bool JackOutputStream::Refill(size_t frames) {
    // Checked before the hook is called, so when the hook calls Exit and still returns true, that
    // last buffer is played and the next refill ends the run.
    if (!hookLeft_ && stopRequested_.load(std::memory_order_acquire)) {
        hookLeft_ = true; // Exit from inside the hook
        running_.store(false, std::memory_order_release);
    }
    if (hookLeft_) {
        return false;
    }
    // Engine frames that cover `frames` server frames, in whole blocks.
    const double engineFrames =
        resampling_ ? std::ceil(static_cast<double>(frames) * kStreamSampleRate / serverRate_)
                    : static_cast<double>(frames);
    // For 256 frames at 48000 Hz, 235.2 engine frames round up to 236, then to 4 blocks. A
    // 2048-frame period at 44100 Hz would need 32 blocks; it gets 16, and Process refills again
    // for the rest.
    const size_t blocks = std::clamp<size_t>(
        static_cast<size_t>(std::ceil(engineFrames / kBlockFrames)), 1, kMaxHookBlocks);
    const size_t count = blocks * kBlockFrames;
    // The hook starts from silence, not from the samples of its previous call.
    std::memset(hookBuffer_.data(), 0, count * kChannels * sizeof(int16_t));
    // fetch_add returns the old count, so the first call is number 1. This has to be set before
    // the hook runs, because the hook may read Timing.
    timing_.call = hookCalls_.fetch_add(1, std::memory_order_relaxed) + 1;
    // The size is in bytes: 4 blocks are 256 frames, or 1024 bytes.
    if (!hook_(user_, hookBuffer_.data(), count * kChannels * sizeof(int16_t))) {
        // What a leaving hook wrote is not played: it has stopped adding.
        hookLeft_ = true;
        running_.store(false, std::memory_order_release);
        return false;
    }
    for (size_t i = 0; i < count * kChannels; ++i) {
        engineFrames_[i] = ToFloat(hookBuffer_[i]);
    }
    if (resampling_) {
        const size_t produced = resampler_.Process(engineFrames_.data(), count, resampled_.data());
        fifo_.Push(resampled_.data(), produced);
    } else {
        fifo_.Push(engineFrames_.data(), count);
    }
    return true;
}

// JackInputStream

JackInputStream::JackInputStream(std::shared_ptr<JackClient> client, std::string clientName,
                                 std::string serverName, bool connectToSystem)
    : JackStreamBase(std::move(client), std::move(clientName), std::move(serverName),
                     connectToSystem, false) {}

JackInputStream::JackInputStream(std::string clientName, std::string serverName,
                                 bool connectToSystem)
    : JackInputStream(nullptr, std::move(clientName), std::move(serverName), connectToSystem) {}

JackInputStream::~JackInputStream() {
    // Same order as in the output stream: the callback must be out before the ports and this
    // class's buffers go.
    Stop();
    Release();
}

status_t JackInputStream::Enter(InputHook hook, void* user) {
    if (hook == nullptr) {
        return B_BAD_VALUE;
    }
    status_t status = Prepare();
    if (status != B_OK) {
        return status;
    }
    status = PrepareConversion();
    if (status != B_OK) {
        return status;
    }
    hook_ = hook;
    user_ = user;
    hookLeft_ = false;
    // Reset here and not in PrepareConversion, so the count carries on across a rejoin.
    framesDelivered_.store(0, std::memory_order_relaxed);
    return Start();
}

status_t JackInputStream::PrepareConversion() {
    serverFrames_.assign(kChunkFrames * kChannels, 0.0f);
    size_t converted = kChunkFrames;
    if (resampling_) {
        // The reverse of the output direction: from the server's rate to the engine's.
        const status_t status =
            resampler_.Init(Client()->SampleRate(), kStreamSampleRate, kChunkFrames);
        if (status != B_OK) {
            return status;
        }
        resampler_.Prime();
        converted = resampler_.MaxOutputFrames();
        resampled_.assign(converted * kChannels, 0.0f);
    }
    // Room for a whole conversion plus the unfinished block before it.
    pending_.assign((converted + kBlockFrames) * kChannels, 0);
    // Samples of an unfinished block from before are dropped.
    pendingFrames_ = 0;
    return B_OK;
}

void JackInputStream::Readapt() {
    if (PrepareConversion() != B_OK) {
        std::fprintf(stderr, "%s: cannot convert from %u Hz\n", description_.c_str(),
                     unsigned(Client()->SampleRate()));
    }
}

void JackInputStream::Exit() {
    Stop();
}

void JackInputStream::Process(jack_nframes_t frames) {
    if (hookLeft_ || stopRequested_.load(std::memory_order_acquire)) {
        return;
    }
    const auto* left = static_cast<const float*>(jack_port_get_buffer(left_, frames));
    const auto* right = static_cast<const float*>(jack_port_get_buffer(right_, frames));
    // A 2500-frame period is taken as 1024, 1024 and 452 frames. The second condition ends the
    // period early when the hook leaves during Deliver.
    for (size_t start = 0; start < frames && !hookLeft_; start += kChunkFrames) {
        const size_t count = std::min<size_t>(kChunkFrames, frames - start);
        for (size_t i = 0; i < count; ++i) {
            serverFrames_[i * 2] = left[start + i];
            serverFrames_[i * 2 + 1] = right[start + i];
        }
        if (resampling_) {
            const size_t produced =
                resampler_.Process(serverFrames_.data(), count, resampled_.data());
            Deliver(resampled_.data(), produced);
        } else {
            Deliver(serverFrames_.data(), count);
        }
    }
}

// With 40 frames pending and 100 arriving, 140 are held: the hook gets 128 and 12 wait for the
// next call. Fewer than 64 frames are left over each time, so the spare block in pending_ always
// leaves room for a whole conversion.
void JackInputStream::Deliver(const float* frames, size_t count) {
    const size_t capacity = pending_.size() / kChannels;
    while (count > 0 && !hookLeft_) {
        const size_t take = std::min(count, capacity - pendingFrames_);
        int16_t* out = pending_.data() + pendingFrames_ * kChannels;
        for (size_t i = 0; i < take * kChannels; ++i) {
            out[i] = ToSample(frames[i]);
        }
        pendingFrames_ += take;
        frames += take * kChannels;
        count -= take;
        // Integer division rounds down to a multiple of 64; 0 means that no block is complete yet.
        const size_t whole = pendingFrames_ / kBlockFrames * kBlockFrames;
        if (whole == 0) {
            continue;
        }
        // Unlike the output hook, this one is given a count of frames, not bytes.
        if (!hook_(user_, pending_.data(), whole)) {
            hookLeft_ = true;
            running_.store(false, std::memory_order_release);
            return;
        }
        // Counted only once the hook has accepted the blocks; those it leaves on are not included.
        framesDelivered_.fetch_add(whole, std::memory_order_relaxed);
        pendingFrames_ -= whole;
        // The remainder moves to the front, where the next samples are appended and the next block
        // starts.
        std::memmove(pending_.data(), pending_.data() + whole * kChannels,
                     pendingFrames_ * kChannels * sizeof(int16_t));
    }
}
