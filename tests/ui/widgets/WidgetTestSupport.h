// Driving widgets as a user would, under Qt's offscreen platform: a shown window, a handler
// that records what controls send, mouse and key events delivered to the views' widgets,
// and grabbing a view into an image to read its pixels.
#pragma once

#include "kit/interface/GraphicsDefs.h"
#include "kit/interface/View.h"
#include "kit/interface/Window.h"

#include <QImage>
#include <Qt>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Keeps a copy of every message it receives.
class Recorder : public BHandler {
public:
    Recorder() : BHandler("recorder") {}
    void MessageReceived(BMessage* message) override { messages.push_back(*message); }

    std::vector<BMessage> messages;
};

// Processes Qt events (and so the window's queue) until nothing is left.
void Pump();

void Press(BView* view, BPoint where, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A move with the buttons still held.
void MoveTo(BView* view, BPoint where, Qt::MouseButtons held = Qt::LeftButton,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void Release(BView* view, BPoint where, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void Click(BView* view, BPoint where, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// A click on a text view's line edit, in its middle, as the user's pointer would make it:
// what the line edit does not take goes on to the view.
void ClickText(BView* textView, Qt::MouseButton button);

// Keys to a text view (its line edit), as typed.
void Key(BView* textView, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void Type(BView* textView, const char* text);

// The view as painted now.
QImage Grab(BView* view);
rgb_color PixelAt(const QImage& image, int x, int y);

// A shown window with a recorder among its handlers. Controls added with Add() are in the
// window; point their target at recorder().
class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    BWindow* window() const { return window_; }
    Recorder* recorder() const { return recorder_; }
    const std::vector<BMessage>& sent() const { return recorder_->messages; }
    // Adds the view to the window's top view (grey background).
    void Add(BView* view);
    BView* top() const { return top_; }

private:
    BWindow* window_ = nullptr;
    BView* top_ = nullptr;
    Recorder* recorder_ = nullptr;
};

std::ostream& operator<<(std::ostream& out, const rgb_color& c);
