// The interface kit's start: the QApplication, the Qt main loop, the fonts and the alert
// sink. Create one on the main thread before any window, keep it for the life of the
// process's interface, and hand its loop to the application:
//
//     InterfaceKit kit(argc, argv);
//     TB303App app;                 // a BApplication
//     kit.Attach(&app);             // the application is serviced by the Qt loop
//     app.Run();
//
// Without a display (neither DISPLAY nor WAYLAND_DISPLAY set, and no QT_QPA_PLATFORM
// chosen) the offscreen platform is used, so headless runs and tests work; alerts then
// stay on standard error and pop-up menus and drags do nothing.
#pragma once

#include "kit/app/AlertSink.h"
#include "kit/interface/QtMainLoop.h"

#include <memory>

class BApplication;
class QApplication;

// Alerts as modal dialogs: an information icon, an empty title, the text and the buttons,
// the first one the default. Each alert is also written to standard error as the console
// sink writes it, for the logs of a program started from the desktop. From a thread other
// than the loop's, the dialog runs on the loop's thread and the caller waits for the button.
class DialogAlertSink : public AlertSink {
public:
    explicit DialogAlertSink(MainLoop& loop) : loop_(loop) {}
    int Go(const std::string& text, const std::vector<std::string>& buttons) override;

private:
    static int Show(const std::string& text, const std::vector<std::string>& buttons);

    MainLoop& loop_;
};

class InterfaceKit {
public:
    InterfaceKit(int& argc, char** argv);
    ~InterfaceKit();
    InterfaceKit(const InterfaceKit&) = delete;
    InterfaceKit& operator=(const InterfaceKit&) = delete;

    QtMainLoop& Loop() { return *loop_; }
    bool IsOffscreen() const { return offscreen_; }
    // Has the application serviced by this kit's loop (before its Run()).
    void Attach(BApplication* application);

    // The kit of the process, or null before one is made and after it is gone. Windows
    // find their main loop here.
    static InterfaceKit* Current();
    // Whether a kit made now would show its windows and alerts on a display rather than
    // off screen.
    static bool DisplayAvailable();

private:
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<QtMainLoop> loop_;
    std::unique_ptr<AlertSink> alertSink_;
    bool offscreen_ = false;
};
