// An Ableton Link session as the source a 303 plays on: the session's tempo, its beat with a
// quantum of one 4/4 bar (the 303 starts on the session's bar) and, with start/stop sync, its
// playing state. A tempo the user sets on a following 303 is proposed to the session; a
// loaded one is not, so joining a session or loading keeps the session's tempo.
//
// One per process. Link is enabled while a 303 of the process plays on it or the master's
// option asks for it; disabled, it sends nothing on the network.
//
// Where a block is heard on the host's clock: under JACK the server says when the block's
// frame plays; otherwise a filter fitted to the blocks' render times stands in.
//
// Threads: Read, RequestPlaying and ProposeTempo on the audio thread (Link's audio-thread
// session state only: no lock, no allocation); the rest on any other thread.
#pragma once

#include "engine/SyncTimeline.h"

#include <atomic>
#include <cstddef>
#include <memory>

class JackOutputStream;

class LinkSession : public SyncTimeline {
public:
    static constexpr double kQuantum = 4.0; // beats: a bar of 4/4

    // `stream`: the JACK output that runs the engine, or null for other back ends.
    explicit LinkSession(const JackOutputStream* stream);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // A 303 of this process plays on the session (or stops doing so).
    void SetUsed(bool used);
    // The master's option: on the session even when no 303 uses it.
    void SetWanted(bool wanted);
    bool Enabled() const;
    // Link's start/stop sync (on by default): the session's playing starts and stops the 303
    // and the 303's own Start and Stop start and stop the session.
    void SetStartStopSync(bool on);
    bool StartStopSync() const { return startStopSync_.load(std::memory_order_relaxed); }
    size_t Peers() const;
    // Called on a Link thread when the number of peers changes; set before enabling.
    void SetPeersCallback(void (*callback)(void* user, size_t peers), void* user);

    void Read(double ownTempo, TimelineBlock* block) override;
    void RequestPlaying(bool playing) override;
    void ProposeTempo(double tempo) override;

private:
    struct Impl;
    void UpdateEnabled();

    std::unique_ptr<Impl> impl_;
    std::atomic<bool> used_{false};
    std::atomic<bool> wanted_{false};
    std::atomic<bool> startStopSync_{true};
};
