// libFuzzer target: arbitrary bytes as an OSC packet from the session manager, decoded and
// handed to the NSM protocol in each of its states (not announced, announced, a session
// open, a request waiting). Whatever arrives is answered or ignored, never a crash; every
// answer the protocol sends is one of the protocol's own.
#include "session/NsmClient.h"
#include "session/NsmProtocol.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// An application that answers at once, or keeps a request waiting.
class Host : public NsmHost {
public:
    bool hold = false;
    void Announced(const std::string&, const std::string&) override {}
    void Refused(int32_t, const std::string&) override {}
    void Open(const std::string&, const std::string&, const std::string&, Done done) override {
        if (!hold)
            done(0, "Loaded");
    }
    void Save(Done done) override {
        if (!hold)
            done(0, "Saved");
    }
    void ShowGui(bool show, std::function<void(bool)> done) override { done(show); }
};

void Check(const OscMessage& sent) {
    const std::string& path = sent.path;
    const bool known = path == "/reply" || path == "/error" || path == "/nsm/server/announce" ||
                       path.rfind("/nsm/client/", 0) == 0;
    if (!known)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t state = data[0];
    Host host;
    host.hold = (state & 4) != 0;
    NsmProtocol protocol(host, Check);
    if (state & 1) {
        protocol.Announce("brume62", 1);
        protocol.Handle(
            OscMessage{"/reply",
                       {OscMessage::Text("/nsm/server/announce"), OscMessage::Text("hi"),
                        OscMessage::Text("fuzz"), OscMessage::Text(":server:")}});
        if (state & 2)
            protocol.Handle(OscMessage{
                "/nsm/client/open",
                {OscMessage::Text("/session"), OscMessage::Text("name"), OscMessage::Text("nID")}});
    } else if (state & 2) {
        protocol.Announce("brume62", 1);
    }
    OscMessage message;
    if (NsmClient::Decode(data + 1, size - 1, &message)) {
        protocol.Handle(message);
        protocol.Handle(message); // the same again, in the state the first one left
    }
    return 0;
}
