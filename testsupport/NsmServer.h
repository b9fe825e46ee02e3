// A small NSM session manager for tests: an OSC server on a UDP port, reached over loopback, that
// writes down every message a client sends and sends the server's messages (announce reply, open,
// save, show and hide) back from the same port, as a real session manager does.
//
// Threads: liblo's server thread records; the test's thread waits and sends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class NsmServer {
public:
    struct Argument {
        char type = 's';
        std::string text;
        int32_t integer = 0;
    };
    struct Message {
        std::string path;
        std::vector<Argument> arguments;
        std::string Types() const;
        // Argument `i` as text ("" when it is no string).
        std::string Text(size_t i) const;
        int32_t Integer(size_t i) const;
    };

    NsmServer();
    ~NsmServer();
    NsmServer(const NsmServer&) = delete;
    NsmServer& operator=(const NsmServer&) = delete;

    bool Ok() const { return thread_ != nullptr; }
    // What a client finds in NSM_URL.
    std::string Url() const;

    // The first message with `path` not yet taken, waited for up to `limit`; it and every
    // message before it are taken.
    std::optional<Message> Next(const std::string& path,
                                std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Every message received and not yet taken, in order, without taking them.
    std::vector<Message> Pending() const;
    // Whether a message with `path` is pending now.
    bool Has(const std::string& path) const;

    // Messages to the client that announced itself (strings and int32 only).
    bool Send(const std::string& path, const std::vector<Argument>& arguments = {});
    // The announce reply: "/reply" "/nsm/server/announce" "hello" "Test Manager" ":server:".
    bool AcceptAnnounce();
    bool Open(const std::string& folder, const std::string& name, const std::string& id);
    // Talks to this client from now on instead of the one that announced itself.
    void SetClient(const std::string& url);
    // Raw bytes to the client's port, as a broken or hostile peer would send them.
    bool SendRaw(const void* data, size_t size);

    // Kit-internal for liblo's callback.
    void Record(Message message, const char* sourceUrl);

private:
    void* thread_ = nullptr; // lo_server_thread
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Message> messages_;
    std::string client_; // the announcing client's URL
};
