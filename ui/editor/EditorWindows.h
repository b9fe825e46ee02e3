// The plugin editor's window on Qt: the rack's main panel (CControlsView) for its one 303,
// under a menu bar with the Edit menu, in an EditorWindow. The controls that belong to the
// rack rather than to one 303 (MIDI ports, global channels, the selection, the sync master
// and receive channel of the row) are hidden. It is also the hub's view of the window
// (HubWindows): the hub calls it from its own thread, so every call posts to the window.
//
// Threads: built, started and closed on the main thread, which services the window. The
// window pointers are set before the hub's thread starts and cleared after it ended.
#pragma once

#include "hub/HubWindows.h"
#include "ui/editor/EditorInterface.h"

#include <memory>
#include <string>

class BBitmap;
class BMenuItem;
class CControlsView;
class EditorWindow;
class GeneratorWindow;
class InterfaceKit;
class QWindow;

class EditorWindows : public EditorInterface, public HubWindows {
public:
    EditorWindows(int& argc, char** argv);
    ~EditorWindows() override;

    // EditorInterface.
    HubWindows& Windows() override { return *this; }
    MainLoop& Loop() override;
    bool Build(HubRecords* hub, const ValueNameTable& drumInstruments,
               const EditorServices& services) override;
    void Start() override;
    void Show() override;
    void Hide() override;
    void SetTitle(const std::string& title) override;
    void
    Embed(uint64_t parent,
          std::function<void(uint64_t window, uint32_t width, uint32_t height)> embedded) override;
    void Close() override;

    // HubWindows.
    void PostToPanel(const BMessage& message) override;
    void PostToMixWindow(const BMessage&) override {}
    bool MainWindowHasFocus() override;
    bool IsMainEditor(const void* source) override;
    bool IsMainEditorControl(const void* source) override;
    void MirrorToMainEditor(EditorCall call) override;
    void MirrorToRowEditor(int32_t, int32_t, EditorCall) override {}
    const void* PanControlView() override;
    const void* RowPanReadout(int32_t row) override;
    void ShowConfigEditor() override {}
    void ShowMixWindow() override {}
    void ShowBankWindow() override {}
    void ShowGenerator(int32_t bank, int32_t slot) override;
    void ConfigReplaced() override {}
    void ToggleMenuMark(const void*) override {}
    void ShowUndo(const std::string& undo, const std::string& redo) override;
    void ShowLoadPanel(const BMessage&) override {}
    void ShowSavePanel(const BMessage&) override {}
    void QuitWindows() override {}

    // For tests.
    EditorWindow* Window() const { return window_; }
    CControlsView* Panel() const { return panel_; }

private:
    class DrawnWatch;

    void HideRackControls();

    std::unique_ptr<InterfaceKit> kit_;
    HubRecords* hub_ = nullptr;
    EditorWindow* window_ = nullptr;
    CControlsView* panel_ = nullptr;
    BMenuItem* undoItem_ = nullptr; // main thread
    BMenuItem* redoItem_ = nullptr;
    std::unique_ptr<BBitmap> background_;
    std::unique_ptr<GeneratorWindow> generator_; // main thread; made when first asked for
    std::unique_ptr<DrawnWatch> drawnWatch_;
    std::unique_ptr<QWindow> host_; // main thread: the host's window the editor is in
    EditorServices services_;
};

// The factory the editor mode takes.
std::unique_ptr<EditorInterface> MakeEditorWindows(int& argc, char** argv);
