/*
 * Plays the server side of an NSM session over OSC and UDP, so that a client can be driven and its
 * messages inspected. The liblo thread hands each incoming message to Receive, which copies it and
 * passes it to Record; callers then take messages with Next or look at them with Pending and Has.
 * The sender of an announce becomes the target of Send and SendRaw, which fail until there is one
 * or SetClient has named one. mutex_ guards both the message queue and that address.
 */
#include "testsupport/NsmServer.h"

#include <lo/lo.h>

#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

namespace {

lo_server_thread Thread(void* thread) {
    return static_cast<lo_server_thread>(thread);
}

// The path and arguments belong to liblo and last only for this call, hence the copy. Types other
// than strings, symbols and 32-bit integers keep their type letter but not their value.
int Receive(const char* path, const char* types, lo_arg** argv, int argc, lo_message message,
            void* user) {
    NsmServer::Message recorded;
    recorded.path = path;
    for (int i = 0; i < argc; ++i) {
        NsmServer::Argument argument;
        argument.type = types[i];
        if (types[i] == LO_STRING || types[i] == LO_SYMBOL) {
            // Symbols are recorded as strings, so Text reads both.
            argument.type = 's';
            argument.text = reinterpret_cast<const char*>(argv[i]);
        } else if (types[i] == LO_INT32) {
            // OSC aligns arguments to 4 bytes, liblo's union wants 8: copied.
            std::memcpy(&argument.integer, argv[i], sizeof(int32_t));
        }
        recorded.arguments.push_back(argument);
    }
    lo_address source = lo_message_get_source(message);
    char* url = source != nullptr ? lo_address_get_url(source) : nullptr;
    static_cast<NsmServer*>(user)->Record(std::move(recorded), url);
    // The URL string is the caller's to free, and Record has copied what it needs by now. The
    // source address belongs to the message and is not freed.
    std::free(url);
    return 0;
}

} // namespace

std::string NsmServer::Message::Types() const {
    std::string types;
    for (const Argument& argument : arguments)
        types += argument.type;
    return types;
}

// A missing index or another type gives an empty string, which a caller cannot tell from an empty
// argument.
std::string NsmServer::Message::Text(size_t i) const {
    return i < arguments.size() && arguments[i].type == 's' ? arguments[i].text : std::string();
}

int32_t NsmServer::Message::Integer(size_t i) const {
    return i < arguments.size() && arguments[i].type == 'i' ? arguments[i].integer : 0;
}

NsmServer::NsmServer() {
    // The null port lets the system choose a free one, which Url reports.
    lo_server_thread thread = lo_server_thread_new_with_proto(nullptr, LO_UDP, nullptr);
    if (thread == nullptr)
        return;
    // Null path and null types match every message, so unexpected ones are recorded too.
    lo_server_thread_add_method(thread, nullptr, nullptr, Receive, this);
    lo_server_thread_start(thread);
    thread_ = thread;
}

NsmServer::~NsmServer() {
    if (thread_ != nullptr) {
        // Stopped first, since the handler uses this object and its queue.
        lo_server_thread_stop(Thread(thread_));
        lo_server_thread_free(Thread(thread_));
    }
}

// Loopback: the tests never reach beyond this machine.
std::string NsmServer::Url() const {
    if (thread_ == nullptr)
        return {};
    return "osc.udp://127.0.0.1:" + std::to_string(lo_server_thread_get_port(Thread(thread_))) +
           "/";
}

void NsmServer::Record(Message message, const char* sourceUrl) {
    {
        std::lock_guard lock(mutex_);
        if (message.path == "/nsm/server/announce" && sourceUrl != nullptr)
            client_ = sourceUrl;
        messages_.push_back(std::move(message));
    }
    // Notified after the lock is released, so a woken waiter need not block on it.
    arrived_.notify_all();
}

// Takes the first message with this path and drops all that came before it: with A, B, C queued,
// asking for B returns B and leaves C. A match already queued returns without waiting; on a
// timeout the result is empty and the queue is untouched.
std::optional<NsmServer::Message> NsmServer::Next(const std::string& path,
                                                  std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    std::optional<Message> found;
    arrived_.wait_for(lock, limit, [&] {
        for (size_t i = 0; i < messages_.size(); ++i)
            if (messages_[i].path == path) {
                found = messages_[i];
                messages_.erase(messages_.begin(), messages_.begin() + long(i) + 1);
                return true;
            }
        return false;
    });
    return found;
}

std::vector<NsmServer::Message> NsmServer::Pending() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

bool NsmServer::Has(const std::string& path) const {
    std::lock_guard lock(mutex_);
    for (const Message& message : messages_)
        if (message.path == path)
            return true;
    return false;
}

bool NsmServer::Send(const std::string& path, const std::vector<Argument>& arguments) {
    std::string client;
    {
        // The address is copied so that the lock is not held while sending, and Record can go on
        // meanwhile.
        std::lock_guard lock(mutex_);
        client = client_;
    }
    if (thread_ == nullptr || client.empty())
        return false;
    lo_address target = lo_address_new_from_url(client.c_str());
    if (target == nullptr)
        return false;
    lo_message message = lo_message_new();
    for (const Argument& argument : arguments) {
        // Every type other than 's' goes out as a 32-bit integer.
        if (argument.type == 's')
            lo_message_add_string(message, argument.text.c_str());
        else
            lo_message_add_int32(message, argument.integer);
    }
    // Sent from the server's own socket, so that replies to the sender come back to Receive.
    const int sent = lo_send_message_from(target, lo_server_thread_get_server(Thread(thread_)),
                                          path.c_str(), message);
    lo_message_free(message);
    lo_address_free(target);
    return sent >= 0;
}

void NsmServer::SetClient(const std::string& url) {
    std::lock_guard lock(mutex_);
    client_ = url;
}

bool NsmServer::AcceptAnnounce() {
    return Send(
        "/reply",
        {{'s', "/nsm/server/announce"}, {'s', "hello"}, {'s', "Test Manager"}, {'s', ":server:"}});
}

// True means only that the message was sent; the client's answer arrives through Next.
bool NsmServer::Open(const std::string& folder, const std::string& name, const std::string& id) {
    return Send("/nsm/client/open", {{'s', folder}, {'s', name}, {'s', id}});
}

// Sends the bytes as they are, without liblo building a message, so they need not be valid OSC.
bool NsmServer::SendRaw(const void* data, size_t size) {
    std::string client;
    {
        std::lock_guard lock(mutex_);
        client = client_;
    }
    if (thread_ == nullptr || client.empty())
        return false;
    lo_address target = lo_address_new_from_url(client.c_str());
    if (target == nullptr)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int resolved =
        getaddrinfo(lo_address_get_hostname(target), lo_address_get_port(target), &hints, &found);
    // The host and port strings belong to the address, so it is freed only after the lookup.
    lo_address_free(target);
    if (resolved != 0 || found == nullptr)
        return false;
    // Sent from the server's own port, so the client cannot tell it from a real message by
    // its sender.
    const int socket = lo_server_get_socket_fd(lo_server_thread_get_server(Thread(thread_)));
    const ssize_t sent = sendto(socket, data, size, 0, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    return sent == ssize_t(size);
}
