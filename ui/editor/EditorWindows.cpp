/*
 * Puts one panel and its Edit menu into a single window and carries calls from other threads to
 * it. Build makes it all hidden, Start runs the window's queue and connects the controls to the
 * hub, and Show or Embed brings it on screen and arms a watch for the next paint. The hub's calls
 * become messages or tasks in the window's queue, most of the owner's become tasks in the main
 * loop. Some queries read the pointers directly, so these must not change while the hub's thread
 * runs.
 */
#include "ui/editor/EditorWindows.h"

#include "hub/HubRecords.h"
#include "kit/app/Message.h"
#include "kit/interface/Bitmap.h"
#include "kit/interface/Button.h"
#include "kit/interface/InterfaceKit.h"
#include "kit/interface/InterfaceScale.h"
#include "kit/interface/MenuBar.h"
#include "kit/interface/MenuItem.h"
#include "kit/interface/StringView.h"
#include "rack/MessageCodes.h"
#include "ui/editor/EditorWindow.h"
#include "ui/master/Background.h"
#include "ui/master/MainMenus.h"
#include "ui/panel/CControlsView.h"
#include "ui/pattern/GeneratorWindow.h"
#include "ui/pattern/SeqEdit.h"
#include "ui/song/SongEdit.h"
#include "ui/widgets/ModeCtrl.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>

namespace {

constexpr float kPanelWidth = 650;
constexpr float kPanelHeight = 438;

} // namespace

// Tells the editor's owner when the window has been painted after a show: the first paint
// of a view in it (the views cover the whole window, which then gets none of its own), once
// Qt has gone through the pass.
class EditorWindows::DrawnWatch : public QObject {
public:
    DrawnWatch(QWidget* window, MainLoop& loop, std::function<void()> drawn)
        : window_(window), loop_(loop), drawn_(std::move(drawn)) {
        // On the application object the filter sees the events of all widgets, hence the window
        // test in eventFilter. Qt removes the filter when this object is destroyed.
        QApplication::instance()->installEventFilter(this);
    }
    // Main thread: the next paint is the one to report.
    void Arm() { armed_ = true; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        // The type test has to come before the cast, since objects that are not widgets pass
        // through here too.
        if (armed_ && event->type() == QEvent::Paint && object->isWidgetType() &&
            static_cast<QWidget*>(object)->window() == window_) {
            // Disarmed before posting, so that the other views painted in the same pass do not
            // report again.
            armed_ = false;
            // After the paint and its children's, which come in the same pass.
            loop_.Post([drawn = drawn_] {
                if (drawn)
                    drawn();
            });
        }
        // False lets the event go on to its receiver; true would swallow the paint.
        return false;
    }

private:
    QWidget* window_;
    MainLoop& loop_;
    std::function<void()> drawn_;
    bool armed_ = false;
};

EditorWindows::EditorWindows(int& argc, char** argv)
    : kit_(std::make_unique<InterfaceKit>(argc, argv)) {}

EditorWindows::~EditorWindows() {
    // After an explicit Close this finds null pointers and has nothing left to do. kit_ is the
    // first member declared, so it is destroyed last, after the bitmap and the other members.
    Close();
}

MainLoop& EditorWindows::Loop() {
    return kit_->Loop();
}

bool EditorWindows::Build(HubRecords* hub, const ValueNameTable& drumInstruments,
                          const EditorServices& services) {
    services_ = services;
    hub_ = hub;
    ::SetInterfaceScale(services.interfaceScale);
    window_ = new EditorWindow(BRect(40, 40, 40 + kPanelWidth, 40 + kPanelHeight),
                               services.title.c_str(), services.closed);

    auto* bar = new BMenuBar(BRect(0, 0, kPanelWidth, 20), "mbar");
    bar->SetFont(be_bold_font);
    bar->AddItem(BuildEditMenu(hub->Target()));
    undoItem_ = bar->FindItem(msg::undo);
    redoItem_ = bar->FindItem(msg::redo);
    window_->AddChild(bar);
    window_->SetKeyMenuBar(bar);
    // A BRect's height is one less than the pixel rows it covers. A bar from 0 to 20 has height 20
    // and covers 21 rows, so the panel runs from 21 to 459 and the window grows by 21 to keep all
    // of it visible.
    const float barHeight = bar->Bounds().Height() + 1;
    window_->ResizeBy(0, barHeight);

    panel_ = new CControlsView(BRect(0, barHeight, kPanelWidth, barHeight + kPanelHeight),
                               "controlsview", drumInstruments);
    window_->AddChild(panel_);
    panel_->SetSelectedSource([] { return 0; }); // the one 303 is 303 0
    panel_->SongEditor()->SetHub(hub);
    HideRackControls();

    BackgroundResult background = LoadBackground(services.appDirectory);
    if (background.tile) {
        // The panel gets a bare pointer, so the bitmap is kept in a member that lasts beyond
        // Close. With neither a tile nor a failure the panel keeps its own colour.
        background_ = std::move(background.tile);
        panel_->SetTile(background_.get());
    } else if (background.failed) {
        panel_->SetViewColor(rgb_color{210, 210, 210, 255});
    }
    drawnWatch_ = std::make_unique<DrawnWatch>(window_->Widget(), kit_->Loop(), services.drawn);
    return true;
}

