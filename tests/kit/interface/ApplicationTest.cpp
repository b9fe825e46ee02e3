// The kit's start: the application and the windows share the Qt loop of the main thread;
// without a display the offscreen platform and the console alerts are chosen; the fonts
// are DejaVu Sans at pixel sizes.
#include "KitTestSupport.h"

#include "kit/app/AlertSink.h"
#include "kit/app/Application.h"
#include "kit/app/Messenger.h"
#include "kit/interface/Alert.h"
#include "kit/interface/InterfaceKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint32_t kPing = FourCC("ping");

class LoopApp : public BApplication {
public:
    LoopApp() : BApplication(Signature().c_str()) {}
    static std::string Signature() {
        return "application/x-vnd.brume62-kit-test-" + std::to_string(getpid());
    }
    void ReadyToRun() override { ready = true; }
    void MessageReceived(BMessage* message) override {
        if (message->what != kPing) {
            BApplication::MessageReceived(message);
            return;
        }
        pingThread = std::this_thread::get_id();
        Quit();
    }
    bool ready = false;
    std::thread::id pingThread;
};

TEST(Kit, ApplicationAndWindowsShareTheQtLoopOfTheMainThread) {
    InterfaceKit* kit = InterfaceKit::Current();
    ASSERT_NE(kit, nullptr);
    auto* app = new LoopApp();
    kit->Attach(app);
    EXPECT_EQ(&app->GetMainLoop(), &kit->Loop());
    auto* window = new RecordingWindow();
    window->Show();

    // Another thread posts to the window, then, once the window has it, to the application.
    std::thread poster([window, app] {
        window->PostMessage(FourCC("wind"));
        while (window->Count() == 0)
            std::this_thread::yield();
        BMessenger(app).SendMessage(kPing);
    });
    app->Run(); // returns when the application quits
    poster.join();
    EXPECT_TRUE(app->ready);
    EXPECT_EQ(app->pingThread, std::this_thread::get_id());
    EXPECT_EQ(window->received.at(0).thread, std::this_thread::get_id());
    delete app;
    window->Lock();
    window->Quit();
}

TEST(Kit, ChoosesOffscreenWithoutDisplayAndKeepsConsoleAlerts) {
    // The kit records its choice in the environment: offscreen, chosen by the test's
    // caller or by the kit for want of a display.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || std::string(platform) != "offscreen")
        GTEST_SKIP() << "running on a display";
    EXPECT_TRUE(InterfaceKit::Current()->IsOffscreen());
    // Offscreen the console sink stays: alerts take the scripted or the first button.
    auto* console = dynamic_cast<ConsoleAlertSink*>(&CurrentAlertSink());
    ASSERT_NE(console, nullptr);
    EXPECT_EQ((new BAlert("", "Nosedive: gone\n", "OK", "Cancel"))->Go(), 0);
    console->ScriptAnswers({1});
    EXPECT_EQ((new BAlert("", "Save first?", "OK", "Cancel"))->Go(), 1);
}

// The sink a kit on a display installs, driven here as a user would: the dialog is found as
// the application's modal widget and answered with a click or the Return key.
TEST(Kit, DialogAlertsAreModalAndAnswerWithTheButtonChosen) {
    DialogAlertSink dialogs(InterfaceKit::Current()->Loop());
    const struct {
        const char* name;
        bool otherThread;
        int click; // the button clicked, or -1 for the Return key
        int answer;
    } cases[] = {
        {"Return takes the first button", false, -1, 0},
        {"the second button clicked", false, 1, 1},
        {"from another thread", true, 1, 1},
        {"Return from another thread", true, -1, 0},
    };
    const std::string text = "Nosedive: bad port id\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList labels;
        QString shown, title;
        bool modal = false, informative = false, defaultFirst = false;
        // Answers the dialog once it is up, from the Qt loop of the main thread.
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            answerer.stop();
            shown = box->text();
            title = box->windowTitle();
            modal = box->isModal();
            informative = box->icon() == QMessageBox::Information;
            const QList<QAbstractButton*> buttons = box->buttons();
            for (QAbstractButton* button : buttons)
                labels << button->text();
            labels.sort(); // the layout orders the buttons as the platform likes
            defaultFirst = box->defaultButton() != nullptr &&
                           box->defaultButton()->text() == QString("Yes, and?");
            if (c.click < 0) {
                QTest::keyClick(box, Qt::Key_Return);
                return;
            }
            for (QAbstractButton* button : buttons)
                if (button->text() == (c.click == 0 ? "Yes, and?" : "OK...Try again"))
                    button->click();
        });
        answerer.start(10);
        int answer = -2;
        if (c.otherThread) {
            std::atomic<bool> done{false};
            std::thread caller([&] {
                answer = dialogs.Go(text, {"Yes, and?", "OK...Try again"});
                done.store(true);
            });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!done.load() && std::chrono::steady_clock::now() < deadline)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (!done.load()) // the test fails; the caller must not outlive it
                if (auto* box = QApplication::activeModalWidget())
                    box->close();
            caller.join();
        } else {
            answer = dialogs.Go(text, {"Yes, and?", "OK...Try again"});
        }
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(shown.toStdString(), text);
        EXPECT_TRUE(title.isEmpty());
        EXPECT_TRUE(modal);
        EXPECT_TRUE(informative);
        EXPECT_TRUE(defaultFirst);
        EXPECT_EQ(labels, QStringList({"OK...Try again", "Yes, and?"}));
    }
}

TEST(Kit, FontsAreDejaVuAtPixelSizes) {
    EXPECT_EQ(QFontInfo(be_plain_font->ToQFont()).family(), "DejaVu Sans");
    BFont big = *be_bold_font;
    big.SetSize(24);
    EXPECT_TRUE(QFontInfo(big.ToQFont()).bold());
    EXPECT_EQ(QFontInfo(big.ToQFont()).pixelSize(), 24);
    font_height height;
    big.GetHeight(&height);
    EXPECT_GT(height.ascent, 15);
    EXPECT_GT(big.StringWidth("Brume62"), be_bold_font->StringWidth("Brume62"));
}

} // namespace
