#include "kit/midi/AlsaMidiService.h"
#include "kit/midi/MidiPort.h"

#include <gtest/gtest.h>

namespace {

// Without a sequencer (no /dev/snd/seq) the service reports an error and a port on it opens
// nothing; with one, the client has its two ports and a port writes and closes cleanly.
TEST(AlsaMidiServiceTest, OpensTheClientOrReportsWhyNot) {
    status_t result = B_OK;
    std::unique_ptr<AlsaMidiService> service = AlsaMidiService::Create(&result);
    if (!service) {
        EXPECT_NE(result, B_OK);
        BMidiPort port(nullptr);
        EXPECT_NE(port.Open("midi1"), B_OK);
        port.NoteOn(1, 60, 100, 0); // a closed port swallows output
        return;
    }
    EXPECT_EQ(result, B_OK);
    EXPECT_GE(service->ClientId(), 0);
    EXPECT_GE(service->PortId(0), 0);
    EXPECT_GE(service->PortId(1), 0);
    BMidiPort port(service.get());
    ASSERT_EQ(port.Open("midi1"), B_OK);
    ASSERT_EQ(port.Start(), B_OK);
    port.ControlChange(1, 16, 127, 0);
    port.SystemRealTime(0xF8, 0);
    EXPECT_EQ(service->ConnectExternal("midi1", "no such client here"), B_NAME_NOT_FOUND);
    EXPECT_EQ(port.Open("midi9"), B_NAME_NOT_FOUND);
}

} // namespace
