// The NSM protocol's client side: the conversation with a server, and messages that are
// malformed or unexpected, handed to the protocol directly and sent over real loopback UDP
// from a small session manager.
#include "session/NsmClient.h"
#include "session/NsmProtocol.h"
#include "testsupport/NsmServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// An application that answers at once and writes down what it was asked.
class HostLog : public NsmHost {
public:
    void Announced(const std::string& server, const std::string&) override {
        Note("announced " + server);
    }
    void Refused(int32_t error, const std::string& message) override {
        Note("refused " + std::to_string(error) + " " + message);
    }
    // Either answers on the spot with openError or, with holdOpen set, keeps the callback in held,
    // so that a test can leave the request pending and finish it later.
    void Open(const std::string& path, const std::string& name, const std::string& id,
              Done done) override {
        Note("open " + path + " " + name + " " + id);
        if (holdOpen)
            held = std::move(done);
        else
            done(openError, openError == 0 ? "Loaded" : "cannot");
    }
    void Save(Done done) override {
        Note("save");
        done(0, "Saved");
    }
    void ShowGui(bool show, std::function<void(bool)> done) override {
        Note(show ? "show" : "hide");
        // Reports the state asked for as the state reached. The protocol turns this answer into
        // its gui_is_shown or gui_is_hidden message.
        done(show);
    }
    // Returns a copy made under the lock, because in the UDP test the client calls this host while
    // the test thread is waiting elsewhere.
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }

    // The mutex does not cover these three members. Change them only while no other thread can be
    // calling the host.
    int32_t openError = 0;
    bool holdOpen = false;
    Done held;

private:
    void Note(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

OscMessage Msg(std::string path, std::vector<OscArgument> arguments = {}) {
    return OscMessage{std::move(path), std::move(arguments)};
}
OscArgument S(std::string text) {
    return OscMessage::Text(std::move(text));
}
OscArgument I(int32_t value) {
    return OscMessage::Integer(value);
}
// Makes an argument of a type that the commands tested here do not take, for the malformed
// messages.
OscArgument F(float value) {
    OscArgument argument;
    argument.type = 'f';
    argument.real = value;
    return argument;
}

// The messages the protocol sent, as "path types first-argument".
class ProtocolTest : public ::testing::Test {
protected:
    // Empties the log as it reads it, so each check sees just the messages sent since the previous
    // call.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(sent_);
        return taken;
    }
    // Brings the protocol to the accepted state and discards the announcement it sent. A failed
    // ASSERT leaves this helper but not the test that called it.
    void Announce() {
        protocol_.Announce("brume62", 42);
        ASSERT_TRUE(protocol_.Handle(
            Msg("/reply", {S("/nsm/server/announce"), S("hi"), S("Manager"), S(":server:")})));
        Take();
    }

    HostLog host_;
    std::vector<std::string> sent_;
    // Must stay the last member: it refers to host_, and its sender appends to sent_, so both have
    // to be constructed before it and destroyed after it.
    NsmProtocol protocol_{host_, [this](const OscMessage& m) {
                              std::string line = m.path + " " + m.Types();
                              // The space is added even without arguments, which is why the
                              // expected lines for is_clean and similar messages end in one.
                              if (!m.arguments.empty())
                                  line += " " + (m.arguments[0].type == 's'
                                                     ? m.arguments[0].text
                                                     : std::to_string(m.arguments[0].integer));
                              // A second argument is shown if it is an integer, which brings out
                              // the code of an error: "/error sis /nsm/client/save -6".
                              if (m.arguments.size() > 1 && m.arguments[1].type == 'i')
                                  line += " " + std::to_string(m.arguments[1].integer);
                              sent_.push_back(line);
                          }};
};

