// The master's Options menu: "Send MIDI clock" with one item per device, marked as the
// application chose at start, each sending 'clko' with its device to the application.
#include "ui/master/MainMenus.h"

#include "kit/app/Looper.h"
#include "kit/app/Message.h"
#include "kit/interface/InterfaceKit.h"
#include "kit/interface/Menu.h"
#include "kit/interface/MenuBar.h"
#include "kit/interface/MenuItem.h"
#include "rack/MessageCodes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(MainMenus, SendMidiClockMarksTheChosenDevicesAndAsksTheApplication) {
    for (uint8_t ports = 0; ports < 4; ++ports) {
        // Loopers that never run may be deleted directly.
        auto hub = std::make_unique<BLooper>("hub");
        auto application = std::make_unique<BLooper>("application");
        std::unique_ptr<BMenuBar> bar(BuildMainMenuBar(hub.get(), application.get(), ports));
        BMenuItem* options = bar->FindItem("Options");
        ASSERT_NE(options, nullptr);
        ASSERT_NE(options->Submenu(), nullptr);
        BMenuItem* clock = options->Submenu()->FindItem("Send MIDI clock");
        ASSERT_NE(clock, nullptr);
        BMenu* devices = clock->Submenu();
        ASSERT_NE(devices, nullptr);
        ASSERT_EQ(devices->CountItems(), 2);
        const char* names[2] = {"midi1", "midi2"};
        for (int i = 0; i < 2; ++i) {
            BMenuItem* item = devices->ItemAt(i);
            EXPECT_STREQ(item->Label(), names[i]);
            EXPECT_EQ(item->IsMarked(), (ports & (1 << i)) != 0) << "ports " << int(ports);
            ASSERT_NE(item->Message(), nullptr);
            EXPECT_EQ(item->Message()->what, msg::clko);
            int32_t mode = 0;
            EXPECT_EQ(item->Message()->FindInt32(field::mode, &mode), B_OK);
            EXPECT_EQ(mode, i + 1);
            EXPECT_EQ(item->Target(), application.get());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    InterfaceKit kit(argc, argv);
    return RUN_ALL_TESTS();
}
