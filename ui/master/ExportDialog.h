// The File menu's exports: "Export loops to file" renders loops of every running 303 into a
// WAV file (and, if asked, one file per 303) on a worker thread with a progress bar, while
// the live rack plays on; "Export MIDI file ..." writes the selected 303's pattern, or its
// song, as a standard MIDI file. Both start from a copy of the hub's state taken when the
// Export button is pressed.
//
// Threads: the dialog lives on the main thread; the hub delivers its copy on the hub's
// thread and the render runs on a worker, both reporting back through Qt's queued calls.
#pragma once

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class RackExports;
class HubRecords;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
struct RackState;

class ExportDialog : public QDialog {
public:
    enum class Kind { Loops, Midi };

    ExportDialog(Kind kind, HubRecords* hub, RackExports* exports, const std::string& folder);
    ~ExportDialog() override;

    // Shows the dialog ready for a new export, the 303 list matching the running ones.
    void Open(int32_t running303s, int32_t selected303);

    // For tests.
    QSpinBox* LoopsField() const { return loops_; }
    QComboBox* WhichField() const { return which_; }
    QCheckBox* StemsBox() const { return stems_; }
    QLineEdit* PathField() const { return path_; }
    QPushButton* ExportButton() const { return export_; }
    QProgressBar* Progress() const { return progress_; }
    QLabel* Status() const { return status_; }
    bool Busy() const { return busy_; }

private:
    void Choose();
    void Start();
    void Run(const RackState& state, int32_t count);
    void Finished(bool ok, const std::string& text);
    void Cancel();

    Kind kind_;
    HubRecords* hub_;
    RackExports* exports_; // not owned
    QSpinBox* loops_;
    QComboBox* which_;
    QCheckBox* stems_ = nullptr;
    QLineEdit* path_;
    QPushButton* export_;
    QPushButton* close_;
    QProgressBar* progress_;
    QLabel* status_;
    bool busy_ = false;               // main thread
    std::atomic<bool> cancel_{false}; // set on the main thread, read by the worker
    std::thread worker_;
    std::shared_ptr<int> lifeline_ = std::make_shared<int>(0); // queued calls check it
};
