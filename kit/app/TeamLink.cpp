#include "kit/app/TeamLink.h"

#include "kit/app/LooperPort.h"
#include "kit/app/PeerCredentials.h"
#include "kit/app/ReplyChannel.h"
#include "kit/kernel/RuntimeDir.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr uint8_t kMessageFrame = 1;
constexpr uint8_t kReplyFrame = 2;
constexpr size_t kMaxFrameLength = 1 + 12 + kMaxFlattenedMessageSize;
// A frame that has begun must be complete within this time.
constexpr std::chrono::milliseconds kFrameCompletionTime{3000};
// Answers to a peer that does not read them wait at most this long for room in the socket.
constexpr int kReplySendTimeoutMs = 500;
// Connections a listener serves at once; beyond it, the oldest connection that has not yet
// delivered a single message makes room, or the new one is refused.
constexpr size_t kMaxConnections = 64;
// A looper's queue holding this many messages is flooded: a peer that is sending fast (more
// than a quarter of that within one second) loses its connection there, so no sender can
// make a queue grow without bound, while peers that send at a normal pace go on.
constexpr int32_t kMaxQueuedFromPeer = 10000;
constexpr int32_t kFloodingRate = kMaxQueuedFromPeer / 4; // messages per second

void PutU32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = char(v >> (8 * i));
}

