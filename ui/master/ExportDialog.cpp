/*
 * Collects the settings of an export and carries it across three threads. Start() asks the hub for
 * the rack's state, the hub's callback copies it and posts Run() to the main thread, and Run()
 * either writes the MIDI file at once or starts worker_ to render the loops. The worker posts its
 * progress and its end back, where Finished() unlocks the dialog. busy_ spans the whole trip and
 * keeps a second export from starting; cancel_ is the one member the main thread changes while the
 * worker reads it.
 */
#include "ui/master/ExportDialog.h"

#include "hub/HubRecords.h"
#include "hub/RackExports.h"
#include "kit/interface/InterfaceKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <ctime>

namespace {

// Runs `work` on the main thread later, unless the dialog is gone by then. The kit's loop
// carries it (its queue is ours, so the hand-over is visible to the race checkers).
template <typename Work>
void OnMainThread(const std::weak_ptr<int>& lifeline, Work work) {
    // The lifeline is tested inside the posted call, on the thread that destroys the dialog, so
    // the dialog cannot vanish between the test and the work. Without a current kit the work is
    // dropped.
    if (InterfaceKit* kit = InterfaceKit::Current())
        kit->Loop().Post([lifeline, work = std::move(work)]() mutable {
            if (!lifeline.expired())
                work();
        });
}

// "take.wav" → "take-stems" beside it.
std::string StemsFolder(const std::string& path) {
    // Only the last suffix goes: "take.2.wav" gives "take.2-stems".
    const QFileInfo info(QString::fromStdString(path));
    return (info.absolutePath() + "/" + info.completeBaseName() + "-stems").toStdString();
}

} // namespace

ExportDialog::ExportDialog(Kind kind, HubRecords* hub, RackExports* exports,
                           const std::string& folder)
    : kind_(kind), hub_(hub), exports_(exports) {
    setWindowTitle(kind == Kind::Loops ? "Brume62: export loops" : "Brume62: export MIDI file");
    auto* form = new QFormLayout;
    loops_ = new QSpinBox;
    loops_->setRange(1, kind == Kind::Loops ? 256 : 64);
    loops_->setValue(kind == Kind::Loops ? 4 : 1);
    form->addRow("Loops", loops_);
    which_ = new QComboBox;
    form->addRow(kind == Kind::Loops ? "Loop length of" : "303", which_);
    if (kind == Kind::Loops) {
        // stems_ stays null for a MIDI export; Run() reads it only after its MIDI branch has
        // returned.
        stems_ = new QCheckBox("One file per 303 as well");
        form->addRow("", stems_);
    }
    path_ = new QLineEdit(QString::fromStdString(
        folder + (kind == Kind::Loops ? "/brume62-loops.wav" : "/brume62-pattern.mid")));
    auto* choose = new QPushButton("Choose ...");
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(path_, 1);
    pathRow->addWidget(choose);
    form->addRow("File", pathRow);

    progress_ = new QProgressBar;
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setVisible(kind == Kind::Loops);
    status_ = new QLabel;
    status_->setWordWrap(true);
    export_ = new QPushButton("Export");
    export_->setDefault(true);
    close_ = new QPushButton("Close");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close_);
    buttons->addWidget(export_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    layout->addLayout(buttons);

    connect(choose, &QPushButton::clicked, this, [this] { Choose(); });
    connect(export_, &QPushButton::clicked, this, [this] { Start(); });
    connect(close_, &QPushButton::clicked, this, [this] { Cancel(); });
}

ExportDialog::~ExportDialog() {
    // The worker uses this object's members, so it must end before they are destroyed, and
    // destroying a joinable std::thread would terminate the process. The flag comes first so that
    // the join need not wait for a full render.
    cancel_.store(true);
    if (worker_.joinable())
        worker_.join();
}

void ExportDialog::Open(int32_t running303s, int32_t selected303) {
    // During an export the fields and progress stay as they are and the window only comes to the
    // front.
    if (!busy_) {
        which_->clear();
        if (kind_ == Kind::Loops)
            which_->addItem("the longest pattern", -1);
        for (int32_t i = 0; i < running303s; ++i)
            which_->addItem(QString("303 %1").arg(i), i);
        // With 303s 0 to 2 running and 5 selected, findData() returns -1 and the first entry is
        // taken.
        const int index = which_->findData(kind_ == Kind::Loops ? -1 : selected303);
        which_->setCurrentIndex(index < 0 ? 0 : index);
        progress_->setValue(0);
        status_->clear();
    }
    show();
    raise();
    activateWindow();
}