TEST_F(ProtocolTest, AnnounceOpenSaveDirtyAndTheWindows) {
    protocol_.SetDirty(true); // before the server knows the client: kept back
    protocol_.Announce("brume62", 42);
    // The name given to Announce() is the lower-case program name, while the first argument sent
    // is the display name "Brume62".
    EXPECT_EQ(Take(), std::vector<std::string>{"/nsm/server/announce sssiii Brume62"});
    ASSERT_TRUE(protocol_.Handle(
        Msg("/reply", {S("/nsm/server/announce"), S("hi"), S("Manager"), S(":server:")})));
    EXPECT_TRUE(protocol_.Handle(Msg("/nsm/client/open", {S("/s/one"), S("One"), S("nABCD")})));
    EXPECT_TRUE(protocol_.SessionOpen());
    EXPECT_EQ(protocol_.SessionPath(), "/s/one");
    EXPECT_TRUE(protocol_.Handle(Msg("/nsm/client/save")));
    protocol_.SetDirty(false);
    protocol_.SetDirty(false); // told once
    protocol_.SetDirty(true);
    EXPECT_TRUE(protocol_.Handle(Msg("/nsm/client/hide_optional_gui")));
    EXPECT_TRUE(protocol_.Handle(Msg("/nsm/client/show_optional_gui")));
    EXPECT_TRUE(protocol_.Handle(Msg("/nsm/client/session_is_loaded")));
    // The list starts with the reply to open, so the early SetDirty(true) is not sent later
    // either. The message session_is_loaded is handled but causes neither an answer nor a call to
    // the host.
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "/reply ss /nsm/client/open", "/reply ss /nsm/client/save",
                          "/nsm/client/is_clean ", "/nsm/client/is_dirty ",
                          "/nsm/client/gui_is_hidden ", "/nsm/client/gui_is_shown "}));
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"announced Manager", "open /s/one One nABCD",
                                                       "save", "hide", "show"}));
}

TEST_F(ProtocolTest, ErrorsAreRepliedWithTheirCodes) {
    Announce();
    // Saving before a session is open is answered with -6, and the host is not asked. Handle()
    // still returns true, because an answered request is not an ignored one.
    ASSERT_TRUE(protocol_.Handle(Msg("/nsm/client/save")));
    EXPECT_EQ(Take(), std::vector<std::string>{"/error sis /nsm/client/save -6"});
    // The session path has to be absolute. A relative one is turned down with -9 before it reaches
    // the host.
    ASSERT_TRUE(protocol_.Handle(Msg("/nsm/client/open", {S("relative"), S("x"), S("y")})));
    EXPECT_EQ(Take(), std::vector<std::string>{"/error sis /nsm/client/open -9"});
    // This time the host itself fails. Its code goes out unchanged as -10, and the session does
    // not count as open.
    host_.openError = nsm::kErrorCreateFailed;
    ASSERT_TRUE(protocol_.Handle(Msg("/nsm/client/open", {S("/ro/new"), S("x"), S("y")})));
    EXPECT_EQ(Take(), std::vector<std::string>{"/error sis /nsm/client/open -10"});
    EXPECT_FALSE(protocol_.SessionOpen());

    // One request at a time: a second one while the first waits is refused.
    host_.openError = 0;
    host_.holdOpen = true;
    // The host keeps this request waiting, so the next one gets -8 at once. Calling held() then
    // answers the first, and the path becomes "/s/a" and not "/s/b".
    ASSERT_TRUE(protocol_.Handle(Msg("/nsm/client/open", {S("/s/a"), S("x"), S("y")})));
    ASSERT_TRUE(protocol_.Handle(Msg("/nsm/client/open", {S("/s/b"), S("x"), S("y")})));
    EXPECT_EQ(Take(), std::vector<std::string>{"/error sis /nsm/client/open -8"});
    host_.held(0, "Loaded");
    EXPECT_EQ(Take(), std::vector<std::string>{"/reply ss /nsm/client/open"});
    EXPECT_EQ(protocol_.SessionPath(), "/s/a");

    // A server that refuses the client: no session management.
    NsmProtocol refused(host_, [](const OscMessage&) {});
    // A separate protocol with a sender that discards everything, because the fixture's own has
    // already been accepted.
    refused.Announce("brume62", 1);
    EXPECT_TRUE(refused.Handle(Msg("/error", {S("/nsm/server/announce"), I(-2), S("old API")})));
    EXPECT_EQ(host_.Calls().back(), "refused -2 old API");
    // After a refusal even a well-formed open is ignored, just as it is before any announcement.
    EXPECT_FALSE(refused.Handle(Msg("/nsm/client/open", {S("/s/a"), S("x"), S("y")})));
}