uint32_t GetU32(const char* p) {
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

// The process's message counts by code.
class TrafficCounter {
public:
    static TrafficCounter& Process() {
        static auto* counter = new TrafficCounter; // senders may count while the process exits
        return *counter;
    }
    void Sent(uint32_t what) {
        std::lock_guard lock(mutex_);
        ++counts_[what].sent;
    }
    void Received(uint32_t what) {
        std::lock_guard lock(mutex_);
        ++counts_[what].received;
    }
    std::vector<TeamTraffic> Counts() {
        std::lock_guard lock(mutex_);
        std::vector<TeamTraffic> counts;
        for (const auto& [what, count] : counts_)
            counts.push_back({what, count.sent, count.received});
        std::sort(counts.begin(), counts.end(),
                  [](const TeamTraffic& a, const TeamTraffic& b) { return a.what < b.what; });
        return counts;
    }

private:
    struct Count {
        uint64_t sent = 0;
        uint64_t received = 0;
    };
    std::mutex mutex_;
    std::unordered_map<uint32_t, Count> counts_;
};

// One connected socket. Any thread may write whole frames; one thread reads.
class SocketStream {
public:
    explicit SocketStream(int fd) : fd_(fd) {}
    ~SocketStream() { close(fd_); }
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    status_t WriteFrame(uint8_t kind, const uint32_t* words, size_t wordCount,
                        const BMessage& message) {
        ssize_t flatSize = message.FlattenedSize();
        if (size_t(flatSize) > kMaxFlattenedMessageSize)
            return B_BAD_VALUE;
        size_t head = 4 + 1 + 4 * wordCount;
        // Frames are built per thread in a buffer that keeps its capacity.
        thread_local std::string frame;
        frame.resize(head + size_t(flatSize));
        PutU32(frame.data(), uint32_t(frame.size() - 4));
        frame[4] = char(kind);
        for (size_t i = 0; i < wordCount; ++i)
            PutU32(frame.data() + 5 + 4 * i, words[i]);
        if (status_t status = message.Flatten(frame.data() + head, flatSize); status != B_OK)
            return status;
        std::lock_guard lock(writeMutex_);
        size_t sent = 0;
        while (sent < frame.size()) {
            ssize_t n = send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // Half a frame, or a peer that stopped reading (the send timeout of an
                // accepted connection): the stream is of no more use.
                Shutdown();
                return B_BAD_PORT_ID;
            }
            sent += size_t(n);
        }
        return B_OK;
    }

    // The next frame (kind byte first) or false at the end of the stream, on a malformed
    // length, or when a frame that has begun does not arrive whole within
    // kFrameCompletionTime: a peer that sends half a frame and then nothing loses the
    // connection instead of holding a reader forever. Between frames the stream may stay
    // idle as long as it likes. The bytes stay valid until the next call. Reader thread only.
    bool ReadFrame(const char** frame, size_t* length) {
        if (end_ == start_)
            start_ = end_ = 0;
        if (end_ == start_ && !Receive(nullptr))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + kFrameCompletionTime;
        if (!Fill(4, deadline))
            return false;
        size_t frameLength = GetU32(buffer_.data() + start_);
        if (frameLength < 1 || frameLength > kMaxFrameLength)
            return false;
        if (!Fill(4 + frameLength, deadline))
            return false;
        *frame = buffer_.data() + start_ + 4;
        *length = frameLength;
        start_ += 4 + frameLength;
        return true;
    }

    void Shutdown() { shutdown(fd_, SHUT_RDWR); }
    int Fd() const { return fd_; }

private:
    using Deadline = std::chrono::steady_clock::time_point;

    // Makes `count` unread bytes available in the buffer by `deadline`.
    bool Fill(size_t count, Deadline deadline) {
        if (end_ - start_ >= count)
            return true;
        if (start_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        while (end_ < count)
            if (!Receive(&deadline))
                return false;
        return true;
    }

    // Receives what the socket has, waiting for it until `deadline` (null: for ever). The
    // buffer grows with what arrives, not with what a length prefix announces.
    bool Receive(const Deadline* deadline) {
        if (buffer_.size() - end_ < kReceiveChunk)
            buffer_.resize(std::max(buffer_.size() * 2, end_ + kReceiveChunk));
        while (true) {
            int timeout = -1;
            if (deadline != nullptr) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    *deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    return false;
                timeout = int(left.count());
            }
            pollfd fds = {fd_, POLLIN, 0};
            int ready = poll(&fds, 1, timeout);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return false;
            if (ready == 0)
                continue; // the deadline decides at the top
            ssize_t n = recv(fd_, buffer_.data() + end_, buffer_.size() - end_, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return false;
            end_ += size_t(n);
            return true;
        }
    }

    static constexpr size_t kReceiveChunk = 64 * 1024;

    const int fd_;
    std::mutex writeMutex_;
    std::vector<char> buffer_; // reader thread only
    size_t start_ = 0;
    size_t end_ = 0;
};

namespace {

// Answers a message that arrived from another team on the connection it came by.
class RemoteReply : public ReplyChannel {
public:
    RemoteReply(std::shared_ptr<SocketStream> stream, uint32_t serial)
        : stream_(std::move(stream)), serial_(serial) {}

protected:
    status_t Deliver(const BMessage& reply) override {
        return stream_->WriteFrame(kReplyFrame, &serial_, 1, reply);
    }

private:
    std::shared_ptr<SocketStream> stream_;
    uint32_t serial_;
};

// A sender waiting for its answer from another team.
struct PendingReply {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    status_t status = B_OK;
    BMessage reply;
};

// This process's connection to one team: sends messages, reads the answers. The reader
// thread holds the connection alive and ends with the stream (peer gone, or broken here).
class TeamConnection : public std::enable_shared_from_this<TeamConnection> {
public:
    explicit TeamConnection(std::shared_ptr<SocketStream> stream) : stream_(std::move(stream)) {}

    void StartReader() {
        std::thread([self = shared_from_this()] { self->ReadReplies(); }).detach();
    }

    bool Broken() {
        std::lock_guard lock(mutex_);
        return broken_;
    }

    status_t Send(int32_t looperToken, int32_t handlerToken, const BMessage& message,
                  BMessage* reply) {
        std::shared_ptr<PendingReply> pending;
        uint32_t serial = 0;
        if (reply != nullptr) {
            pending = std::make_shared<PendingReply>();
            std::lock_guard lock(mutex_);
            if (broken_)
                return B_BAD_PORT_ID;
            serial = nextSerial_++;
            if (nextSerial_ == 0)
                nextSerial_ = 1;
            pending_[serial] = pending;
        }
        uint32_t words[3] = {uint32_t(looperToken), uint32_t(handlerToken), serial};
        status_t status = stream_->WriteFrame(kMessageFrame, words, 3, message);
        if (status == B_OK)
            TrafficCounter::Process().Sent(message.what);
        if (status != B_OK) {
            if (status == B_BAD_PORT_ID)
                MarkBroken();
            std::lock_guard lock(mutex_);
            pending_.erase(serial);
            return status;
        }
        if (!pending)
            return B_OK;
        std::unique_lock lock(pending->mutex);
        pending->done.wait(lock, [&] { return pending->finished; });
        if (pending->status == B_OK) {
            *reply = std::move(pending->reply);
            reply->SetIsReply(true);
        }
        return pending->status;
    }

private:
    void ReadReplies() {
        const char* frame;
        size_t length;
        while (stream_->ReadFrame(&frame, &length)) {
            if (frame[0] != char(kReplyFrame) || length < 5)
                break;
            std::shared_ptr<PendingReply> pending;
            {
                std::lock_guard lock(mutex_);
                auto it = pending_.find(GetU32(frame + 1));
                if (it == pending_.end())
                    break; // an answer nobody asked for: the peer is confused
                pending = std::move(it->second);
                pending_.erase(it);
            }
            BMessage reply;
            status_t status = reply.Unflatten(frame + 5, length - 5);
            std::lock_guard lock(pending->mutex);
            pending->reply = std::move(reply);
            pending->status = status == B_OK ? B_OK : B_BAD_REPLY;
            pending->finished = true;
            pending->done.notify_all();
        }
        MarkBroken();
    }

    // The peer is gone or misbehaved: nobody waits forever.
    void MarkBroken() {
        std::unordered_map<uint32_t, std::shared_ptr<PendingReply>> failed;
        {
            std::lock_guard lock(mutex_);
            broken_ = true;
            failed.swap(pending_);
        }
        stream_->Shutdown();
        for (auto& [serial, pending] : failed) {
            std::lock_guard lock(pending->mutex);
            pending->status = B_BAD_PORT_ID;
            pending->finished = true;
            pending->done.notify_all();
        }
    }

    std::shared_ptr<SocketStream> stream_;
    std::mutex mutex_; // guards pending_, nextSerial_, broken_
    std::unordered_map<uint32_t, std::shared_ptr<PendingReply>> pending_;
    uint32_t nextSerial_ = 1;
    bool broken_ = false;
};

// The process's connections to other teams, one per team.
class TeamConnections {
public:
    static TeamConnections& Process() {
        // Never destroyed: senders on other threads may still use it while the process
        // exits; the kernel closes the sockets.
        static auto* connections = new TeamConnections;
        return *connections;
    }

    std::shared_ptr<TeamConnection> Get(team_id team, status_t* status) {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(team);
        if (it != connections_.end() && !it->second->Broken()) {
            *status = B_OK;
            return it->second;
        }
        std::shared_ptr<SocketStream> stream = Connect(team, status);
        if (!stream)
            return nullptr;
        auto connection = std::make_shared<TeamConnection>(std::move(stream));
        connection->StartReader();
        connections_[team] = connection;
        return connection;
    }

private:
    static std::shared_ptr<SocketStream> Connect(team_id team, status_t* status) {
        *status = B_BAD_TEAM_ID;
        sockaddr_un address;
        if (!FillAddress(TeamSocketPath(team), &address))
            return nullptr;
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return nullptr;
        int result;
        do {
            result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        } while (result != 0 && errno == EINTR);
        if (result != 0 || !PeerIsSameUser(fd)) {
            close(fd);
            return nullptr;
        }
        *status = B_OK;
        return std::make_shared<SocketStream>(fd);
    }

    std::mutex mutex_;
    std::unordered_map<team_id, std::shared_ptr<TeamConnection>> connections_;
};

} // namespace

namespace {

std::atomic<team_id> gCurrentTeam{0};

void RefreshCurrentTeam() {
    gCurrentTeam.store(getpid(), std::memory_order_relaxed);
}

} // namespace

team_id CurrentTeam() {
    static const bool registered = [] {
        pthread_atfork(nullptr, nullptr, RefreshCurrentTeam);
        RefreshCurrentTeam();
        return true;
    }();
    (void)registered;
    return gCurrentTeam.load(std::memory_order_relaxed);
}

std::string TeamSocketPath(team_id team) {
    std::string directory = RuntimeDirectory();
    if (directory.empty() || team <= 0)
        return {};
    return directory + "/" + std::to_string(team) + ".sock";
}

status_t SendToTeam(team_id team, int32_t looperToken, int32_t handlerToken,
                    const BMessage& message, BMessage* reply) {
    status_t status;
    std::shared_ptr<TeamConnection> connection = TeamConnections::Process().Get(team, &status);
    if (!connection)
        return status;
    return connection->Send(looperToken, handlerToken, message, reply);
}

std::vector<TeamTraffic> TeamTrafficCounts() {
    return TrafficCounter::Process().Counts();
}

std::string TeamTrafficReport() {
    std::string report;
    for (const TeamTraffic& count : TeamTrafficCounts()) {
        char code[5];
        for (int i = 0; i < 4; ++i) {
            const char c = char(count.what >> (24 - 8 * i));
            code[i] = c >= 32 && c < 127 ? c : '?';
        }
        code[4] = '\0';
        char line[96];
        std::snprintf(line, sizeof line, "traffic '%s' sent %llu received %llu\n", code,
                      static_cast<unsigned long long>(count.sent),
                      static_cast<unsigned long long>(count.received));
        report += line;
    }
    return report;
}

TeamListener::~TeamListener() {
    Stop();
}

status_t TeamListener::Start() {
    if (listenFd_ >= 0)
        return B_ERROR;
    path_ = TeamSocketPath(CurrentTeam());
    sockaddr_un address;
    if (!FillAddress(path_, &address))
        return B_BAD_VALUE;
    unlink(path_.c_str()); // a leftover of an earlier process with our pid
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return B_ERROR;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path_.c_str(), 0600) != 0 || listen(listenFd_, 16) != 0 ||
        pipe2(wakeFds_, O_CLOEXEC) != 0) {
        close(listenFd_);
        listenFd_ = -1;
        unlink(path_.c_str());
        return B_ERROR;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return B_OK;
}

