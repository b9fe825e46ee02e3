// Messages between processes (teams) over Unix-domain stream sockets. Every reachable
// process listens on "<runtime directory>/<pid>.sock". A sender keeps one connection per
// team, writes framed, flattened messages on it and reads the answers to the messages it
// waits on from the same connection; one connection per team keeps the order of what one
// thread sends to one target.
//
// A frame: u32 length of what follows, u8 kind, then
//   kind 1 (message): u32 looper token, u32 handler token, u32 serial (0: nobody waits),
//                     the flattened message;
//   kind 2 (reply):   u32 serial, the flattened reply.
// All little-endian. A malformed frame ends the connection.
#pragma once

#include "kit/app/Message.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SocketStream;

// This process's team id without a system call per use (refreshed in forked children).
team_id CurrentTeam();

// The socket file of a team in the current runtime directory; empty when there is none.
std::string TeamSocketPath(team_id team);

// Sends to a looper and handler of another team. With a reply message, waits for the
// answer (B_NO_REPLY when the receiver did not answer). B_BAD_TEAM_ID when the team cannot
// be reached, B_BAD_PORT_ID when the connection breaks, B_BAD_VALUE when the message is
// too large to flatten.
status_t SendToTeam(team_id team, int32_t looperToken, int32_t handlerToken,
                    const BMessage& message, BMessage* reply);

// Messages this process wrote to and read from other teams since it started, by code (a
// message counts as sent once written whole, as received once read whole). Over a rack,
// what all processes sent of a code and what they received must agree: the difference was
// lost on the way.
struct TeamTraffic {
    uint32_t what;
    uint64_t sent;
    uint64_t received;
};
std::vector<TeamTraffic> TeamTrafficCounts();
// "traffic 'tick' sent 12 received 0", one line per code, sorted by code.
std::string TeamTrafficReport();

// Accepts connections of the same user on this process's socket and posts what arrives to
// the addressed loopers, answering on the same connection. Each connection has a reader
// thread of its own, so one peer never holds up another. A peer that misbehaves loses its
// connection and nothing else: a malformed or oversized frame, half a frame and then
// silence, answers it does not read, a flood that piles up in a looper's queue. At most a
// fixed number of connections are served at once; connections that never delivered a
// message give way to new ones first.
class TeamListener {
public:
    TeamListener() = default;
    ~TeamListener();
    TeamListener(const TeamListener&) = delete;
    TeamListener& operator=(const TeamListener&) = delete;

    status_t Start();
    void Stop();
    const std::string& Path() const { return path_; }
    // Connections being served now (for tests and diagnostics).
    size_t ConnectionCount();

private:
    struct ReaderState {
        std::atomic<bool> done{false};      // the reader has finished
        std::atomic<bool> delivered{false}; // a whole message came on the connection
        bool evicted = false;               // shut down to make room; under mutex_
    };
    void AcceptLoop();
    // Under mutex_: joins finished readers and makes room for one more connection; false
    // when every connection is in use by a peer that has delivered messages.
    bool MakeRoom();
    void ReadLoop(std::shared_ptr<SocketStream> stream, ReaderState& state);

    std::string path_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1}; // a pipe that wakes the accept loop for Stop()
    std::thread acceptThread_;
    std::mutex mutex_; // guards readers_
    struct Reader {
        std::shared_ptr<SocketStream> stream;
        std::shared_ptr<ReaderState> state;
        std::thread thread;
    };
    std::vector<Reader> readers_;
    bool stopping_ = false; // under mutex_
};
