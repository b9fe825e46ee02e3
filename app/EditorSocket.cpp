/*
 * Moves frames both ways over one socket with two threads, which share the stop flag and the queue
 * under one mutex. Outgoing frames wait in the queue for the writer; incoming ones go from the
 * reader's buffer straight to the callback. Stop joins both threads, so neither callback may call
 * it.
 */
#include "app/EditorSocket.h"

#include "plugin/EditorWire.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

EditorSocket::EditorSocket(int fd) : fd_(fd) {}

void EditorSocket::Start(Received received, std::function<void()> ended) {
    received_ = std::move(received);
    ended_ = std::move(ended);
    reader_ = std::thread([this] { Read(); });
    writer_ = std::thread([this] { Write(); });
}

EditorSocket::~EditorSocket() {
    Stop();
    close(fd_);
}

// A second call finds nothing to join, so the destructor can follow an explicit Stop.
void EditorSocket::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    shutdown(fd_, SHUT_RDWR); // wakes the reader and a writer waiting for room
    if (reader_.joinable())
        reader_.join();
    if (writer_.joinable())
        writer_.join();
}

void EditorSocket::Send(std::string frame) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        queue_.push_back(std::move(frame));
    }
    queued_.notify_one();
}

void EditorSocket::Read() {
    // Atoms in a frame are read in place: the buffer is aligned for them.
    std::vector<uint64_t> buffer(kMaxEditorFrame / 8);
    for (;;) {
        const ssize_t got = recv(fd_, buffer.data(), kMaxEditorFrame, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // The next recv overwrites this buffer, so the callback must copy what it wants to keep.
        received_(buffer.data(), size_t(got));
    }
    bool stopping = false;
    {
        std::lock_guard lock(mutex_);
        stopping = stopping_;
    }
    if (!stopping && ended_)
        ended_();
}

void EditorSocket::Write() {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Tested before the queue, so frames still waiting at a stop are dropped.
        if (stopping_)
            return;
        std::string frame = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked while sending, or a full socket would hold up every caller of Send.
        lock.unlock();
        ssize_t sent = -1;
        do
            sent = send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        lock.lock();
    }
}
