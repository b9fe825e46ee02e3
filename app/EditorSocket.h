// The editor process's end of its socket to the plugin's UI (SOCK_SEQPACKET, one frame a
// message): a reader thread hands each frame on as it comes, a writer thread sends what is
// queued, so that neither the hub nor the windows ever wait for the host. When the socket
// closes (the UI is gone, or the host with it) `ended` runs once.
//
// Threads: `received` and `ended` run on the reader thread; Send may be called from any.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class EditorSocket {
public:
    using Received = std::function<void(const void* frame, size_t size)>;

    explicit EditorSocket(int fd);
    // Stop(), and closes the socket.
    ~EditorSocket();
    EditorSocket(const EditorSocket&) = delete;
    EditorSocket& operator=(const EditorSocket&) = delete;

    // Starts the threads; frames queued before go first.
    void Start(Received received, std::function<void()> ended);
    // Queues a frame; dropped once stopped.
    void Send(std::string frame);
    // Ends both threads: nothing is received or sent any more. `ended` does not run.
    void Stop();

private:
    void Read();
    void Write();

    const int fd_;
    Received received_;
    std::function<void()> ended_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::string> queue_; // guarded by mutex_
    bool stopping_ = false;         // guarded by mutex_
    std::thread reader_;
    std::thread writer_;
};
