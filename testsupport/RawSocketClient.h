// A raw client of an instance's socket, for tests that play a broken or hostile local peer:
// it writes whatever bytes it is given and watches whether the other side hangs up. The
// frame helpers build the kit's wire form (kit/app/TeamLink.h) by hand, so a test can send
// well-formed, damaged and partial frames alike.
#pragma once

#include "kit/app/Message.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class RawSocketClient {
public:
    explicit RawSocketClient(const std::string& path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawSocketClient() { close(fd_); }
    RawSocketClient(const RawSocketClient&) = delete;
    RawSocketClient& operator=(const RawSocketClient&) = delete;

    bool Connected() const { return connected_; }
    int Fd() const { return fd_; }

    // False once the other side has closed the connection.
    bool Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }

    // True when the other side closes the connection within `limit`; what it sends before
    // is read and dropped.
    bool ClosedWithin(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < end) {
            pollfd fds = {fd_, POLLIN, 0};
            if (poll(&fds, 1, 50) <= 0)
                continue;
            if (recv(fd_, buffer, sizeof buffer, 0) <= 0)
                return true;
        }
        return false;
    }

    // Little-endian u32, as the wire form writes numbers.
    static std::string U32(uint32_t value) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[size_t(i)] = char(value >> (8 * i));
        return bytes;
    }
    // A frame: u32 length of what follows, the kind byte, the payload.
    static std::string Frame(uint8_t kind, const std::string& payload) {
        return U32(uint32_t(1 + payload.size())) + char(kind) + payload;
    }
    // A message frame for a looper (0: the application's) and its handler (-1: the looper
    // itself); a serial other than 0 asks for an answer.
    static std::string MessageFrame(const BMessage& message, uint32_t serial,
                                    int32_t looperToken = 0, int32_t handlerToken = -1) {
        std::string flat;
        message.Flatten(&flat);
        return Frame(1,
                     U32(uint32_t(looperToken)) + U32(uint32_t(handlerToken)) + U32(serial) + flat);
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};
