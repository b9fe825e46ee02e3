/*
 * Sets up Qt in a fixed order: platform choice, QApplication, font, loop, then the alert sink if
 * there is a display. The kit publishes itself last and withdraws first, so Current() does not
 * hand out a half-built one. Alerts raised on other threads are posted to the loop and waited for.
 */
#include "kit/interface/InterfaceKit.h"
#include "kit/interface/InterfaceScale.h"

#include "kit/app/AlertSink.h"
#include "kit/app/Application.h"
#include "kit/interface/Font.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>

namespace {

std::atomic<InterfaceKit*>& CurrentKit() {
    static std::atomic<InterfaceKit*> kit{nullptr};
    return kit;
}

bool HasDisplay() {
    // A variable that is set but empty counts as not set.
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != 0;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

} // namespace

int DialogAlertSink::Go(const std::string& text, const std::vector<std::string>& buttons) {
    LogAlert(text);
    // On the loop's own thread the dialog is shown directly: waiting there for a posted task would
    // block the very thread that has to run it.
    if (loop_.IsLoopThread())
        return Show(text, buttons);
    // Shared because a promise cannot be copied, while the lambda that carries it may be.
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> chosen = answer->get_future();
    loop_.Post([text, buttons, answer] { answer->set_value(Show(text, buttons)); });
    return chosen.get();
}

int DialogAlertSink::Show(const std::string& text, const std::vector<std::string>& buttons) {
    QMessageBox box(QMessageBox::Information, QString(), QString::fromStdString(text));
    box.setWindowModality(Qt::ApplicationModal);
    std::vector<QPushButton*> pushButtons;
    for (const std::string& label : buttons)
        pushButtons.push_back(
            box.addButton(QString::fromStdString(label), QMessageBox::AcceptRole));
    if (pushButtons.empty())
        pushButtons.push_back(box.addButton(QMessageBox::Ok));
    box.setDefaultButton(pushButtons.front());
    box.exec();
    for (size_t i = 0; i < pushButtons.size(); ++i) {
        if (box.clickedButton() == pushButtons[i])
            return int(i);
    }
    // Closed without one of these buttons: counts as the first, the default.
    return 0;
}

InterfaceKit::InterfaceKit(int& argc, char** argv) {
    // Must come before the QApplication is made, which reads the variable once as it starts.
    if (!HasDisplay())
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    application_ = std::make_unique<QApplication>(argc, argv);
    // Asks Qt which platform it really loaded, since the variable or a command-line argument may
    // have chosen it.
    offscreen_ = QGuiApplication::platformName() == QLatin1String("offscreen");
    QApplication::setFont(ScaledFont(be_plain_font->ToQFont()));
    loop_ = std::make_unique<QtMainLoop>();
    if (!offscreen_) {
        alertSink_ = std::make_unique<DialogAlertSink>(*loop_);
        SetAlertSink(alertSink_.get());
    }
    CurrentKit().store(this);
}

InterfaceKit::~InterfaceKit() {
    CurrentKit().store(nullptr);
    // The sink is unhooked while the loop it posts to still exists, and the loop goes before the
    // QApplication.
    if (alertSink_ != nullptr)
        SetAlertSink(nullptr);
    loop_.reset();
    application_.reset();
}

void InterfaceKit::Attach(BApplication* application) {
    if (application != nullptr)
        application->SetMainLoop(loop_.get());
}

InterfaceKit* InterfaceKit::Current() {
    return CurrentKit().load();
}

bool InterfaceKit::DisplayAvailable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // Compares just the first nine characters, so a platform name followed by options still counts
    // as offscreen.
    return HasDisplay() && (platform == nullptr || std::strncmp(platform, "offscreen", 9) != 0);
}