void TeamListener::Stop() {
    if (listenFd_ < 0)
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    char wake = 1;
    while (write(wakeFds_[1], &wake, 1) < 0 && errno == EINTR) {
    }
    acceptThread_.join();
    std::vector<Reader> readers;
    {
        std::lock_guard lock(mutex_);
        readers.swap(readers_);
    }
    for (Reader& reader : readers) {
        reader.stream->Shutdown();
        reader.thread.join();
    }
    close(listenFd_);
    close(wakeFds_[0]);
    close(wakeFds_[1]);
    listenFd_ = -1;
    unlink(path_.c_str());
}

void TeamListener::AcceptLoop() {
    while (true) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors or memory: the waiting connection stays in the backlog and
            // the socket stays readable, so pause instead of spinning (Stop still wakes us).
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                pollfd wake = {wakeFds_[0], POLLIN, 0};
                if (poll(&wake, 1, 100) > 0)
                    return;
            }
            continue;
        }
        if (!PeerIsSameUser(fd)) {
            close(fd);
            continue;
        }
        // Answers go to a peer that may not read them: a send gives up after a while and
        // the connection ends, instead of blocking the looper that answers.
        timeval timeout{kReplySendTimeoutMs / 1000, (kReplySendTimeoutMs % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        auto stream = std::make_shared<SocketStream>(fd);
        std::lock_guard lock(mutex_);
        if (stopping_)
            return; // the stream closes its socket
        if (!MakeRoom())
            continue; // the stream closes its socket
        auto state = std::make_shared<ReaderState>();
        readers_.push_back(Reader{
            stream, state, std::thread([this, stream, state] { ReadLoop(stream, *state); })});
    }
}

