/*
 * Wraps a Qt file dialog and turns the file chosen in it into a message. The constructor sets the
 * dialog up for opening or saving and connects its fileSelected signal to Chosen, which copies the
 * stored message or makes a default one, adds the path and sends it to the target. Show returns at
 * once; the choice arrives later as that message.
 */
#include "kit/storage/FilePanel.h"

#include "kit/app/TypeCodes.h"

#include <QFileDialog>
#include <QFileInfo>

BFilePanel::BFilePanel(file_panel_mode mode, const BMessenger& target, const std::string& directory)
    : mode_(mode), target_(target), dialog_(std::make_unique<QFileDialog>()) {
    // Qt's own dialog: the same on every desktop, and reachable by tests and scripts.
    dialog_->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog_->setModal(false);
    dialog_->setAcceptMode(mode == B_SAVE_PANEL ? QFileDialog::AcceptSave
                                                : QFileDialog::AcceptOpen);
    // A save panel takes a name that does not exist yet, an open panel only an existing file.
    dialog_->setFileMode(mode == B_SAVE_PANEL ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    SetPanelDirectory(directory);
    // The lambda keeps this, and the panel owns the dialog, so the connection does not outlive it.
    QObject::connect(dialog_.get(), &QFileDialog::fileSelected,
                     [this](const QString& file) { Chosen(file.toStdString()); });
}

// Defined here because unique_ptr needs the complete QFileDialog to delete it, and the header only
// declares that class.
BFilePanel::~BFilePanel() = default;

void BFilePanel::SetTitle(const char* title) {
    dialog_->setWindowTitle(QString::fromUtf8(title));
}

void BFilePanel::SetMessage(const BMessage& message) {
    message_ = message;
    hasMessage_ = true;
}

void BFilePanel::SetPanelDirectory(const std::string& directory) {
    dialog_->setDirectory(QString::fromStdString(directory));
}

void BFilePanel::SetDefaultSuffix(const char* suffix) {
    dialog_->setDefaultSuffix(QString::fromUtf8(suffix));
}

void BFilePanel::Show() {
    // Re-reading the folder shows files saved since the panel was last open.
    dialog_->setDirectory(dialog_->directory().absolutePath());
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void BFilePanel::Hide() {
    dialog_->hide();
}

bool BFilePanel::IsShowing() const {
    return dialog_->isVisible();
}

void BFilePanel::Chosen(const std::string& path) {
    BMessage message = hasMessage_
                           ? message_
                           : BMessage(mode_ == B_SAVE_PANEL ? B_SAVE_REQUESTED : B_REFS_RECEIVED);
    if (mode_ == B_SAVE_PANEL) {
        const QFileInfo info(QString::fromStdString(path));
        // Fields of these names that came with the stored message make way for the chosen file.
        // For /songs/one.b62rack the directory is /songs and the name one.b62rack.
        message.RemoveName("directory");
        message.RemoveName("name");
        message.AddRef("directory", info.absolutePath().toStdString().c_str());
        message.AddString("name", info.fileName().toStdString().c_str());
    } else {
        message.RemoveName("refs");
        message.AddRef("refs", path.c_str());
    }
    target_.SendMessage(&message);
}
