/*
 * Holds the client's side of an NSM session as a small state machine. Announce() sets announcing_,
 * and the server's reply or error ends that; open, save and window requests are accepted only once
 * announced_ is set. An open or a save marks the protocol busy, goes to the host and is answered
 * when the host calls its callback, possibly on another thread. mutex_ guards the flags and is
 * released before the host is called, so the host may query this object from inside the call.
 */
#include "session/NsmProtocol.h"

#include <cstdio>

namespace {

constexpr const char* kAnnounce = "/nsm/server/announce";
// These paths serve twice: Handle() matches requests by them, and the answers name the request
// with them.
constexpr const char* kOpen = "/nsm/client/open";
constexpr const char* kSave = "/nsm/client/save";

// Paths of session folders are absolute; the server never sends anything else.
bool PlausiblePath(const std::string& path) {
    return !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos;
}

} // namespace

std::string OscMessage::Types() const {
    std::string types;
    for (const OscArgument& argument : arguments)
        types += argument.type;
    return types;
}

OscArgument OscMessage::Text(std::string text) {
    OscArgument argument;
    argument.type = 's';
    argument.text = std::move(text);
    return argument;
}

OscArgument OscMessage::Integer(int32_t value) {
    OscArgument argument;
    argument.type = 'i';
    argument.integer = value;
    return argument;
}

NsmProtocol::NsmProtocol(NsmHost& host, Send send) : host_(host), send_(std::move(send)) {}

void NsmProtocol::Announce(const std::string& executable, int32_t pid) {
    {
        // Set before sending, since the reply can arrive on the transport's thread before send_
        // returns.
        std::lock_guard lock(mutex_);
        announcing_ = true;
    }
    send_(OscMessage{kAnnounce,
                     {OscMessage::Text(kApplicationName), OscMessage::Text(kCapabilities),
                      OscMessage::Text(executable), OscMessage::Integer(kApiMajor),
                      OscMessage::Integer(kApiMinor), OscMessage::Integer(pid)}});
}

bool NsmProtocol::Handle(const OscMessage& message) {
    // The type letters are checked before any argument is indexed, so a short message is ignored
    // rather than read past its end.
    const std::string types = message.Types();
    const std::string& path = message.path;
    if (path == "/reply") {
        // "/reply" s:"/nsm/server/announce" s:message s:server name s:capabilities
        if (types.rfind("ssss", 0) != 0 || message.arguments[0].text != kAnnounce)
            return false;
        {
            std::lock_guard lock(mutex_);
            // A second reply, or one nobody asked for, changes nothing and is reported as ignored.
            if (!announcing_ || announced_)
                return false;
            announced_ = true;
            announcing_ = false;
        }
        host_.Announced(message.arguments[2].text, message.arguments[3].text);
        return true;
    }
    if (path == "/error") {
        // "/error" s:"/nsm/server/announce" i:code s:message
        if (types != "sis" || message.arguments[0].text != kAnnounce)
            return false;
        {
            std::lock_guard lock(mutex_);
            // An error that comes after the announcement was accepted finds announcing_ already
            // false and is ignored.
            if (!announcing_)
                return false;
            announcing_ = false;
        }
        host_.Refused(message.arguments[1].integer, message.arguments[2].text);
        return true;
    }
    if (!Announced())
        return false;
    if (path == kOpen)
        return types == "sss" && HandleOpen(message);
    if (path == kSave)
        return types.empty() && HandleSave();
    if (path == "/nsm/client/show_optional_gui" || path == "/nsm/client/hide_optional_gui") {
        if (!types.empty())
            return false;
        // The host reports the resulting state through SetGuiShown(), which passes it on to the
        // server.
        host_.ShowGui(path == "/nsm/client/show_optional_gui",
                      [this](bool shown) { SetGuiShown(shown); });
        return true;
    }
    if (path == "/nsm/client/session_is_loaded")
        return types.empty();
    return false;
}

// True means the message was understood and answered, even when the answer is an error. The caller
// has checked for three strings.
bool NsmProtocol::HandleOpen(const OscMessage& message) {
    const std::string& folder = message.arguments[0].text;
    if (!PlausiblePath(folder)) {
        Reply(kOpen, nsm::kErrorBadProject, "not a session folder: " + folder);
        return true;
    }
    {
        // The refusal below is sent with mutex_ held, so the send function must not call anything
        // here that locks it.
        std::lock_guard lock(mutex_);
        if (busy_) {
            Reply(kOpen, nsm::kErrorNotNow, "busy with the last request");
            return true;
        }
        busy_ = true;
    }
    // The callback holds its own copy of the folder, as the message may be gone by then. The host
    // has to call it: until then busy_ stays set and further opens and saves get kErrorNotNow.
    host_.Open(folder, message.arguments[1].text, message.arguments[2].text,
               [this, folder](int32_t error, const std::string& text) {
                   {
                       // busy_ is cleared before the answer goes out, so a request sent in
                       // response to it is not refused. A failed open leaves open_ and
                       // sessionPath_ as they were.
                       std::lock_guard lock(mutex_);
                       busy_ = false;
                       if (error == 0) {
                           open_ = true;
                           sessionPath_ = folder;
                       }
                   }
                   Reply(kOpen, error, text);
               });
    return true;
}

bool NsmProtocol::HandleSave() {
    {
        std::lock_guard lock(mutex_);
        // Tested before busy_: a save during the very first open gets kErrorNoSessionOpen, one
        // during a later switch gets kErrorNotNow.
        if (!open_) {
            Reply(kSave, nsm::kErrorNoSessionOpen, "no session open");
            return true;
        }
        if (busy_) {
            Reply(kSave, nsm::kErrorNotNow, "busy with the last request");
            return true;
        }
        busy_ = true;
    }
    host_.Save([this](int32_t error, const std::string& text) {
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        Reply(kSave, error, text);
    });
    return true;
}

// Code 0 becomes "/reply" with path and text, anything else "/error" with the code between them.
// Opening "songs" gives "/error" with "/nsm/client/open", -9 and "not a session folder: songs".
void NsmProtocol::Reply(const std::string& path, int32_t error, const std::string& message) {
    if (error == 0)
        send_(OscMessage{"/reply", {OscMessage::Text(path), OscMessage::Text(message)}});
    else
        send_(OscMessage{
            "/error",
            {OscMessage::Text(path), OscMessage::Integer(error), OscMessage::Text(message)}});
}

void NsmProtocol::Tell(const std::string& path) {
    send_(OscMessage{path, {}});
}

void NsmProtocol::SetDirty(bool dirty) {
    {
        std::lock_guard lock(mutex_);
        // dirtyKnown_ lets the first call through even when it says clean, which equals the
        // initial value of dirty_.
        if (dirtyKnown_ && dirty_ == dirty)
            return;
        dirtyKnown_ = true;
        dirty_ = dirty;
        if (!announced_)
            return;
    }
    Tell(dirty ? "/nsm/client/is_dirty" : "/nsm/client/is_clean");
}

void NsmProtocol::SetGuiShown(bool shown) {
    // Unlike the dirty state, nothing is remembered here: each call after the announcement sends a
    // message.
    if (!Announced())
        return;
    Tell(shown ? "/nsm/client/gui_is_shown" : "/nsm/client/gui_is_hidden");
}

bool NsmProtocol::Announced() const {
    std::lock_guard lock(mutex_);
    return announced_;
}

bool NsmProtocol::SessionOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::string NsmProtocol::SessionPath() const {
    std::lock_guard lock(mutex_);
    return sessionPath_;
}