bool TeamListener::MakeRoom() {
    // Readers whose connection has ended are joined and forgotten.
    for (auto it = readers_.begin(); it != readers_.end();) {
        if (it->state->done.load(std::memory_order_acquire)) {
            it->thread.join();
            it = readers_.erase(it);
        } else {
            ++it;
        }
    }
    size_t live = 0;
    for (const Reader& reader : readers_)
        if (!reader.state->evicted)
            ++live;
    if (live < kMaxConnections)
        return true;
    // The oldest connection that never delivered a message (the list is in accept order).
    for (Reader& reader : readers_) {
        if (!reader.state->evicted && !reader.state->delivered.load(std::memory_order_acquire)) {
            reader.state->evicted = true;
            reader.stream->Shutdown();
            return true;
        }
    }
    return false;
}

size_t TeamListener::ConnectionCount() {
    std::lock_guard lock(mutex_);
    size_t live = 0;
    for (const Reader& reader : readers_)
        if (!reader.state->done.load(std::memory_order_acquire))
            ++live;
    return live;
}

void TeamListener::ReadLoop(std::shared_ptr<SocketStream> stream, ReaderState& state) {
    const char* frame;
    size_t length;
    auto windowStart = std::chrono::steady_clock::now();
    int32_t windowPosts = 0; // messages this connection posted since windowStart
    while (stream->ReadFrame(&frame, &length)) {
        if (frame[0] != char(kMessageFrame) || length < 13)
            break;
        int32_t looperToken = int32_t(GetU32(frame + 1));
        int32_t handlerToken = int32_t(GetU32(frame + 5));
        uint32_t serial = GetU32(frame + 9);
        auto* message = new BMessage();
        if (message->Unflatten(frame + 13, length - 13) != B_OK) {
            delete message;
            break; // a sender that writes garbage loses its connection
        }
        TrafficCounter::Process().Received(message->what);
        message->SetTargetToken(handlerToken);
        if (serial != 0)
            message->SetReplyChannel(std::make_shared<RemoteReply>(stream, serial));
        std::shared_ptr<LooperPort> port = LooperRegistry::Process().Find(looperToken);
        const auto now = std::chrono::steady_clock::now();
        if (now - windowStart > std::chrono::seconds(1)) {
            windowStart = now;
            windowPosts = 0;
        }
        ++windowPosts;
        if (port && windowPosts > kFloodingRate &&
            port->Queue().CountMessages() >= kMaxQueuedFromPeer) {
            delete message; // answers B_NO_REPLY to a waiting sender
            break;          // a sender that floods a looper loses its connection
        }
        if (port)
            port->Post(message); // a closed port deletes it, which answers B_NO_REPLY
        else
            delete message;
        state.delivered.store(true, std::memory_order_release);
    }
    stream->Shutdown();
    state.done.store(true, std::memory_order_release);
}
