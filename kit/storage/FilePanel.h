// The load and save panels: Qt file dialogs, not modal, hidden when a choice is made.
//
// An open panel sends a copy of its message with the chosen file as the entry reference
// "refs" (B_REFS_RECEIVED when no message was set). A save panel sends a copy with the
// folder as the entry reference "directory" and the typed file name as the string "name"
// (B_SAVE_REQUESTED when no message was set). Cancelling sends nothing.
//
// Main thread only; the panel must outlive what it shows (delete hides it).
#pragma once

#include "kit/app/Message.h"
#include "kit/app/Messenger.h"

#include <memory>
#include <string>

class QFileDialog;

enum file_panel_mode : int32_t { B_OPEN_PANEL = 0, B_SAVE_PANEL = 1 };

class BFilePanel {
public:
    BFilePanel(file_panel_mode mode, const BMessenger& target, const std::string& directory);
    ~BFilePanel();
    BFilePanel(const BFilePanel&) = delete;
    BFilePanel& operator=(const BFilePanel&) = delete;

    void SetTitle(const char* title);
    // What the panel sends when a file is chosen; copied.
    void SetMessage(const BMessage& message);
    void SetPanelDirectory(const std::string& directory);
    // Save panel: added to a typed name that has no extension ("b62rack", without the dot).
    void SetDefaultSuffix(const char* suffix);
    // Shows the panel (or brings it to the front), re-reading its folder.
    void Show();
    void Hide();
    bool IsShowing() const;
    file_panel_mode Mode() const { return mode_; }

    // For tests: the dialog behind the panel.
    QFileDialog* Dialog() const { return dialog_.get(); }

private:
    void Chosen(const std::string& path);

    file_panel_mode mode_;
    BMessenger target_;
    BMessage message_;
    bool hasMessage_ = false;
    std::unique_ptr<QFileDialog> dialog_;
};
