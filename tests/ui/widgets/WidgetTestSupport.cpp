/*
 * Turns a test's calls into Qt events, and Qt's painting back into pixels. Mouse helpers deliver
 * to a view's widget, key helpers and ClickText to the line edit inside it; they then pump the
 * queue, so that a test can look at the results when the call returns. A global environment makes
 * the interface kit once, and the fixture opens a window with a recorder for each test on top of
 * it.
 */
#include "WidgetTestSupport.h"

#include "kit/interface/InterfaceKit.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>

namespace {

// Falls back to the view's own widget when it has no line edit among its descendants.
QWidget* EditOf(BView* view) {
    if (auto* edit = view->Widget()->findChild<QLineEdit*>())
        return edit;
    return view->Widget();
}

void SendMouse(BView* view, QEvent::Type type, BPoint where, Qt::MouseButton button,
               Qt::MouseButtons held, Qt::KeyboardModifiers modifiers) {
    QWidget* widget = view->Widget();
    const QPointF local(where.x, where.y);
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent event(type, local, local, global, button, held, modifiers);
    QApplication::sendEvent(widget, &event);
    Pump();
}

// One kit for the whole test program, made before any test runs.
class KitEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Qt chooses its platform when the application object is made, so this has to come before
        // the kit.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        kit_ = std::make_unique<InterfaceKit>(argc_, argv_);
    }
    void TearDown() override { kit_.reset(); }

private:
    // Qt's application object refers to argc and argv for its whole life, so they are members;
    // kit_, declared last, is destroyed before them.
    int argc_ = 1;
    char name_[16] = "widget-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<InterfaceKit> kit_;
};

// Registered during static initialization, before the tests run. GoogleTest owns the environment
// and deletes it.
[[maybe_unused]] ::testing::Environment* const kKit =
    ::testing::AddGlobalTestEnvironment(new KitEnvironment);

} // namespace

void Pump() {
    // Handling one event can post another, so the queue is gone through four times.
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents(QEventLoop::AllEvents);
}

void ClickText(BView* textView, Qt::MouseButton button) {
    QWidget* edit = EditOf(textView);
    const QPointF local(edit->width() / 2.0, edit->height() / 2.0);
    const QPointF global = edit->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, local, global, button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(edit, &press);
    Pump();
    QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(edit, &release);
    Pump();
}

void Press(BView* view, BPoint where, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    // Qt counts the button going down among the held ones, but on a release no longer the one
    // going up.
    SendMouse(view, QEvent::MouseButtonPress, where, button, button, modifiers);
}

void MoveTo(BView* view, BPoint where, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers) {
    SendMouse(view, QEvent::MouseMove, where, Qt::NoButton, held, modifiers);
}

void Release(BView* view, BPoint where, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    SendMouse(view, QEvent::MouseButtonRelease, where, button, Qt::NoButton, modifiers);
}

void Click(BView* view, BPoint where, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    Press(view, where, button, modifiers);
    Release(view, where, button, modifiers);
}

void Key(BView* textView, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(EditOf(textView), key, modifiers);
    Pump();
}

void Type(BView* textView, const char* text) {
    QTest::keyClicks(EditOf(textView), QString::fromUtf8(text));
    Pump();
}

QImage Grab(BView* view) {
    Pump();
    // RGB32 pixels are opaque, so two pictures compare by colour alone.
    return view->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

rgb_color PixelAt(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return make_color(uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p)));
}

std::ostream& operator<<(std::ostream& out, const rgb_color& c) {
    // Without the casts the 8-bit components would print as characters.
    return out << "(" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ", "
               << int(c.alpha) << ")";
}

void WidgetTest::SetUp() {
    window_ = new BWindow(BRect(50, 50, 649, 449), "widget test", B_TITLED_WINDOW, 0);
    top_ = new BView(window_->Bounds(), "top", B_FOLLOW_ALL, B_WILL_DRAW);
    top_->SetViewColor(210, 210, 210);
    window_->AddChild(top_);
    recorder_ = new Recorder;
    window_->AddHandler(recorder_);
    window_->Show();
    window_->Activate();
    Pump();
}

void WidgetTest::TearDown() {
    window_->Lock();
    // The recorder leaves the window before it quits and is deleted after the queue has been
    // pumped, so that quitting does not meet a deleted handler.
    window_->RemoveHandler(recorder_);
    window_->Quit();
    Pump();
    delete recorder_;
}

void WidgetTest::Add(BView* view) {
    top_->AddChild(view);
}