TEST_F(ProtocolTest, MalformedAndUnexpectedMessagesAreIgnored) {
    // Before the announcement is taken nothing but its answer counts.
    EXPECT_FALSE(protocol_.Handle(Msg("/nsm/client/open", {S("/s/a"), S("x"), S("y")})));
    // The reply itself is well formed, but nothing was announced yet, so it must not put the
    // protocol into the accepted state.
    EXPECT_FALSE(protocol_.Handle(
        Msg("/reply", {S("/nsm/server/announce"), S("hi"), S("Manager"), S(":server:")})));
    Announce();
    // Covers unknown paths, commands with missing, surplus or wrongly typed arguments, a message
    // that goes from client to server, answers nobody waits for, and a valid path with one extra
    // byte at its end.
    const OscMessage ignored[] = {
        Msg(""),
        Msg("/"),
        Msg("/nsm/client/open"),
        Msg("/nsm/client/open", {S("/s/a"), S("x")}),
        Msg("/nsm/client/open", {S("/s/a"), S("x"), I(3)}),
        Msg("/nsm/client/open", {S("/s/a"), S("x"), S("y"), S("z")}),
        Msg("/nsm/client/open", {F(1), S("x"), S("y")}),
        Msg("/nsm/client/save", {S("now")}),
        Msg("/nsm/client/show_optional_gui", {I(1)}),
        Msg("/nsm/client/hide_optional_gui", {OscArgument{'b', "", 0, 0}}),
        Msg("/nsm/client/session_is_loaded", {I(0)}),
        Msg("/nsm/client/quit"),
        Msg("/nsm/server/announce", {S("Brume62")}),
        Msg("/reply", {S("/nsm/server/announce"), S("again"), S("M"), S(":s:")}), // twice
        Msg("/reply", {S("/nsm/client/open"), S("?")}),
        Msg("/reply"),
        Msg("/error", {S("/nsm/server/announce"), I(-1), S("late")}),
        Msg("/error", {S("/nsm/server/announce"), S("-1"), S("late")}),
        Msg("/nsm/client/open\x01", {S("/s/a"), S("x"), S("y")}),
    };
    for (const OscMessage& message : ignored)
        EXPECT_FALSE(protocol_.Handle(message)) << message.path << " " << message.Types();
    // Ignored means without any effect: no error goes back to the server, and the host has seen
    // nothing but the announcement.
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(host_.Calls(), std::vector<std::string>{"announced Manager"});
}

TEST(NsmDecodeTest, RawPacketsDecodeOnlyWhenWellFormed) {
    // "/nsm/client/save" with no arguments: the path and the type tag ",", each padded.
    const char save[] = "/nsm/client/save\0\0\0\0,\0\0\0";
    OscMessage message;
    // The size leaves out the terminator that C++ adds to the literal. What remains is 16
    // characters of path with 4 zero bytes, then the 4-byte type tag, 24 bytes in all.
    ASSERT_TRUE(NsmClient::Decode(save, sizeof save - 1, &message));
    EXPECT_EQ(message.path, "/nsm/client/save");
    EXPECT_TRUE(message.arguments.empty());

    // Lengths are given explicitly because the packets contain zero bytes, at which a plain C
    // string would end. The integer case stops after 26 bytes, with two of the four bytes its tag
    // promises.
    const std::string broken[] = {
        std::string("/nsm/client/save", 16),                   // no terminator, no type tag
        std::string("/nsm/client/save\0\0\0\0,s\0\0", 24),     // a string promised, none there
        std::string("/nsm/client/save\0\0\0\0,i\0\0\0\0", 26), // a short integer
        std::string("\xff\xfe", 2),
        std::string(),
    };
    for (const std::string& bytes : broken)
        EXPECT_FALSE(NsmClient::Decode(bytes.data(), bytes.size(), &message))
            << testing::PrintToString(bytes);
}

