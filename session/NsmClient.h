// The NSM protocol over OSC (liblo): a UDP server of the client's own, on a thread of its own,
// that takes the session manager's messages, and the announcement and answers sent from it to
// the server's address (NSM_URL). Messages from any other sender are ignored.
//
// Threads: liblo's server thread runs the protocol's Handle(); sends come from any thread,
// one at a time.
#pragma once

#include "session/NsmProtocol.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

class NsmClient {
public:
    // `url`: the server's address as NSM_URL gives it ("osc.udp://host:port/").
    NsmClient(std::string url, NsmHost& host);
    ~NsmClient(); // Stop()
    NsmClient(const NsmClient&) = delete;
    NsmClient& operator=(const NsmClient&) = delete;

    // Opens the client's server and announces `executable`; false with `error` set when the
    // URL is no OSC address or no server can be opened.
    bool Start(const std::string& executable, std::string* error);
    void Stop();

    NsmProtocol& Protocol() { return protocol_; }
    // The client's own address, "osc.udp://host:port/"; empty before Start().
    std::string Url() const;
    // Messages that arrived and were ignored (malformed, unexpected, from elsewhere).
    uint64_t Ignored() const { return ignored_.load(std::memory_order_relaxed); }

    // One raw OSC packet as a message; false when it is no well-formed OSC message. For the
    // fuzz target and the tests.
    static bool Decode(const void* data, size_t size, OscMessage* message);

    // The transport's: a message arrived, from the server or from elsewhere.
    void Received(const OscMessage& message, bool fromServer);
    // The server's port, which its messages come from.
    const std::string& ServerPort() const { return serverPort_; }

private:
    struct Liblo;
    void Send(const OscMessage& message);

    std::string url_;
    std::string serverPort_; // set once before the server thread starts
    NsmProtocol protocol_;
    std::unique_ptr<Liblo> lo_;
    std::mutex sending_;
    std::atomic<uint64_t> ignored_{0};
};