void ExportDialog::Choose() {
    QFileDialog dialog(this, windowTitle(), path_->text());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(kind_ == Kind::Loops ? "WAV files (*.wav)" : "MIDI files (*.mid)");
    dialog.setDefaultSuffix(kind_ == Kind::Loops ? "wav" : "mid");
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        path_->setText(dialog.selectedFiles().front());
}

void ExportDialog::Start() {
    if (busy_)
        return;
    const QFileInfo target(path_->text());
    if (path_->text().isEmpty() || !target.absoluteDir().exists()) {
        status_->setText("Choose a file in an existing folder.");
        return;
    }
    busy_ = true;
    // Cleared here and not in Run(), so that a Cancel pressed while the hub's copy is on its way
    // still reaches the worker.
    cancel_.store(false);
    export_->setEnabled(false);
    close_->setText("Cancel");
    progress_->setValue(0);
    status_->setText("Exporting ...");
    std::weak_ptr<int> lifeline = lifeline_;
    // The callback runs off the main thread, perhaps after the dialog is gone. It therefore holds
    // its own lifeline and only passes `this` along without using it.
    hub_->RequestState([this, lifeline](const RackState& state, int32_t count) {
        auto copy = std::make_shared<RackState>(state);
        OnMainThread(lifeline, [this, copy, count] { Run(*copy, count); });
    });
}

void ExportDialog::Run(const RackState& state, int32_t count) {
    // An earlier worker posts Finished() as its last step but stays joinable, and assigning to a
    // joinable std::thread would terminate the process.
    if (worker_.joinable())
        worker_.join();
    // Widgets belong to the main thread, so the values are read here and the worker gets copies.
    const std::string path = QFileInfo(path_->text()).absoluteFilePath().toStdString();
    const int loops = loops_->value();
    const int which = which_->currentData().toInt();
    if (kind_ == Kind::Midi) {
        std::string error;
        // Written on the main thread, without a worker. An empty list has no current data, which
        // toInt() turns into 0.
        const bool ok =
            exports_->ExportMidiFile(state, which < 0 ? 0 : which, loops, path, &error) == B_OK;
        Finished(ok, ok ? "Wrote " + path : error);
        return;
    }
    LoopExportRequest request;
    request.synths = count < 1 ? 1 : count;
    request.loops = loops;
    request.loopOf = which;
    request.seed = uint32_t(time(nullptr));
    if (stems_->isChecked()) {
        request.stemsDir = StemsFolder(path);
        QDir().mkpath(QString::fromStdString(request.stemsDir));
    }
    // `state` is only borrowed for this call, while the worker runs on after it returns.
    auto copy = std::make_shared<RackState>(state);
    std::weak_ptr<int> lifeline = lifeline_;
    worker_ = std::thread([this, copy, request, path, lifeline] {
        int shown = -1;
        std::string error;
        const status_t result = exports_->ExportLoops(
            *copy, request, path,
            [&](double done) {
                // 0.4567 becomes 456. Posting only when the number changes keeps frequent
                // callbacks from flooding the main thread's queue.
                const int permille = int(done * 1000);
                if (permille != shown) {
                    shown = permille;
                    OnMainThread(lifeline, [this, permille] { progress_->setValue(permille); });
                }
                return !cancel_.load();
            },
            &error);
        std::string text;
        if (result == B_OK)
            text = "Wrote " + path +
                   (request.stemsDir.empty() ? "" : " and one file per 303 in " + request.stemsDir);
        else if (result == B_CANCELED)
            text = "Export cancelled.";
        else
            text = error.empty() ? "The export failed." : error;
        OnMainThread(lifeline, [this, result, text] { Finished(result == B_OK, text); });
    });
}

void ExportDialog::Finished(bool ok, const std::string& text) {
    busy_ = false;
    export_->setEnabled(true);
    close_->setText("Close");
    // After a failure or a cancel the bar stays where it stopped.
    if (ok)
        progress_->setValue(progress_->maximum());
    status_->setText(QString::fromStdString(text));
}

void ExportDialog::Cancel() {
    // Only raises the flag: the dialog stays busy until the worker's Finished() arrives. When idle
    // the same button hides the dialog, which keeps its path and loop count for the next Open().
    if (busy_)
        cancel_.store(true);
    else
        hide();
}
