/*
 * Turns the player's block reports into timed MIDI clock messages. BlockRendered keeps a running
 * frame count, works out which clocks of the current step fall into the block and hands them to
 * Emit. Emit either writes them at once with a JACK frame time or queues them for the sender
 * thread, which Send runs. The semaphore wakes that thread, and two counters let WaitSent see when
 * it has caught up.
 */
#include "sync/MidiClockOut.h"

#include "engine/EngineConstants.h"
#include "kit/media/JackStream.h"

#include <algorithm>
#include <cmath>
#include <string>

MidiClockOut::MidiClockOut(MidiService& service, const JackOutputStream* stream) {
    // The sender thread may start before the devices are opened below, because it touches them
    // only after `ready_` is released, and a rendered block is the first to do that.
    if (stream != nullptr)
        blockClock_ = std::make_unique<JackBlockClock>(*stream);
    else
        sender_ = std::thread([this] { Send(); });
    const char* names[2] = {"midi1", "midi2"};
    for (int i = 0; i < 2; ++i)
        if (service.OpenDevice(names[i], &devices_[i]) != B_OK)
            devices_[i].reset();
}

MidiClockOut::~MidiClockOut() {
    if (sender_.joinable()) {
        // The flag must be set before the release, so that the woken thread sees it and returns.
        // Events still queued at that point are not written.
        stopping_.store(true, std::memory_order_release);
        ready_.release();
        sender_.join();
    }
}

void MidiClockOut::WaitSent() const {
    // The sender can count an event before the audio thread has counted it as queued, so `sent_`
    // may briefly be ahead; hence `<` and not `!=`.
    while (sent_.load(std::memory_order_acquire) < queued_.load(std::memory_order_acquire))
        std::this_thread::yield();
}

std::string MidiClockOut::PortsText(uint8_t ports) {
    std::string text;
    if (ports & kMidi1)
        text = "midi1";
    if (ports & kMidi2)
        text += text.empty() ? "midi2" : ",midi2";
    return text;
}

// Empty text gives 0 and repeated names count once. "midi1," is accepted, ",midi1" is not. On
// false `*ports` keeps its value.
bool MidiClockOut::ParsePorts(const std::string& text, uint8_t* ports) {
    uint8_t parsed = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string name = text.substr(start, end - start);
        if (name == "midi1")
            parsed |= kMidi1;
        else if (name == "midi2")
            parsed |= kMidi2;
        else
            return false;
        start = end + 1;
    }
    *ports = parsed;
    return true;
}

void MidiClockOut::Emit(uint8_t ports, uint8_t status, uint8_t data1, uint8_t data2, uint64_t at) {
    MidiEvent event;
    event.status = status;
    event.data1 = data1;
    event.data2 = data2;
    // The unsigned difference is read as signed, so a time before this block would become a
    // negative offset, not a huge one.
    const uint32_t frameTime =
        blockClock_ ? blockClock_->FrameTime(double(int64_t(at - frame_))) : 0;
    for (int i = 0; i < 2; ++i) {
        if (!(ports & (1 << i)) || !devices_[i])
            continue;
        if (blockClock_) {
            devices_[i]->WriteAt(event, frameTime);
        } else if (pending_[i].Push(event)) {
            // Only an event the queue took is counted; otherwise WaitSent would wait for one that
            // never leaves.
            queued_.fetch_add(1, std::memory_order_release);
            wake_ = true;
        }
    }
}

// Services without a frame clock may lock when written to: their events leave from here.
void MidiClockOut::Send() {
    for (;;) {
        ready_.acquire();
        if (stopping_.load(std::memory_order_acquire))
            return;
        MidiEvent event;
        for (int i = 0; i < 2; ++i)
            while (pending_[i].Pop(&event)) {
                devices_[i]->Write(event);
                sent_.fetch_add(1, std::memory_order_release);
            }
    }
}

void MidiClockOut::BlockRendered(const PlayerBlock& block) {
    if (blockClock_)
        blockClock_->Advance();
    const uint8_t ports = ports_.load(std::memory_order_relaxed);
    const uint64_t now = frame_;
    if (!block.running) {
        if (running_ && started_)
            Emit(ports, 0xFC, 0, 0, now); // after every clock sent, which lie before `now`
        running_ = false;
        started_ = false;
        // With no clocks left, a new run stays silent until a block reports the start of a step.
        nextClock_ = kClocksPerStep;
    } else {
        running_ = true;
        if (block.stepStarted) {
            // Clocks of the step before that were not sent yet belonged to a step cut short
            // (a resync): they are dropped.
            stepBase_ = now + kLatency - block.stepLate;
            stepLength_ = block.stepLength;
            nextClock_ = 0;
        }
        while (nextClock_ < kClocksPerStep) {
            // Integer rounding, halves up: for a length of 5513, clock 3 lies at 2756.5, and (5513
            // × 3 × 2 + 6) / 12 gives 2757.
            const uint64_t at =
                stepBase_ +
                (uint64_t(stepLength_) * nextClock_ * 2 + kClocksPerStep) / (2 * kClocksPerStep);
            // Later clocks wait for their own block; `nextClock_` remembers where to go on.
            if (at >= now + kBlockFrames)
                break;
            if (!started_) {
                Emit(ports, 0xF2, 0, 0, at); // Song Position Pointer: the beginning
                Emit(ports, 0xFA, 0, 0, at);
                started_ = true;
            }
            Emit(ports, 0xF8, 0, 0, at);
            ++nextClock_;
        }
    }
    frame_ += kBlockFrames;
    // One release serves all events of the block, since Send empties both queues each time it
    // wakes.
    if (wake_) {
        wake_ = false;
        ready_.release();
    }
}
