// The client side of the NSM session management protocol (API 1.2), without the transport:
// it turns the server's messages into calls of the application (NsmHost) and the answers into
// messages for the server. NsmClient carries them over OSC.
//
// The master announces itself ("/nsm/server/announce") and waits for the server's
// "/nsm/client/open" with a session folder; "/nsm/client/save" saves there; the server may
// show and hide the windows ("optional-gui"), and hears from the client whether the rack has
// unsaved edits ("dirty"). A second open switches the rack to another session in place
// ("switch"). A message that is malformed (wrong argument types or count) or unexpected (an
// unknown path, a reply to something never asked) is ignored.
//
// Threads: Handle() on the transport's thread; the host's answers, SetDirty() and
// SetGuiShown() from any thread. Every message leaves through the send function, one at a
// time.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One OSC message, with the argument types NSM uses (s, i, f); other types are kept by their
// letter only.
struct OscArgument {
    char type = 's';
    std::string text; // 's'
    int32_t integer = 0;
    float real = 0;
};

struct OscMessage {
    std::string path;
    std::vector<OscArgument> arguments;

    // The type letters, "ssi".
    std::string Types() const;
    static OscArgument Text(std::string text);
    static OscArgument Integer(int32_t value);
};

// The protocol's error codes.
namespace nsm {
constexpr int32_t kErrorGeneral = -1;
constexpr int32_t kErrorIncompatibleApi = -2;
constexpr int32_t kErrorNoSessionOpen = -6;
constexpr int32_t kErrorNotNow = -8;
constexpr int32_t kErrorBadProject = -9;
constexpr int32_t kErrorCreateFailed = -10;
} // namespace nsm

class NsmHost {
public:
    // An answer: 0 and a message for the server, or an error code and its text.
    using Done = std::function<void(int32_t error, const std::string& message)>;

    virtual ~NsmHost() = default;
    // The server took the announcement, or refused it (then no session management).
    virtual void Announced(const std::string& serverName, const std::string& capabilities) = 0;
    virtual void Refused(int32_t error, const std::string& message) = 0;
    // Opens the session folder `path` (made when missing: a new session), replacing whatever
    // session was open; `done` may be called later, from any thread.
    virtual void Open(const std::string& path, const std::string& displayName,
                      const std::string& clientId, Done done) = 0;
    virtual void Save(Done done) = 0;
    // Shows or hides the windows; `done` says whether they are shown now.
    virtual void ShowGui(bool show, std::function<void(bool shown)> done) = 0;
};

class NsmProtocol {
public:
    static constexpr const char* kApplicationName = "Brume62";
    static constexpr const char* kCapabilities = ":switch:dirty:optional-gui:";
    static constexpr int32_t kApiMajor = 1;
    static constexpr int32_t kApiMinor = 2;

    using Send = std::function<void(const OscMessage& message)>;

    NsmProtocol(NsmHost& host, Send send);

    // Sends the announcement.
    void Announce(const std::string& executable, int32_t pid);
    // A message from the server. False when it was ignored.
    bool Handle(const OscMessage& message);

    // The rack turned dirty or clean; told to the server once it took the announcement.
    void SetDirty(bool dirty);
    // The windows were shown or hidden.
    void SetGuiShown(bool shown);

    bool Announced() const;
    bool SessionOpen() const;
    std::string SessionPath() const;

private:
    void Reply(const std::string& path, int32_t error, const std::string& message);
    void Tell(const std::string& path);
    bool HandleOpen(const OscMessage& message);
    bool HandleSave();

    NsmHost& host_;
    Send send_;
    mutable std::mutex mutex_; // guards what follows
    bool announced_ = false;
    bool announcing_ = false;
    bool busy_ = false; // an open or a save waits for its answer
    bool open_ = false; // a session is open
    std::string sessionPath_;
    bool dirtyKnown_ = false;
    bool dirty_ = false;
};
