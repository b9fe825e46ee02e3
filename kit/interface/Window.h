// A window: a looper serviced by the main thread through the Qt main loop, with a
// top-level widget that holds its views. Messages posted to it (from any thread) are
// dispatched on the main thread in order, to the window or to one of its views; its
// queue may be searched and edited from the main thread while it dispatches, for
// coalescing. Other threads reach the window's views only under Lock() or by posting.
//
// Lifetime: create with new on the main thread (after the InterfaceKit); end with Quit()
// (or close it: B_QUIT_REQUESTED asks QuitRequested() first). Deleting the window deletes
// its views.
#pragma once

#include "kit/app/Looper.h"
#include "kit/interface/InterfaceDefs.h"
#include "kit/interface/Rect.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class BMenuBar;
class BView;
class QSize;
class QWidget;
class WindowWidget;

enum window_type : int32_t {
    B_UNTYPED_WINDOW = 0,
    B_TITLED_WINDOW = 1,
    B_MODAL_WINDOW = 3,
    B_DOCUMENT_WINDOW = 11,
    B_BORDERED_WINDOW = 20,
    B_FLOATING_WINDOW = 21,
};

// Window flags.
enum : uint32_t {
    B_NOT_MOVABLE = 0x00000001,
    B_NOT_RESIZABLE = 0x00000002,
    B_NOT_H_RESIZABLE = 0x00000004,
    B_NOT_V_RESIZABLE = 0x00000008,
    B_WILL_ACCEPT_FIRST_CLICK = 0x00000010,
    B_NOT_CLOSABLE = 0x00000020,
    B_NOT_ZOOMABLE = 0x00000040,
    B_AVOID_FRONT = 0x00000080,
    B_AVOID_FOCUS = 0x00002000,
    B_NOT_MINIMIZABLE = 0x00004000,
};

constexpr uint32_t B_CURRENT_WORKSPACE = 0;

class BWindow : public BLooper {
public:
    // frame: the content area on screen (inclusive edges, so (20, 20, 670, 458) is 651 by
    // 439 pixels). Create on the main thread.
    BWindow(BRect frame, const char* title, window_type type, uint32_t flags,
            uint32_t workspace = B_CURRENT_WORKSPACE);
    ~BWindow() override;

    // Show, Hide, Activate and Quit may be called from any thread: from another thread
    // they are posted to the window and happen in queue order. The first Show() starts
    // dispatching the window's queue.
    void Show();
    void Hide();
    bool IsHidden() const { return hidden_.load(std::memory_order_acquire); }
    // Brings the window to the front and gives it the keyboard.
    void Activate(bool active = true);
    bool IsActive() const;
    void Quit() override;
    // The default grants the request.
    bool QuitRequested() override;
    thread_id Run() override;

    void SetTitle(const char* title);
    const char* Title() const { return title_.c_str(); }
    window_type Type() const { return type_; }
    uint32_t Flags() const { return flags_; }

    // The content area in screen coordinates, and in its own (origin 0, 0).
    BRect Frame() const;
    BRect Bounds() const;
    void MoveTo(BPoint where);
    void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
    // Width and height as in BRect. The top views follow by their resizing rules.
    void ResizeTo(float width, float height);
    void ResizeBy(float dw, float dh);

    // Views at the top of the window. AddChild takes ownership.
    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    int32_t CountChildren() const { return int32_t(children_.size()); }
    BView* ChildAt(int32_t index) const;
    // The first view with that name, depth first.
    BView* FindView(const char* name) const;
    // The view that takes the keyboard, or null. Readable from any thread.
    BView* CurrentFocus() const { return focus_.load(std::memory_order_acquire); }

    // The menu bar whose shortcuts the window handles: Control + the item's letter invokes
    // the item before the focus view sees the key.
    void SetKeyMenuBar(BMenuBar* bar) { keyMenuBar_ = bar; }
    BMenuBar* KeyMenuBar() const { return keyMenuBar_; }

    // During an input event's hooks (KeyDown, MouseDown, …) the event as a message
    // (B_KEY_DOWN with "key", "modifiers", "bytes"; mouse events with "buttons",
    // "modifiers", "clicks"); otherwise the looper's current message.
    BMessage* CurrentMessage() const;

    void DispatchMessage(BMessage* message, BHandler* handler) override;
    void MessageReceived(BMessage* message) override;

    // Paints now what is waiting to be painted (main thread).
    void UpdateIfNeeded();

    // Kit-internal and for tests: the top-level widget.
    QWidget* Widget() const;
    // Kit-internal: the size of the top-level widget, the frame's at the interface scale.
    QSize ScaledSize() const;
    // Kit-internal (SetInterfaceScale): every window takes the new interface scale.
    static void InterfaceScaleChanged();

private:
    friend class BView;
    friend class WindowWidget;
    friend class KitEvents;
    friend class KitEventScope;

    void StartServicing();
    void SetFocusView(BView* view, bool notifyOld);
    void NavigateFrom(BView* view, bool backward);
    void ViewGoing(BView* view);
    bool HandleShortcut(uint32_t modifiers, char key);
    void DoShow();
    void DoHide();
    void DoActivate();

    std::string title_;
    window_type type_;
    uint32_t flags_;
    BRect frame_; // main thread only
    std::vector<BView*> children_;
    std::unique_ptr<WindowWidget> widget_;
    std::atomic<BView*> focus_{nullptr}; // written on the main thread
    BMenuBar* keyMenuBar_ = nullptr;
    std::atomic<bool> hidden_{true};
    bool servicing_ = false;           // main thread only
    BMessage* eventMessage_ = nullptr; // during an input event's hooks; main thread only
    int32_t inEvent_ = 0;              // input events being handled; main thread only
    bool quitAfterEvent_ = false;      // Quit() came from an event hook; main thread only
    bool qtFocusChange_ = false;       // Qt is moving the focus now; main thread only
};
