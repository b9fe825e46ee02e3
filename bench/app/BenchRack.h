// What the rack measurements share: a private jackd with the dummy driver, brume62 instances
// on it in a private runtime directory, messages to their applications and to the master's
// hub, and a recorder that keeps two audio inputs by absolute JACK frame, so an event's
// frame and the frame where the sound changes can be compared directly.
#pragma once

#include "app/TB303App.h"
#include "kit/app/Message.h"
#include "kit/app/Messenger.h"
#include "kit/app/Roster.h"
#include "testsupport/JackServer.h"
#include "testsupport/SpawnedProcess.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class Rack {
public:
    Rack(unsigned rate, unsigned period) : server_(rate, period) {
        dir_ =
            std::filesystem::temp_directory_path() / ("brume62-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
        // This process finds the instances through the same roster they register in.
        setenv("BRUME62_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    }
    ~Rack() {
        instances_.clear();
        server_.Kill();
        std::filesystem::remove_all(dir_);
    }

    bool Ready() const { return server_.Ready(); }
    const std::string& Server() const { return server_.Name(); }

    // Starts an instance and waits until it plays ("pummp started"); false after 30 s.
    // `environment` adds variables of its own ("NAME=VALUE").
    bool StartInstance(const std::string& binary, const std::string& data,
                       const std::vector<std::string>& environment = {}) {
        const std::string log = (dir_ / ("brume62-" + std::to_string(instances_.size()) + ".log"));
        std::vector<std::string> variables{"BRUME62_RUNTIME_DIR=" + (dir_ / "run").string(),
                                           "BRUME62_DATA_DIR=" + data,
                                           "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                           "XDG_STATE_HOME=" + (dir_ / "state").string(),
                                           "JACK_DEFAULT_SERVER=" + server_.Name(),
                                           "QT_QPA_PLATFORM=offscreen"};
        variables.insert(variables.end(), environment.begin(), environment.end());
        instances_.push_back(std::make_unique<SpawnedProcess>(
            std::vector<std::string>{binary, "--audio", "jack", "--no-connect"}, variables, log));
        return instances_.back()->WaitForLog("pummp started", std::chrono::seconds(30));
    }
    SpawnedProcess& Instance(size_t i) { return *instances_[i]; }
    size_t InstanceCount() const { return instances_.size(); }
    // The rack's private folder (instance logs are brume62-N.log there).
    const std::filesystem::path& Folder() const { return dir_; }
    // The master's application.
    BMessenger& Master() { return apps_.front(); }

    // Messengers to every instance's application (index order = roster order) and to the
    // master's hub (through the handshake reply to 'reqc').
    bool Connect() {
        BRoster roster;
        std::vector<team_id> teams;
        roster.GetAppList(kSignature, &teams);
        apps_.clear();
        for (team_id team : teams) {
            status_t result = B_OK;
            apps_.emplace_back(kSignature, team, &result);
            if (result != B_OK)
                return false;
        }
        if (apps_.empty())
            return false;
        BMessage reply;
        return apps_.front().SendMessage(FourCC("reqc"), &reply) == B_OK &&
               reply.FindMessenger("mess handler", &hub_) == B_OK;
    }
    BMessenger& Hub() { return hub_; }
    // Sends a copy of `message` to every instance; the number that took it.
    size_t SendToAll(const BMessage& message) {
        size_t sent = 0;
        for (BMessenger& app : apps_)
            sent += app.SendMessage(&message) == B_OK ? 1 : 0;
        return sent;
    }

    // Has 303 `which303` listen on MIDI `channel`, as its row's Rx selector would.
    void ReceiveOn(int32_t which303, int32_t channel) {
        BMessage receive(FourCC("mdrx"));
        receive.AddInt32("which303", which303);
        receive.AddInt32("mode", channel);
        receive.AddInt32("channel", channel);
        hub_.SendMessage(&receive);
    }

    // A parameter message as a knob sends it.
    static BMessage Knob(uint32_t code, float value) {
        BMessage message(code);
        message.AddFloat("control value", value);
        return message;
    }

private:
    JackServer server_;
    std::filesystem::path dir_;
    std::vector<std::unique_ptr<SpawnedProcess>> instances_;
    std::vector<BMessenger> apps_;
    BMessenger hub_;
};

// Two audio inputs kept by absolute JACK frame from the first cycle on, for `frames` frames.
// Frames of cycles the server skipped stay marked as missing.
class FrameRecorder {
public:
    FrameRecorder(JackClient* client, const std::string& prefix, size_t frames)
        : client_(client), left_(frames), right_(frames), present_(frames, 0) {
        portL_ = client->RegisterAudioPort(prefix + "_L", false);
        portR_ = client->RegisterAudioPort(prefix + "_R", false);
    }
    bool Ok() const { return portL_ != nullptr && portR_ != nullptr; }
    bool Listen(const std::string& left, const std::string& right) {
        return client_->Connect(left, jack_port_name(portL_)) == B_OK &&
               client_->Connect(right, jack_port_name(portR_)) == B_OK;
    }

    // The process thread, once per cycle.
    void Process(jack_nframes_t frames) {
        const uint64_t start = jack_last_frame_time(client_->Handle());
        if (!started_) {
            first_.store(start, std::memory_order_relaxed);
            started_ = true;
        }
        const uint64_t base = first_.load(std::memory_order_relaxed);
        const auto* l = static_cast<const float*>(jack_port_get_buffer(portL_, frames));
        const auto* r = static_cast<const float*>(jack_port_get_buffer(portR_, frames));
        for (jack_nframes_t i = 0; i < frames; ++i) {
            const uint64_t at = start + i - base;
            if (at >= left_.size())
                break;
            left_[at] = l[i];
            right_[at] = r[i];
            present_[at] = 1;
        }
        end_.store(start + frames, std::memory_order_release);
    }

    // Frames before End() are final (read after an acquire of End()).
    uint64_t End() const { return end_.load(std::memory_order_acquire); }
    uint64_t First() const { return first_.load(std::memory_order_relaxed); }
    bool Has(uint64_t frame) const {
        return frame >= First() && frame - First() < left_.size() && present_[frame - First()];
    }
    bool Silent(uint64_t frame) const {
        return left_[frame - First()] == 0.0f && right_[frame - First()] == 0.0f;
    }
    // True when every frame of [from, to) is present and silent.
    bool AllSilent(uint64_t from, uint64_t to) const {
        for (uint64_t f = from; f < to; ++f)
            if (!Has(f) || !Silent(f))
                return false;
        return true;
    }
    bool AllPresent(uint64_t from, uint64_t to) const {
        for (uint64_t f = from; f < to; ++f)
            if (!Has(f))
                return false;
        return true;
    }

private:
    JackClient* client_;
    jack_port_t* portL_ = nullptr;
    jack_port_t* portR_ = nullptr;
    std::vector<float> left_, right_;
    std::vector<uint8_t> present_;
    bool started_ = false;           // process thread
    std::atomic<uint64_t> first_{0}; // written once by the process thread
    std::atomic<uint64_t> end_{0};   // written by the process thread
};

// Summary of a set of measurements in frames.
inline void PrintFrames(const char* what, std::vector<double> values, double rate) {
    if (values.empty()) {
        std::printf("%s: no valid trials\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    const double median = values[values.size() / 2];
    std::printf("%s over %zu trials: min %.0f, median %.0f, max %.0f frames "
                "(%.2f / %.2f / %.2f ms)\n",
                what, values.size(), values.front(), median, values.back(),
                values.front() * 1000 / rate, median * 1000 / rate, values.back() * 1000 / rate);
}

inline std::string LoadAverage() {
    std::string text;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        char buffer[128] = {};
        if (std::fgets(buffer, sizeof buffer, f))
            text = buffer;
        std::fclose(f);
    }
    // The three averages only.
    size_t spaces = 0, i = 0;
    for (; i < text.size() && spaces < 3; ++i)
        spaces += text[i] == ' ' ? 1 : 0;
    return text.substr(0, i > 0 ? i - 1 : 0);
}

} // namespace bench
