// A second JACK client for tests, in the test's own process: it plays a signal computed frame
// by frame into two output ports.
#pragma once

#include "kit/media/JackClient.h"

#include <cstdint>
#include <string>

// Plays into "play_L" and "play_R": `signal(n, channel, rate)` gives frame n of a channel.
class JackPlayer {
public:
    using Signal = float (*)(uint64_t frame, int channel, double rate);

    JackPlayer(const std::string& server, Signal signal);
    // The process thread must stop before the player goes.
    ~JackPlayer() { client_.Close(); }
    JackPlayer(const JackPlayer&) = delete;
    JackPlayer& operator=(const JackPlayer&) = delete;

    bool Ok() const { return ok_; }
    // Connects the player to the input ports `left` and `right` (full names).
    bool Feed(const std::string& left, const std::string& right);

private:
    static void Process(void* user, jack_nframes_t frames);

    JackClient client_;
    jack_port_t* portL_ = nullptr;
    jack_port_t* portR_ = nullptr;
    Signal signal_;
    double rate_ = 44100.0;
    uint64_t frame_ = 0; // process thread
    bool ok_ = false;
};
