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

#include "kit/interface/QtMainLoop.h"

#include <memory>

class AlertSink;
class BApplication;
class QApplication;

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

private:
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<QtMainLoop> loop_;
    std::unique_ptr<AlertSink> alertSink_;
    bool offscreen_ = false;
};
