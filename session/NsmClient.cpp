/*
 * Carries the NSM protocol over liblo. Incoming messages reach Receive() on the server thread, are
 * converted to OscMessage and go through Received() to the protocol's Handle(); whatever the
 * protocol sends comes back through Send(). The liblo handles live in lo_, which sending_ guards:
 * it is filled by Start() before the thread runs and emptied by Stop(), after which Send() drops
 * messages and Url() is empty.
 */
#include "session/NsmClient.h"

#include <lo/lo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// liblo's arguments as the protocol's.
OscMessage Convert(const char* path, const char* types, lo_arg** argv, int argc) {
    OscMessage message;
    message.path = path != nullptr ? path : "";
    // Both the count and the type string bound the loop, so argv is not read past the shorter of
    // the two.
    for (int i = 0; i < argc && types != nullptr && types[i] != '\0'; ++i) {
        OscArgument argument;
        argument.type = types[i];
        switch (types[i]) {
        case LO_STRING:
        case LO_SYMBOL:
            // Symbols are stored as strings, so they pass the protocol's checks for 's'.
            argument.type = 's';
            argument.text = reinterpret_cast<const char*>(argv[i]);
            break;
        // OSC aligns arguments to 4 bytes, liblo's union wants 8: copied, not read through it.
        case LO_INT32:
            std::memcpy(&argument.integer, argv[i], sizeof(int32_t));
            break;
        case LO_FLOAT:
            std::memcpy(&argument.real, argv[i], sizeof(float));
            break;
        default:
            break; // kept by its letter: no NSM message has it
        }
        message.arguments.push_back(std::move(argument));
    }
    return message;
}

void ReportError(int number, const char* text, const char* where) {
    std::fprintf(stderr, "session: OSC error %d: %s%s%s\n", number, text != nullptr ? text : "",
                 where != nullptr ? " in " : "", where != nullptr ? where : "");
}

int Receive(const char* path, const char* types, lo_arg** argv, int argc, lo_message message,
            void* user) {
    auto* client = static_cast<NsmClient*>(user);
    lo_address source = lo_message_get_source(message);
    const char* sourcePort = source != nullptr ? lo_address_get_port(source) : nullptr;
    // The null test comes first because a std::string must not be compared with a null pointer.
    client->Received(Convert(path, types, argv, argc),
                     sourcePort != nullptr && client->ServerPort() == sourcePort);
    // Zero tells liblo that the message is handled and needs no further method.
    return 0;
}

} // namespace

struct NsmClient::Liblo {
    lo_address server = nullptr;
    lo_server_thread thread = nullptr;

    // Either handle may still be null when Start() gives up early. The thread is stopped before
    // its server is freed, so no handler runs on freed memory.
    ~Liblo() {
        if (thread != nullptr) {
            lo_server_thread_stop(thread);
            lo_server_thread_free(thread);
        }
        if (server != nullptr)
            lo_address_free(server);
    }
};

NsmClient::NsmClient(std::string url, NsmHost& host)
    : url_(std::move(url)), protocol_(host, [this](const OscMessage& m) { Send(m); }) {}

// Stopping here is needed because sending_ and ignored_ are declared after lo_ and would otherwise
// be destroyed first, while a handler could still use them.
NsmClient::~NsmClient() {
    Stop();
}

bool NsmClient::Start(const std::string& executable, std::string* error) {
    auto lo = std::make_unique<Liblo>();
    lo->server = lo_address_new_from_url(url_.c_str());
    if (lo->server == nullptr || lo_address_get_port(lo->server) == nullptr) {
        *error = "NSM_URL is no OSC address: " + url_;
        return false;
    }
    // A null port lets liblo choose a free one; the transport is the one the URL names.
    lo->thread =
        lo_server_thread_new_with_proto(nullptr, lo_address_get_protocol(lo->server), ReportError);
    if (lo->thread == nullptr) {
        *error = "cannot open an OSC port";
        return false;
    }
    serverPort_ = lo_address_get_port(lo->server);
    // Null path and null types match every message, so unknown ones also reach Received() and are
    // counted there.
    lo_server_thread_add_method(lo->thread, nullptr, nullptr, Receive, this);
    {
        // lo_ is in place before the thread starts, because the first handler may already answer
        // through Send().
        std::lock_guard lock(sending_);
        lo_ = std::move(lo);
    }
    if (lo_server_thread_start(lo_->thread) != 0) {
        *error = "cannot start the OSC thread";
        std::lock_guard lock(sending_);
        lo_.reset();
        return false;
    }
    // Announced last, when the thread is already listening for the server's reply.
    protocol_.Announce(executable, int32_t(getpid()));
    return true;
}

// The handles are moved out under the lock but destroyed outside it. Destroying them waits for the
// server thread, and a handler there may itself be waiting for sending_ in Send(); holding the
// lock would block both.
void NsmClient::Stop() {
    std::unique_ptr<Liblo> lo;
    {
        std::lock_guard lock(sending_);
        lo = std::move(lo_);
    }
    lo.reset(); // stops the thread: no handler runs after this
}

std::string NsmClient::Url() const {
    std::lock_guard lock(const_cast<std::mutex&>(sending_));
    if (!lo_)
        return {};
    char* url = lo_server_thread_get_url(lo_->thread);
    std::string text = url != nullptr ? url : "";
    // liblo hands over a malloc'ed string that the caller frees; freeing null does nothing.
    std::free(url);
    return text;
}

void NsmClient::Received(const OscMessage& message, bool fromServer) {
    if (!fromServer || !protocol_.Handle(message)) {
        // Relaxed order is enough: the count orders no other data.
        ignored_.fetch_add(1, std::memory_order_relaxed);
        std::fprintf(stderr, "session: ignored OSC message %s\n", message.path.c_str());
    }
}

// Runs with the protocol's mutex held for some answers, so it must not call back into the
// protocol.
void NsmClient::Send(const OscMessage& message) {
    std::lock_guard lock(sending_);
    if (!lo_)
        return;
    lo_message out = lo_message_new();
    for (const OscArgument& argument : message.arguments) {
        if (argument.type == 's')
            lo_message_add_string(out, argument.text.c_str());
        else if (argument.type == 'i')
            lo_message_add_int32(out, argument.integer);
        else if (argument.type == 'f')
            lo_message_add_float(out, argument.real);
    }
    // Sent from the client's own server socket, so the source address the session manager sees is
    // the one this client listens on.
    if (lo_send_message_from(lo_->server, lo_server_thread_get_server(lo_->thread),
                             message.path.c_str(), out) < 0)
        std::fprintf(stderr, "session: cannot send %s\n", message.path.c_str());
    lo_message_free(out);
}

bool NsmClient::Decode(const void* data, size_t size, OscMessage* message) {
    if (data == nullptr || size == 0)
        return false;
    // liblo reads from a buffer it may write to: a copy keeps the caller's intact.
    std::vector<char> copy(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    int result = 0;
    lo_message decoded = lo_message_deserialise(copy.data(), copy.size(), &result);
    if (decoded == nullptr)
        return false;
    // The path points into the copied buffer and the arguments belong to the decoded message, so
    // Convert() has to copy them before either goes away.
    const char* path = lo_get_path(copy.data(), ssize_t(copy.size()));
    if (path == nullptr) {
        lo_message_free(decoded);
        return false;
    }
    *message = Convert(path, lo_message_get_types(decoded), lo_message_get_argv(decoded),
                       lo_message_get_argc(decoded));
    lo_message_free(decoded);
    return true;
}
