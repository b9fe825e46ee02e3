// The master's Options menu: "Clock sets tempo", "Send MIDI clock" with one item per device,
// and the JACK transport and Link switches, marked as the application chose at start, each
// asking the application.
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

TEST(MainMenus, OptionsAreMarkedAsChosenAndAskTheApplication) {
    // The value is a bit mask, bit 0 for midi1 and bit 1 for midi2, so 0 to 3 covers every
    // combination.
    for (uint8_t ports = 0; ports < 4; ++ports) {
        // Loopers that never run may be deleted directly.
        auto hub = std::make_unique<BLooper>("hub");
        auto application = std::make_unique<BLooper>("application");
        MainMenuMarks marks;
        marks.clockPorts = ports;
        // Set opposite to midi1's bit, so both states are covered and a mark taken from the wrong
        // setting shows. With ports 2, the tempo item and midi2 are marked and midi1 is not.
        marks.clockSetsTempo = (ports & 1) == 0;
        // Declared after the loopers and so destroyed before them, as its items point to them as
        // targets.
        std::unique_ptr<BMenuBar> bar(BuildMainMenuBar(hub.get(), application.get(), marks));
        BMenuItem* options = bar->FindItem("Options");
        ASSERT_NE(options, nullptr);
        ASSERT_NE(options->Submenu(), nullptr);
        BMenuItem* tempo = options->Submenu()->FindItem("Clock sets tempo");
        // Asserts stop the test here, before a null pointer would be followed.
        ASSERT_NE(tempo, nullptr);
        EXPECT_EQ(tempo->IsMarked(), marks.clockSetsTempo);
        ASSERT_NE(tempo->Message(), nullptr);
        EXPECT_EQ(tempo->Message()->what, msg::opts);
        EXPECT_TRUE(tempo->Message()->HasInt32(field::clockSetsTempo));
        EXPECT_EQ(tempo->Target(), application.get());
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
            // Starts at 0, which no item carries, so a failed lookup can't pass for a port number.
            // Ports count from 1 in the message: midi1 sends 1, midi2 sends 2.
            int32_t mode = 0;
            EXPECT_EQ(item->Message()->FindInt32(field::mode, &mode), B_OK);
            EXPECT_EQ(mode, i + 1);
            EXPECT_EQ(item->Target(), application.get());
        }
    }
}

TEST(MainMenus, SyncSwitchesAreMarkedAsChosenAndAskTheApplication) {
    // The order matters: entry i belongs to bit i of the loop value below.
    const struct {
        const char* label;
        uint32_t what;
    } items[] = {{"JACK transport master", msg::jtlm},
                 {"Ableton Link", msg::link},
                 {"Link start/stop sync", msg::lkss}};
    // Eight rounds cover all combinations of the three switches. With 5, the JACK and start/stop
    // items are marked and Link is not, so each mark has to follow its own setting alone.
    for (int chosen = 0; chosen < 8; ++chosen) {
        auto hub = std::make_unique<BLooper>("hub");
        auto application = std::make_unique<BLooper>("application");
        MainMenuMarks sync;
        sync.jackTransportLead = (chosen & 1) != 0;
        sync.link = (chosen & 2) != 0;
        sync.linkStartStopSync = (chosen & 4) != 0;
        std::unique_ptr<BMenuBar> bar(BuildMainMenuBar(hub.get(), application.get(), sync));
        BMenu* options = bar->FindItem("Options")->Submenu();
        for (int i = 0; i < 3; ++i) {
            BMenuItem* item = options->FindItem(items[i].label);
            ASSERT_NE(item, nullptr) << items[i].label;
            EXPECT_EQ(item->IsMarked(), (chosen & (1 << i)) != 0) << items[i].label;
            ASSERT_NE(item->Message(), nullptr);
            EXPECT_EQ(item->Message()->what, items[i].what);
            EXPECT_EQ(item->Target(), application.get());
        }
    }
}

} // namespace

// GoogleTest goes first and takes its own flags out of the arguments, so the kit sees only the
// rest. The kit lives on the stack until all tests have run, since the menus are built while it
// exists.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    InterfaceKit kit(argc, argv);
    return RUN_ALL_TESTS();
}
