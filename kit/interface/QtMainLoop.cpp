#include "kit/interface/QtMainLoop.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

QtMainLoop::QtMainLoop() : receiver_(new QObject()) {}

QtMainLoop::~QtMainLoop() {
    delete receiver_; // work still queued for it is dropped with it
}

void QtMainLoop::Post(std::function<void()> work) {
    QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
}

void QtMainLoop::Run() {
    QCoreApplication::exec();
}

void QtMainLoop::Quit() {
    // Queued, so that a Quit() before Run() still ends the Run() that follows.
    QMetaObject::invokeMethod(
        receiver_, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

bool QtMainLoop::IsLoopThread() const {
    return QThread::currentThread() == receiver_->thread();
}
