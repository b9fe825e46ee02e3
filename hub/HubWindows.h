// The hub's view of the master's windows. The interface fills it in; tests use doubles.
// Every call returns at once: posts go to the window's queue, and editor calls run later on
// the window's own thread.
#pragma once

#include "hub/PatternEditorSink.h"

#include <cstdint>
#include <functional>
#include <string>

class BMessage;

using EditorCall = std::function<void(PatternEditorSink&)>;

class HubWindows {
public:
    virtual ~HubWindows() = default;

    // The main panel (the main window's looper with the panel as handler).
    virtual void PostToPanel(const BMessage& message) = 0;
    virtual void PostToMixWindow(const BMessage& message) = 0;
    // True when the main window has a focused view.
    virtual bool MainWindowHasFocus() = 0;

    // Whether a message's "source" pointer is the main panel's pattern editor, for the
    // pattern-editor codes, or one of its tempo control and tune, level and pan knobs.
    virtual bool IsMainEditor(const void* source) = 0;
    virtual bool IsMainEditorControl(const void* source) = 0;

    // Runs the call on the main panel's editor, on the main window's thread.
    virtual void MirrorToMainEditor(EditorCall call) = 0;
    // Runs the call on the bank window's row editor that shows (bank, slot), if one does,
    // on the bank window's thread.
    virtual void MirrorToRowEditor(int32_t bank, int32_t slot, EditorCall call) = 0;

    // The two panel views that 'sett' names in its 'disp': the pan control and the selected
    // row's pan readout.
    virtual const void* PanControlView() = 0;
    virtual const void* RowPanReadout(int32_t row) = 0;

    // 'glob': open or bring the windows to the front. The config editor edits the hub's
    // live configuration through messages to the hub.
    virtual void ShowConfigEditor() = 0;
    virtual void ShowMixWindow() = 0;
    virtual void ShowBankWindow() = 0;
    // The pattern generator, writing into (bank, slot); -1 for both: the selected 303's
    // running pattern, whichever 303 that is when it generates.
    virtual void ShowGenerator(int32_t bank, int32_t slot) = 0;
    // Configuration 0 was replaced as a whole (a rack loaded, a copy from bank A, a 303
    // joining): an open config editor asks for it again.
    virtual void ConfigReplaced() = 0;
    // 'opts': toggles the mark of the menu item named by "source".
    virtual void ToggleMenuMark(const void* item) = 0;
    // The Edit menu: what Undo and Redo would take back or make again ("Cutoff", "Step 5");
    // empty when there is nothing, and the item is greyed.
    virtual void ShowUndo(const std::string& undo, const std::string& redo) = 0;

    // Shows the load or save panel; the chosen file comes back as a copy of `request` with
    // "refs", or "name" and "directory".
    virtual void ShowLoadPanel(const BMessage& request) = 0;
    virtual void ShowSavePanel(const BMessage& request) = 0;

    // The hub quits: close the bank and mix windows.
    virtual void QuitWindows() = 0;
};

// Windows that are not there (offline racks, tests that do not care): everything is dropped.
class NoWindows : public HubWindows {
public:
    void PostToPanel(const BMessage&) override {}
    void PostToMixWindow(const BMessage&) override {}
    bool MainWindowHasFocus() override { return true; }
    bool IsMainEditor(const void*) override { return false; }
    bool IsMainEditorControl(const void*) override { return false; }
    void MirrorToMainEditor(EditorCall) override {}
    void MirrorToRowEditor(int32_t, int32_t, EditorCall) override {}
    const void* PanControlView() override { return nullptr; }
    const void* RowPanReadout(int32_t) override { return nullptr; }
    void ShowConfigEditor() override {}
    void ShowMixWindow() override {}
    void ShowBankWindow() override {}
    void ShowGenerator(int32_t, int32_t) override {}
    void ConfigReplaced() override {}
    void ToggleMenuMark(const void*) override {}
    void ShowUndo(const std::string&, const std::string&) override {}
    void ShowLoadPanel(const BMessage&) override {}
    void ShowSavePanel(const BMessage&) override {}
    void QuitWindows() override {}
};
