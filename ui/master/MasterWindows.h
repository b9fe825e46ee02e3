// The master's windows: the main window with its menus and panel, the bank window, the mix
// window, the MIDI config editor and the load and save panels, on Qt. It is also the hub's
// view of them (HubWindows): the hub calls it from its own thread, so every call posts to
// the window concerned and returns at once.
//
// Threads: built, shown and closed on the main thread, which services every window. The
// window pointers are set before the hub's thread starts and cleared only after it ended,
// so the hub reads them without a lock.
#pragma once

#include "hub/HubWindows.h"
#include "kit/app/Messenger.h"
#include "kit/storage/FilePanel.h"
#include "ui/master/MasterInterface.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>

class BApplication;
class BBitmap;
class BMenuBar;
class BMenuItem;
class BankWindow;
class CControlsView;
class CfgEditWin;
class ComputerKeyboard;
class ExportDialog;
class GeneratorWindow;
class COnlyWindow;
class InterfaceKit;
class MixWin;
class PanelTickPacer;
class QTimer;
class QWidget;

class MasterWindows : public MasterInterface, public HubWindows {
public:
    MasterWindows(BApplication* application, int& argc, char** argv);
    ~MasterWindows() override;

    // MasterInterface.
    HubWindows& Windows() override { return *this; }
    bool Build(HubRecords* hub, const ValueNameTable& drumInstruments,
               const MasterServices& services) override;
    BMessenger PanelMessenger() const override;
    void Show(const WindowsShown& shown) override;
    void ShowWindows(const WindowsShown& shown) override;
    WindowsShown Shown() const override;
    void ShowMenuMarks(const MainMenuMarks& marks) override;
    void Ask(const std::string& text, const std::vector<std::string>& buttons,
             std::function<void(int button)> answered) override;
    void ShowExport(bool midi) override;
    void ShowAbout(const char* text, const char* button) override;
    void PlayFromComputerKeyboard(bool on) override;
    void Close() override;

    // HubWindows.
    void PostToPanel(const BMessage& message) override;
    void PostToMixWindow(const BMessage& message) override;
    bool MainWindowHasFocus() override;
    bool IsMainEditor(const void* source) override;
    bool IsMainEditorControl(const void* source) override;
    void MirrorToMainEditor(EditorCall call) override;
    void MirrorToRowEditor(int32_t bank, int32_t slot, EditorCall call) override;
    const void* PanControlView() override;
    const void* RowPanReadout(int32_t row) override;
    void ShowConfigEditor() override;
    void ShowMixWindow() override;
    void ShowBankWindow() override;
    void ShowGenerator(int32_t bank, int32_t slot) override;
    void ConfigReplaced() override;
    void ToggleMenuMark(const void* item) override;
    void ShowLink(bool enabled, size_t peers) override;
    void SetInterfaceScale(float scale) override;
    void ShowUndo(const std::string& undo, const std::string& redo) override;
    void ShowLoadPanel(const BMessage& request) override;
    void ShowSavePanel(const BMessage& request) override;
    void QuitWindows() override;

    // For tests and the application.
    HubRecords* Hub() const { return hub_; }
    COnlyWindow* MainWindow() const { return main_; }
    CControlsView* Panel() const { return panel_; }
    BankWindow* Bank() const { return bank_; }
    MixWin* Mix() const { return mix_; }
    CfgEditWin* ConfigEditor() const { return config_; } // main thread
    BMenuBar* MenuBar() const { return menuBar_; }
    ExportDialog* LoopExport() const { return loopExport_.get(); } // null until first shown
    ComputerKeyboard* Keyboard() const { return keyboard_.get(); }
    GeneratorWindow* Generator() const { return generator_.get(); } // null until first shown

private:
    void OpenConfigEditor();
    // Whether a top-level widget is one of the rack's windows (the computer keyboard plays
    // in those only).
    bool IsRackWindow(const QWidget* window) const;
    BFilePanel& Panel(file_panel_mode mode);
    void ShowPanel(file_panel_mode mode, const BMessage& request);

    std::unique_ptr<InterfaceKit> ownKit_; // null when the process had one already
    InterfaceKit* kit_;
    BApplication* application_;
    HubRecords* hub_ = nullptr;
    COnlyWindow* main_ = nullptr;
    CControlsView* panel_ = nullptr;
    std::unique_ptr<PanelTickPacer> tickPacer_; // what the hub posts to the panel goes through it
    std::unique_ptr<QTimer> frameTimer_;        // main thread: the end of the pacer's frame
    std::shared_ptr<int> lifeline_ = std::make_shared<int>(); // work posted for later checks it
    BMenuBar* menuBar_ = nullptr;
    BMenuItem* undoItem_ = nullptr; // the Edit menu's; their labels change from any thread
    BMenuItem* redoItem_ = nullptr;
    BankWindow* bank_ = nullptr;
    MixWin* mix_ = nullptr;
    // The windows' loopers, to know at the end which windows are still there.
    BMessenger mainMessenger_;
    BMessenger bankMessenger_;
    BMessenger mixMessenger_;
    CfgEditWin* config_ = nullptr; // main thread only; null while no editor is open
    WindowsShown hiddenShown_;     // main thread: what the windows showed when all were hidden
    bool configRequested_ = false; // main thread: the hub's copy is on its way
    const void* panControl_ = nullptr;
    std::unique_ptr<BFilePanel> loadPanel_;
    std::unique_ptr<BFilePanel> savePanel_;
    std::unique_ptr<BBitmap> background_;
    MasterServices services_;
    std::unique_ptr<ExportDialog> loopExport_; // made when first asked for
    std::unique_ptr<ExportDialog> midiExport_;
    std::unique_ptr<GeneratorWindow> generator_; // main thread; made when first asked for
    std::unique_ptr<ComputerKeyboard> keyboard_; // main thread
};

// The factories RunInstance takes.
std::unique_ptr<MasterInterface> MakeMasterWindows(BApplication* application, int& argc,
                                                   char** argv);
std::unique_ptr<AlertDialogs> MakeAlertDialogs(BApplication* application, int& argc, char** argv);
