#include "sync/MidiClockOut.h"

#include "engine/EngineConstants.h"
#include "kit/media/JackStream.h"

#include <algorithm>
#include <cmath>
#include <string>

MidiClockOut::MidiClockOut(MidiService& service, const JackOutputStream* stream) : stream_(stream) {
    const char* names[2] = {"midi1", "midi2"};
    for (int i = 0; i < 2; ++i)
        if (service.OpenDevice(names[i], &devices_[i]) != B_OK)
            devices_[i].reset();
}

std::string MidiClockOut::PortsText(uint8_t ports) {
    std::string text;
    if (ports & kMidi1)
        text = "midi1";
    if (ports & kMidi2)
        text += text.empty() ? "midi2" : ",midi2";
    return text;
}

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
    const uint32_t frameTime = stream_ != nullptr && stream_->Resampling()
                                   ? LineAt(at)
                                   : blockTime_ + uint32_t(at - frame_);
    for (int i = 0; i < 2; ++i) {
        if (!(ports & (1 << i)) || !devices_[i])
            continue;
        if (stream_ != nullptr)
            devices_[i]->WriteAt(event, frameTime);
        else
            devices_[i]->Write(event);
    }
}

// A server at another rate than the engine's gets the engine's frames scaled.
uint32_t MidiClockOut::LineAt(uint64_t frame) const {
    return anchorTime_ +
           uint32_t(std::llround(double(int64_t(frame - anchorFrame_)) * serverFramesPerFrame_));
}

void MidiClockOut::BlockRendered(const PlayerBlock& block) {
    if (stream_ != nullptr) {
        // Blocks of one hook call follow each other in its buffer; a new call starts where
        // the stream says.
        const uint32_t hook = stream_->HookFrameTime();
        if (!haveHook_ || hook != lastHook_) {
            lastHook_ = hook;
            blockInHook_ = 0;
            haveHook_ = true;
            const uint32_t rate = stream_->Client()->SampleRate();
            serverFramesPerFrame_ = rate > 0 ? double(rate) / kSampleRate : 1.0;
        } else {
            ++blockInHook_;
        }
        if (!stream_->Resampling()) {
            blockTime_ = hook + blockInHook_ * kBlockFrames;
        } else {
            // The resampler hands its output over in bursts of varying length, so a hook's
            // buffer starts only near where its refill began. The engine's frames map onto
            // the server's on a steady line from one anchor instead, drawn again only when a
            // hook lands far off it (an xrun, a dropout).
            const int32_t off = int32_t(hook - LineAt(frame_));
            const int32_t tolerance =
                int32_t(std::max<uint32_t>(4096, 4 * stream_->Client()->BufferSize()));
            if (!anchored_ || (blockInHook_ == 0 && (off > tolerance || off < -tolerance))) {
                anchorTime_ = hook;
                anchorFrame_ = frame_;
                anchored_ = true;
            }
            blockTime_ = LineAt(frame_);
        }
    }
    const uint8_t ports = ports_.load(std::memory_order_relaxed);
    const uint64_t now = frame_;
    if (!block.running) {
        if (running_ && started_)
            Emit(ports, 0xFC, 0, 0, now); // after every clock sent, which lie before `now`
        running_ = false;
        started_ = false;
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
            const uint64_t at =
                stepBase_ +
                (uint64_t(stepLength_) * nextClock_ * 2 + kClocksPerStep) / (2 * kClocksPerStep);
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
}
