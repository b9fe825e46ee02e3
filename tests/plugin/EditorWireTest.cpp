// The frames between the plugin's UI and its editor, read back as written and refused when
// they are damaged; the UI's telling of a host's echo from a change of its own.
#include "plugin/EditorWire.h"
#include "plugin/PortEcho.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A frame in an aligned buffer, as the sockets' readers hold them.
bool Read(const std::string& frame, EditorMessage& message, std::vector<uint64_t>& buffer) {
    buffer.assign(frame.size() / 8 + 1, 0);
    std::memcpy(buffer.data(), frame.data(), frame.size());
    return ReadEditorFrame(buffer.data(), frame.size(), message);
}

TEST(EditorWire, FramesReadBackAsWritten) {
    std::vector<uint64_t> buffer;
    EditorMessage m;

    ASSERT_TRUE(Read(HelloFrame({{7, "urn:a"}, {9, "http://b#c"}}, "Track 1: 303"), m, buffer));
    EXPECT_EQ(m.kind, EditorFrame::Hello);
    ASSERT_EQ(m.uris.size(), 2u);
    EXPECT_EQ(m.uris[1].first, 9u);
    EXPECT_EQ(m.uris[1].second, "http://b#c");
    EXPECT_EQ(m.title, "Track 1: 303");

    ASSERT_TRUE(Read(ControlFrame(21, 0.625f), m, buffer));
    EXPECT_EQ(m.kind, EditorFrame::Control);
    EXPECT_EQ(m.port, 21u);
    EXPECT_EQ(m.value, 0.625f);

    struct {
        LV2_Atom atom{5, 33};
        uint8_t body[8] = {1, 2, 3, 4, 5, 0, 0, 0};
    } atom;
    ASSERT_TRUE(Read(AtomFrame(2, atom.atom), m, buffer));
    EXPECT_EQ(m.port, 2u);
    ASSERT_NE(m.atom, nullptr);
    EXPECT_EQ(m.atom->type, 33u);
    EXPECT_EQ(std::memcmp(m.atom + 1, atom.body, 5), 0);

    ASSERT_TRUE(Read(EmbeddedFrame(0x1234567890ull, 651, 481), m, buffer));
    EXPECT_EQ(m.window, 0x1234567890ull);
    EXPECT_EQ(m.width, 651u);
    EXPECT_EQ(m.height, 481u);
    ASSERT_TRUE(Read(SignalFrame(EditorFrame::Closed), m, buffer));
    EXPECT_EQ(m.kind, EditorFrame::Closed);
}

TEST(EditorWire, DamagedFramesAreRefused) {
    struct {
        LV2_Atom atom{16, 33};
        uint8_t body[16] = {};
    } atom;
    std::string longAtom = AtomFrame(2, atom.atom);
    longAtom.resize(longAtom.size() - 4); // claims 16 bytes of body, holds 12
    std::string cutControl = ControlFrame(3, 1.0f);
    cutControl.resize(cutControl.size() - 1);
    std::string longSignal = SignalFrame(EditorFrame::Show) + "x";
    std::string unknown = SignalFrame(EditorFrame(99));
    std::string hello = HelloFrame({{1, "urn:a"}}, "t");
    hello[12] = char(200); // the first URI's length runs past the frame
    std::string manyUris = SignalFrame(EditorFrame::Hello) + std::string("\xff\xff\0\0", 4);
    const std::string cases[] = {
        longAtom, cutControl, longSignal,    unknown,
        hello,    manyUris,   std::string(), std::string(kMaxEditorFrame + 8, '\1')};
    std::vector<uint64_t> buffer;
    for (const std::string& frame : cases) {
        EditorMessage m;
        EXPECT_FALSE(Read(frame, m, buffer)) << frame.size() << " bytes";
    }
}

TEST(PortEcho, TheHostsEchoOfWrittenValuesIsToldFromOtherChanges) {
    using namespace std::chrono_literals;
    PortEcho echo(4);
    const auto t = PortEcho::Clock::time_point(10s);
    // A drag: three values written, the host shows the first two late, then one of its own.
    echo.Wrote(1, 0.1f, t);
    echo.Wrote(1, 0.2f, t + 10ms);
    echo.Wrote(1, 0.3f, t + 20ms);
    EXPECT_TRUE(echo.IsEcho(1, 0.1f, t + 30ms));
    EXPECT_TRUE(echo.IsEcho(1, 0.2f, t + 40ms));
    EXPECT_FALSE(echo.IsEcho(1, 0.1f, t + 50ms)) << "an echo counts once";
    EXPECT_FALSE(echo.IsEcho(2, 0.3f, t + 50ms)) << "another port";
    EXPECT_FALSE(echo.IsEcho(1, 0.7f, t + 60ms)) << "automation";
    EXPECT_TRUE(echo.IsEcho(1, 0.3f, t + 70ms));
    // A value written long ago is no echo any more.
    echo.Wrote(3, 0.5f, t);
    EXPECT_FALSE(echo.IsEcho(3, 0.5f, t + 2s));
    EXPECT_FALSE(echo.IsEcho(9, 0.5f, t)) << "no such port";
}

} // namespace