// The client over UDP: a session manager of the test's own announces, opens and saves; garbage,
// malformed messages and messages from another sender in between change nothing.
TEST(NsmClientTest, TalksToAServerAndShrugsOffWhatIsNotForIt) {
    NsmServer server;
    ASSERT_TRUE(server.Ok());
    HostLog host;
    NsmClient client(server.Url(), host);
    std::string error;
    ASSERT_TRUE(client.Start("brume62", &error)) << error;
    // Next() waits for a message with this path, so the test moves in step with the client without
    // fixed pauses.
    const auto announce = server.Next("/nsm/server/announce");
    ASSERT_TRUE(announce.has_value());
    EXPECT_EQ(announce->Types(), "sssiii");
    EXPECT_EQ(announce->Text(0), "Brume62");
    EXPECT_EQ(announce->Text(1), ":switch:dirty:optional-gui:");
    EXPECT_EQ(announce->Integer(3), 1);
    EXPECT_EQ(announce->Integer(4), 2);
    EXPECT_EQ(announce->Integer(5), int32_t(getpid()));
    // Has to come before the commands below, as the client ignores them until its announcement is
    // accepted.
    ASSERT_TRUE(server.AcceptAnnounce());

    // In order: zero bytes alone, an open cut off inside its first string at 31 bytes, a bundle
    // that claims an element of 127 bytes but has none, and 3000 bytes without a terminator.
    const std::string garbage[] = {
        std::string("\0\0\0\0", 4),
        std::string("/nsm/client/open\0\0\0\0,sss\0\0\0\0/x\0", 31),
        std::string("#bundle\0", 8) + std::string(8, '\xff') + std::string("\0\0\0\x7f", 4),
        std::string(3000, 'A'),
    };
    for (const std::string& bytes : garbage)
        EXPECT_TRUE(server.SendRaw(bytes.data(), bytes.size()));
    // Unlike the garbage above, this packet decodes properly. It has to be turned down for its
    // arguments, two instead of three and one of the wrong type.
    ASSERT_TRUE(server.Send("/nsm/client/open", {{'s', "/s/one"}, {'i', "", 7}}));
    ASSERT_TRUE(server.Send("/nsm/client/no_such_thing"));
    // The valid open follows directly after the bad packets, so its reply shows that the client
    // still listens and that its state was not disturbed.
    ASSERT_TRUE(server.Open("/s/one", "One", "nXYZ"));
    const auto opened = server.Next("/reply");
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->Text(0), "/nsm/client/open");

    // The same command from another port is not the server's.
    NsmServer stranger;
    ASSERT_TRUE(stranger.Ok());
    // Takes the client's port from behind the last colon and combines it with the loopback
    // address, so that the second server can reach the client from a port of its own.
    const std::string url = client.Url();
    const size_t colon = url.rfind(':');
    stranger.SetClient("osc.udp://127.0.0.1:" + url.substr(colon + 1));
    // Read before sending, since the earlier packets have already raised the count and the loop
    // has to wait for a further rise.
    const uint64_t ignoredBefore = client.Ignored();
    ASSERT_TRUE(stranger.Send("/nsm/client/save"));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (client.Ignored() == ignoredBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GT(client.Ignored(), ignoredBefore);
    client.Protocol().SetDirty(true);
    EXPECT_TRUE(server.Next("/nsm/client/is_dirty").has_value());

    ASSERT_TRUE(server.Send("/nsm/client/save"));
    const auto saved = server.Next("/reply");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->Text(0), "/nsm/client/save");
    // The single "save" belongs to the real server. Had the stranger's command been obeyed, a
    // second one would stand in this list.
    EXPECT_EQ(host.Calls(),
              (std::vector<std::string>{"announced Test Manager", "open /s/one One nXYZ", "save"}));
    EXPECT_GE(client.Ignored(), 2u); // the two malformed messages at least
    EXPECT_NE(client.Url().find("osc.udp://"), std::string::npos);
}

} // namespace
