#include "kit/interface/InterfaceDefs.h"

#include "kit/interface/KitEvents.h"

#include <QGuiApplication>
#include <QThread>

uint32_t modifiers() {
    // Inside an event's hooks the event's own state: a synthesized click with Shift reads
    // Shift even though no key is down on the keyboard.
    if (int64_t during = KitEvents::EventModifiers(); during >= 0)
        return uint32_t(during);
    if (QCoreApplication* app = QCoreApplication::instance();
        app != nullptr && QThread::currentThread() == app->thread())
        return ToKitModifiers(QGuiApplication::queryKeyboardModifiers());
    return KitEvents::LastModifiers();
}