// The rack's choices that mean nothing for one 303 in a plugin host: the host routes MIDI
// and sets the transport's sync, and there is no other 303 to select or follow.
void EditorWindows::HideRackControls() {
    BView* views[] = {panel_->InputPortSelector(),
                      panel_->OutputPortSelector(),
                      panel_->GlobalReceiveSelector(),
                      panel_->GlobalTransmitSelector(),
                      panel_->SelectedNumber(),
                      panel_->RowSelect(0),
                      panel_->RowSync(0),
                      panel_->RowReceive(0)};
    for (BView* view : views)
        if (view != nullptr)
            view->Hide();
}

void EditorWindows::Start() {
    // Hidden, the window works all the same: its queue runs from the start.
    window_->Run();
    // The queue is running by now, so the views are touched only under the window's lock.
    if (window_->Lock()) {
        panel_->MakeFocus(true);
        window_->Unlock();
    }
    panel_->SetTargets(hub_->Target(), hub_->Target());
}

void EditorWindows::Show() {
    if (window_ == nullptr)
        return;
    kit_->Loop().Post([this] {
        // Tested again because Close may have run between the post and this task.
        if (window_ == nullptr)
            return;
        // Armed before Show, or the first paint could pass unreported.
        drawnWatch_->Arm();
        window_->Show();
        window_->Activate();
        // Shown already, the window is not painted again: it counts as drawn now.
        window_->Widget()->update();
    });
}

void EditorWindows::Hide() {
    if (window_ != nullptr)
        window_->Hide();
}

void EditorWindows::SetTitle(const std::string& title) {
    // The title is captured by value: the task runs later, when the caller's string may be gone.
    kit_->Loop().Post([this, title] {
        if (window_ != nullptr)
            window_->SetTitle(title.c_str());
    });
}

void EditorWindows::Embed(
    uint64_t parent,
    std::function<void(uint64_t window, uint32_t width, uint32_t height)> embedded) {
    kit_->Loop().Post([this, parent, embedded = std::move(embedded)] {
        // Each way out calls embedded once, with zeros on failure, so the caller is not left
        // waiting.
        if (window_ == nullptr || parent == 0) {
            embedded(0, 0, 0);
            return;
        }
        QWidget* widget = window_->Widget();
        widget->winId(); // the window is made now, to be given its parent
        // This wraps the host's existing window; host_ owns the wrapper, not the window itself.
        host_.reset(QWindow::fromWinId(WId(parent)));
        if (host_ == nullptr || widget->windowHandle() == nullptr) {
            embedded(0, 0, 0);
            return;
        }
        widget->windowHandle()->setParent(host_.get());
        window_->MoveTo(0, 0);
        drawnWatch_->Arm();
        window_->Show();
        embedded(uint64_t(widget->winId()), uint32_t(widget->width()), uint32_t(widget->height()));
    });
}

void EditorWindows::Close() {
    // The watch holds a pointer to the window's widget, so it goes before the window does.
    generator_.reset();
    drawnWatch_.reset();
    // Quit must be called with the window locked. It takes the attached views along, so panel_ is
    // only cleared below, not deleted.
    if (window_ != nullptr && window_->Lock())
        window_->Quit();
    window_ = nullptr;
    panel_ = nullptr;
    // Last, because setParent made the editor's native window a child of host_, and a QWindow
    // deletes its children: reset earlier, it would take the handle from a live widget.
    host_.reset();
}

void EditorWindows::PostToPanel(const BMessage& message) {
    if (window_ == nullptr)
        return;
    BMessage copy(message);
    // Naming panel_ as the handler delivers the message to the panel rather than to the window.
    window_->PostMessage(&copy, panel_);
}

bool EditorWindows::MainWindowHasFocus() {
    // Without a window the answer is true, as if it had the focus.
    return window_ == nullptr || window_->CurrentFocus() != nullptr;
}

bool EditorWindows::IsMainEditor(const void* source) {
    return panel_ != nullptr && source != nullptr && panel_->IsEditor(source);
}

bool EditorWindows::IsMainEditorControl(const void* source) {
    return panel_ != nullptr && source != nullptr && panel_->IsEditorControl(source);
}

void EditorWindows::MirrorToMainEditor(EditorCall call) {
    // The pattern editor is looked up when the task runs, on the window's thread, not when the hub
    // calls.
    if (window_ != nullptr)
        window_->PostTask([this, call = std::move(call)] { call(*panel_->PatternEditor()); });
}

const void* EditorWindows::PanControlView() {
    return panel_ != nullptr ? panel_->PanControl() : nullptr;
}

const void* EditorWindows::RowPanReadout(int32_t row) {
    return panel_ != nullptr ? panel_->RowPanReadout(row) : nullptr;
}

void EditorWindows::ShowGenerator(int32_t bank, int32_t slot) {
    if (window_ == nullptr)
        return;
    window_->PostTask([this, bank, slot] {
        // Made inside the task, so it is created and used on one thread. Two requests in a row
        // make one generator window, opened twice.
        if (!generator_)
            generator_ = std::make_unique<GeneratorWindow>(hub_->Target());
        generator_->Open(bank, slot);
    });
}

void EditorWindows::ShowUndo(const std::string& undo, const std::string& redo) {
    // Both labels are copied into the task, which outlives the hub's call.
    if (window_ != nullptr)
        window_->PostTask([this, undo, redo] { ShowUndoLabels(undoItem_, redoItem_, undo, redo); });
}

std::unique_ptr<EditorInterface> MakeEditorWindows(int& argc, char** argv) {
    return std::make_unique<EditorWindows>(argc, argv);
}
