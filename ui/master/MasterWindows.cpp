/*
 * Builds the rack's windows on Qt, shows and hides them, and carries the hub's requests to them.
 * The constructor sets up the interface kit and the tick pacer, Build makes the windows and wires
 * them to the hub, Show starts their loopers, and Close takes them down, in that order. Requests
 * that open or change something mostly become tasks on the main window, so the config editor's
 * state and the dialogs made on demand are touched on the main thread. The hub's replies come back
 * by the same road. A null window pointer means before Build or after Close.
 */
#include "ui/master/MasterWindows.h"

#include "hub/HubRecords.h"
#include "kit/app/AlertSink.h"
#include "kit/app/Application.h"
#include "kit/app/Message.h"
#include "kit/interface/Bitmap.h"
#include "kit/interface/Font.h"
#include "kit/interface/InterfaceKit.h"
#include "kit/interface/InterfaceScale.h"
#include "kit/interface/MenuBar.h"
#include "kit/interface/MenuItem.h"
#include "kit/storage/FilePanel.h"
#include "rack/MessageCodes.h"
#include "ui/bank/BankWindow.h"
#include "ui/config/CfgEditWin.h"
#include "ui/master/Background.h"
#include "ui/master/ComputerKeyboard.h"
#include "ui/master/ExportDialog.h"
#include "ui/master/MainMenus.h"
#include "ui/master/PanelTickPacer.h"
#include "ui/mix/MixWin.h"
#include "ui/panel/CControlsView.h"
#include "ui/panel/COnlyWindow.h"
#include "ui/pattern/GeneratorWindow.h"
#include "ui/pattern/SeqEdit.h"
#include "ui/song/SongEdit.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <filesystem>

namespace {

// Distances between edges, not pixel counts: the main window's frame in Build spans the same 650
// (670 - 20) by 438 (458 - 20) before the menu bar is added.
constexpr float kPanelWidth = 650;
constexpr float kPanelHeight = 438;

// Whether `item` is one of the bar's items, at any depth: a pointer that came in a
// message is only used once it is known.
bool HasItem(const BMenu* menu, const void* item) {
    for (int32_t i = 0; i < menu->CountItems(); ++i) {
        const BMenuItem* candidate = menu->ItemAt(i);
        // Only addresses are compared, so a pointer to an item that is gone is never read through.
        if (candidate == item)
            return true;
        if (candidate->Submenu() != nullptr && HasItem(candidate->Submenu(), item))
            return true;
    }
    return false;
}

} // namespace

MasterWindows::MasterWindows(BApplication* application, int& argc, char** argv)
    : application_(application) {
    // A process that has its interface kit already (a test) keeps it.
    if (InterfaceKit::Current() == nullptr)
        ownKit_ = std::make_unique<InterfaceKit>(argc, argv);
    // Asked for again instead of taken from ownKit_, so that kit_ is right whichever way the kit
    // came about. ownKit_ only decides who deletes it.
    kit_ = InterfaceKit::Current();
    kit_->Attach(application);
    frameTimer_ = std::make_unique<QTimer>();
    // One shot per frame: the pacer asks for the next frame itself and stays silent when nothing
    // is kept, so an idle panel costs no wakeups.
    frameTimer_->setSingleShot(true);
    frameTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(frameTimer_.get(), &QTimer::timeout, [this] { tickPacer_->Flush(); });
    // The pacer calls both functions with its mutex held. Neither may call Post or Flush directly,
    // since a std::mutex locked twice by one thread deadlocks.
    tickPacer_ = std::make_unique<PanelTickPacer>(
        [this](const BMessage& message) {
            // Close does not stop the frame timer, so a last Flush can arrive when the window is
            // already gone.
            if (main_ == nullptr)
                return;
            BMessage copy(message);
            main_->PostMessage(&copy, panel_);
        },
        [this](std::chrono::milliseconds delay) {
            // Flush comes from the timer on the main thread and can restart it directly. Post
            // comes from the hub's thread and takes the longer way below.
            if (kit_->Loop().IsLoopThread()) {
                frameTimer_->start(delay);
                return;
            }
            // From the hub's thread: the timer is the main thread's to start.
            kit_->Loop().Post([this, lifeline = std::weak_ptr<int>(lifeline_), delay] {
                // The task may outlive this object. The weak pointer expires with lifeline_, so
                // `this` is not followed after destruction.
                if (!lifeline.expired())
                    frameTimer_->start(delay);
            });
        });
}

MasterWindows::~MasterWindows() {
    // Often the second call: Close leaves null pointers behind and then finds nothing more to
    // quit.
    Close();
}

bool MasterWindows::Build(HubRecords* hub, const ValueNameTable& drumInstruments,
                          const MasterServices& services) {
    // Kept for later, because the file panels and export dialogs are only made on demand and take
    // their folder and export services from here.
    services_ = services;
    hub_ = hub;
    // Before the first window, which is then made at the scale.
    ::SetInterfaceScale(services.interfaceScale);
    main_ = new COnlyWindow(BRect(20, 20, 670, 458), "Brume62 Ul-1.00");

    menuBar_ = BuildMainMenuBar(hub->Target(), application_, services.menus);
    // Looked up once, so ShowUndo can relabel the two items without searching the menus.
    undoItem_ = menuBar_->FindItem(msg::undo);
    redoItem_ = menuBar_->FindItem(msg::redo);
    main_->AddChild(menuBar_);
    main_->SetKeyMenuBar(menuBar_);
    // A Be rectangle's height is bottom minus top, so a bar covering 20 rows reports 19. Adding
    // one gives the first free row, where the panel starts.
    const float barHeight = menuBar_->Bounds().Height() + 1;
    // The window grows by the bar, so the panel below it keeps its full height.
    main_->ResizeBy(0, barHeight);

    panel_ = new CControlsView(BRect(0, barHeight, kPanelWidth, barHeight + kPanelHeight),
                               "controlsview", drumInstruments);
    main_->AddChild(panel_);
    // A function and not a number: the panel gets the hub's selection of the moment whenever it
    // asks.
    panel_->SetSelectedSource([hub] { return hub->Selected(); });
    panel_->SongEditor()->SetHub(hub);
    panControl_ = panel_->PanControl();

    bank_ = new BankWindow(drumInstruments, hub);
    bank_->SetTarget(hub->Target());
    // The hub's thread has not started yet: its records can be read here.
    mix_ = new MixWin(hub->State().banks[0].sliders);
    mix_->SetTarget(hub->Target());
    // Taken while the windows surely exist. Close asks these messengers, not the window pointers,
    // whether a window is still there.
    mainMessenger_ = BMessenger(main_);
    bankMessenger_ = BMessenger(bank_);
    mixMessenger_ = BMessenger(mix_);

    // A picture in the user's own data folder comes before the one installed with the
    // application, which users cannot usually write.
    const std::filesystem::path userData =
        std::filesystem::path(services.saveDirectory).parent_path();
    // With an error code the check does not throw: a folder that cannot be examined counts as
    // having no background, and the application's own is tried.
    std::error_code error;
    BackgroundResult background = LoadBackground(
        std::filesystem::exists(userData / "background", error) ? userData.string()
                                                                : services.appDirectory);
    if (background.tile) {
        // The windows get a bare pointer to the tile, so background_ has to live as long as they
        // draw with it.
        background_ = std::move(background.tile);
        panel_->SetTile(background_.get());
        bank_->SetBackgroundTile(background_.get());
        mix_->SetBackgroundTile(background_.get());
    } else if (background.failed) {
        // Reached when a picture was there but could not be loaded. With neither a tile nor a
        // failure the windows keep the colours they have.
        panel_->SetViewColor(rgb_color{210, 210, 210, 255});
    }

    keyboard_ = std::make_unique<ComputerKeyboard>(
        [play = services.playNote](int32_t slot, bool on, int32_t note, int32_t velocity) {
            // Calling an empty std::function throws, so a rack without a note player ignores the
            // keys here.
            if (play)
                play(slot, on, note, velocity);
        },
        [hub] { return hub->Selected(); },
        [this](const QWidget* window) { return IsRackWindow(window); });
    keyboard_->SetEnabled(services.menus.computerKeyboard);
    return true;
}

BMessenger MasterWindows::PanelMessenger() const {
    // Before Build and after Close the caller gets an empty messenger.
    return panel_ != nullptr ? BMessenger(panel_, main_) : BMessenger();
}

void MasterWindows::Show(const WindowsShown& shown) {
    // Hidden windows work all the same: their queues run from the start.
    for (BWindow* window :
         {static_cast<BWindow*>(bank_), static_cast<BWindow*>(mix_), static_cast<BWindow*>(main_)})
        window->Run();
    ShowWindows(shown);
    // Focus belongs to the window's state, so it is changed under the window's lock.
    if (main_->Lock()) {
        panel_->MakeFocus(true);
        main_->Unlock();
    }
    panel_->SetTargets(hub_->Target(), hub_->Target());
}

void MasterWindows::ShowWindows(const WindowsShown& shown) {
    if (!shown.gui) {
        // Recorded before the first Hide, as afterwards the windows would all look closed. With
        // bank and mix open and no editor, hiddenShown_ holds bank and mix true and config false.
        // Hiding twice leaves the first record in place.
        if (!main_->IsHidden())
            hiddenShown_ = Shown();
        hiddenShown_.gui = false;
        for (BWindow* window : {static_cast<BWindow*>(bank_), static_cast<BWindow*>(mix_),
                                static_cast<BWindow*>(config_), static_cast<BWindow*>(main_)})
            if (window != nullptr)
                window->Hide();
        return;
    }
    const std::pair<BWindow*, bool> windows[] = {{bank_, shown.bank}, {mix_, shown.mix}};
    for (const auto& [window, show] : windows) {
        if (show)
            window->Show();
        else
            window->Hide();
    }
    // The editor exists only while open, unlike bank and mix. Wanted and missing, it is requested
    // and appears later; wanted and present, it is shown; not wanted, it is deleted and not just
    // hidden.
    if (shown.config && config_ == nullptr) {
        OpenConfigEditor();
    } else if (shown.config) {
        config_->Show();
    } else if (config_ != nullptr) {
        config_->Lock();
        config_->Quit();
        config_ = nullptr;
    }
    main_->Show();
}

WindowsShown MasterWindows::Shown() const {
    // The main window stands for the whole interface: while it is hidden, the answer is what
    // ShowWindows recorded.
    if (main_ == nullptr || main_->IsHidden())
        return hiddenShown_;
    WindowsShown shown;
    shown.bank = !bank_->IsHidden();
    shown.mix = !mix_->IsHidden();
    // An editor whose config is still on its way counts as shown, so asking in that interval does
    // not lose it.
    shown.config = config_ != nullptr || configRequested_;
    return shown;
}

void MasterWindows::ShowMenuMarks(const MainMenuMarks& marks) {
    if (menuBar_ == nullptr)
        return;
    const std::pair<uint32_t, bool> switches[] = {{msg::jtlm, marks.jackTransportLead},
                                                  {msg::link, marks.link},
                                                  {msg::lkss, marks.linkStartStopSync},
                                                  {msg::ckbd, marks.computerKeyboard}};
    // A menu bar built without one of these items is no error; the item is skipped.
    for (const auto& [what, on] : switches)
        if (BMenuItem* item = menuBar_->FindItem(what))
            item->SetMarked(on);
    // Found by its label, which must therefore stay the same as the one BuildMainMenuBar gives it.
    // The clock and scale submenus below depend on their labels too.
    if (BMenuItem* item = menuBar_->FindItem("Clock sets tempo"))
        item->SetMarked(marks.clockSetsTempo);
    // One bit per device, device 1 in the lowest. A value of 2 leaves device 1 unmarked and marks
    // device 2.
    const uint8_t clockPorts = marks.clockPorts;
    BMenuItem* clock = menuBar_ != nullptr ? menuBar_->FindItem("Send MIDI clock") : nullptr;
    BMenu* devices = clock != nullptr ? clock->Submenu() : nullptr;
    for (int32_t i = 0; devices != nullptr && i < devices->CountItems(); ++i) {
        BMenuItem* item = devices->ItemAt(i);
        const BMessage* message = item->Message();
        int32_t device = 0;
        // The range check also guards the shift: device 0 would shift by -1, which is undefined.
        // Other items in the submenu keep their marks.
        if (message != nullptr && message->what == msg::clko &&
            message->FindInt32(field::mode, &device) == B_OK && (device == 1 || device == 2))
            item->SetMarked((clockPorts & (1 << (device - 1))) != 0);
    }
}

void MasterWindows::SetInterfaceScale(float scale) {
    ::SetInterfaceScale(scale);
    BMenuItem* item = menuBar_ != nullptr ? menuBar_->FindItem("Interface scale") : nullptr;
    BMenu* scales = item != nullptr ? item->Submenu() : nullptr;
    for (int32_t i = 0; scales != nullptr && i < scales->CountItems(); ++i) {
        const BMessage* message = scales->ItemAt(i)->Message();
        // Compared with the scale now in force and not with the argument, so the mark follows what
        // InterfaceScale() reports. Items without a message lose their mark.
        scales->ItemAt(i)->SetMarked(message != nullptr &&
                                     message->FindFloat(field::scale) == InterfaceScale());
    }
}

// Answers in two ways: off screen `answered` runs before Ask returns, on screen it runs later from
// the button click. A caller must be ready for both and must not count on the answer once Ask is
// back.
void MasterWindows::Ask(const std::string& text, const std::vector<std::string>& buttons,
                        std::function<void(int button)> answered) {
    if (kit_->IsOffscreen()) {
        answered(RunAlert(text, buttons));
        return;
    }
    LogAlert(text);
    auto* box = new QMessageBox(QMessageBox::Question, QString(), QString::fromStdString(text));
    // Nothing else owns the box; closing it frees it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Kept in the order of `buttons`, since Qt may lay them out differently. With Save, Discard
    // and Cancel, a click on Cancel answers 2 wherever it stands.
    std::vector<QPushButton*> pushButtons;
    for (const std::string& label : buttons)
        pushButtons.push_back(
            box->addButton(QString::fromStdString(label), QMessageBox::AcceptRole));
    if (!pushButtons.empty())
        box->setDefaultButton(pushButtons.front());
    QFont font = be_bold_font->ToQFont();
    font.setPointSize(10);
    box->setFont(font);
    // The list and the callback are captured by value because Ask has returned by the time a
    // button is pressed.
    QObject::connect(box, &QMessageBox::buttonClicked,
                     [pushButtons, answered](QAbstractButton* clicked) {
                         for (size_t i = 0; i < pushButtons.size(); ++i)
                             if (clicked == pushButtons[i])
                                 answered(int(i));
                     });
    // open() returns at once, so the main thread goes on servicing the windows while the question
    // stands.
    box->open();
}

void MasterWindows::ShowAbout(const char* text, const char* button) {
    if (kit_->IsOffscreen()) {
        // Nobody can press a button off screen: the alert goes to standard error.
        RunAlert(text, {button});
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, QString(), QString::fromUtf8(text));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // No handler is needed: pressing a message box button closes it, and closing deletes it.
    box->addButton(QString::fromUtf8(button), QMessageBox::AcceptRole);
    QFont font = be_bold_font->ToQFont();
    font.setPointSize(10);
    box->setFont(font);
    box->open();
}

void MasterWindows::ShowExport(bool midi) {
    // A reference to the member itself, so the dialog made below is stored there and used again
    // next time. Its starting folder is thus chosen only once.
    std::unique_ptr<ExportDialog>& dialog = midi ? midiExport_ : loopExport_;
    if (!dialog) {
        const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        const QString folder = QDir(music).exists() ? music : QDir::homePath();
        dialog = std::make_unique<ExportDialog>(midi ? ExportDialog::Kind::Midi
                                                     : ExportDialog::Kind::Loops,
                                                hub_, services_.exports, folder.toStdString());
    }
    ExportDialog* shown = dialog.get();
    HubRecords* hub = hub_;
    COnlyWindow* window = main_;
    // The reply carries the rack's count, and the selection is read along with it. Opening the
    // dialog is then posted to the main window, because widgets may only be touched on Qt's main
    // thread.
    hub_->RequestState([shown, hub, window](const RackState&, int32_t count) {
        const int32_t selected = hub->Selected();
        window->PostTask([shown, count, selected] { shown->Open(count, selected); });
    });
}

void MasterWindows::PlayFromComputerKeyboard(bool on) {
    if (keyboard_)
        keyboard_->SetEnabled(on);
}

bool MasterWindows::IsRackWindow(const QWidget* window) const {
    // Needed for more than tidiness: the generator and export pointers are null until first used,
    // and a null window would match them in the last line.
    if (window == nullptr)
        return false;
    for (const BWindow* rack :
         {static_cast<const BWindow*>(main_), static_cast<const BWindow*>(bank_),
          static_cast<const BWindow*>(mix_), static_cast<const BWindow*>(config_)})
        if (rack != nullptr && rack->Widget() == window)
            return true;
    // These are widgets themselves and compare directly, while the kit's windows above are
    // compared through their Widget().
    return window == generator_.get() || window == loopExport_.get() || window == midiExport_.get();
}

void MasterWindows::Close() {
    // The keyboard goes first, as its callbacks ask the hub for the selection and look through the
    // window pointers cleared below.
    keyboard_.reset();
    generator_.reset();
    loopExport_.reset();
    midiExport_.reset();
    // Closing from the main thread deletes each window at once.
    if (config_ != nullptr) {
        // Quit is called with the window locked, here as in ShowWindows.
        config_->Lock();
        config_->Quit();
        config_ = nullptr;
    }
    loadPanel_.reset();
    savePanel_.reset();
    // The bank and mix windows may have gone already at the hub's quit request: only a
    // window whose looper still answers is there to quit.
    const std::pair<BWindow*, const BMessenger*> windows[] = {
        {bank_, &bankMessenger_}, {mix_, &mixMessenger_}, {main_, &mainMessenger_}};
    for (const auto& [window, messenger] : windows) {
        // The order of the tests matters: the pointer may be left from a deleted window, so the
        // messenger is asked before Lock touches it.
        if (window != nullptr && messenger->IsValid() && window->Lock())
            window->Quit();
    }
    // From here on calls such as PostToPanel and ShowLink do nothing.
    bank_ = nullptr;
    mix_ = nullptr;
    main_ = nullptr;
    panel_ = nullptr;
}

void MasterWindows::PostToPanel(const BMessage& message) {
    // Play-position ticks may wait in the pacer for the end of a frame; other messages pass
    // straight through it.
    if (main_ != nullptr)
        tickPacer_->Post(message);
}

void MasterWindows::PostToMixWindow(const BMessage& message) {
    if (mix_ == nullptr)
        return;
    BMessage copy(message);
    mix_->PostMessage(&copy);
}

bool MasterWindows::MainWindowHasFocus() {
    // Without a main window the answer is true.
    return main_ == nullptr || main_->CurrentFocus() != nullptr;
}

bool MasterWindows::IsMainEditor(const void* source) {
    if (panel_ == nullptr || source == nullptr)
        return false;
    return panel_->IsEditor(source);
}

bool MasterWindows::IsMainEditorControl(const void* source) {
    return panel_ != nullptr && source != nullptr && panel_->IsEditorControl(source);
}

void MasterWindows::MirrorToMainEditor(EditorCall call) {
    if (main_ == nullptr)
        return;
    // The call is moved into the task, since this method returns before the editor is reached.
    main_->PostTask([this, call = std::move(call)] { call(*panel_->PatternEditor()); });
}

void MasterWindows::MirrorToRowEditor(int32_t bank, int32_t slot, EditorCall call) {
    if (bank_ != nullptr)
        bank_->RunOnRowEditor(bank, slot, std::move(call));
}

const void* MasterWindows::PanControlView() {
    // An address without a type, good for telling the control apart but not for calling it.
    return panControl_;
}

const void* MasterWindows::RowPanReadout(int32_t row) {
    return panel_ != nullptr ? panel_->RowPanReadout(row) : nullptr;
}

void MasterWindows::ShowConfigEditor() {
    if (main_ != nullptr)
        main_->PostTask([this] { OpenConfigEditor(); });
}

void MasterWindows::ConfigReplaced() {
    if (main_ != nullptr)
        main_->PostTask([this] {
            // With no editor open there is nothing to refresh: the next one asks the hub for its
            // config when it opens.
            if (config_ != nullptr)
                config_->Refresh();
        });
}

void MasterWindows::OpenConfigEditor() {
    if (config_ != nullptr) {
        config_->Activate();
        return;
    }
    // Without this a second request before the reply would make two editors, and config_ would
    // know only the later one.
    if (configRequested_)
        return;
    configRequested_ = true;
    hub_->RequestConfig([this](const ConfigRecord& config) {
        // The config is copied into the task, because the reference need not last beyond the
        // callback.
        main_->PostTask([this, config] {
            // Cleared in the same task that sets config_, so no other main thread task sees the
            // editor as neither requested nor open.
            configRequested_ = false;
            // The last argument lets the editor clear config_ when it goes by itself, so that the
            // next request makes a new one.
            config_ = new CfgEditWin(config, hub_->Target(), [this] { config_ = nullptr; });
        });
    });
}

void MasterWindows::ShowMixWindow() {
    if (main_ != nullptr)
        main_->PostTask([this] {
            // Show is for a hidden window, Activate for one that is open behind others.
            mix_->Show();
            mix_->Activate();
        });
}

void MasterWindows::ShowBankWindow() {
    if (main_ != nullptr)
        main_->PostTask([this] {
            bank_->Show();
            bank_->Activate();
        });
}

void MasterWindows::ShowGenerator(int32_t bank, int32_t slot) {
    if (main_ == nullptr)
        return;
    main_->PostTask([this, bank, slot] {
        // Made inside the task because Qt widgets must be created on the main thread. Later calls
        // use the same window with a new bank and slot.
        if (!generator_)
            generator_ = std::make_unique<GeneratorWindow>(hub_->Target());
        generator_->Open(bank, slot);
    });
}

void MasterWindows::ToggleMenuMark(const void* item) {
    if (main_ == nullptr)
        return;
    main_->PostTask([this, item] {
        // Checked in the task, right before use: the menus may have changed since the item was
        // sent.
        if (menuBar_ != nullptr && HasItem(menuBar_, item)) {
            auto* menuItem = static_cast<BMenuItem*>(const_cast<void*>(item));
            menuItem->SetMarked(!menuItem->IsMarked());
        }
    });
}

void MasterWindows::ShowLink(bool enabled, size_t peers) {
    if (main_ == nullptr)
        return;
    main_->PostTask([this, enabled, peers] {
        // Found by its command code, as the label changes with the peers.
        BMenuItem* item = menuBar_ != nullptr ? menuBar_->FindItem(msg::link) : nullptr;
        if (item == nullptr)
            return;
        item->SetMarked(enabled);
        // Built from the bare name each time, so old counts do not pile up. Enabled with 1 peer
        // adds (1 peer), with 0 adds (0 peers); disabled adds nothing.
        std::string label = "Ableton Link";
        if (enabled)
            label += peers == 1 ? " (1 peer)" : " (" + std::to_string(peers) + " peers)";
        item->SetLabel(label.c_str());
    });
}

void MasterWindows::ShowUndo(const std::string& undo, const std::string& redo) {
    if (main_ == nullptr)
        return;
    // Labels are the main thread's to change.
    main_->PostTask([this, undo, redo] { ShowUndoLabels(undoItem_, redoItem_, undo, redo); });
}

// The panels are made when first wanted: a file dialog starts threads of its own to read
// folders, which a rack that never shows one has no use for.
BFilePanel& MasterWindows::Panel(file_panel_mode mode) {
    // Only the two modes' own members are used, so each keeps its panel, title and message target
    // after the first call.
    std::unique_ptr<BFilePanel>& panel = mode == B_SAVE_PANEL ? savePanel_ : loadPanel_;
    if (!panel) {
        panel =
            std::make_unique<BFilePanel>(mode, BMessenger(hub_->Target()), services_.saveDirectory);
        if (mode == B_SAVE_PANEL) {
            panel->SetTitle("Brume62: save some stuff");
            // What the desktop knows rack files by, when the name typed has no extension.
            panel->SetDefaultSuffix("b62rack");
        } else {
            panel->SetTitle("Brume62: load some stuff");
        }
    }
    return *panel;
}

void MasterWindows::ShowLoadPanel(const BMessage& request) {
    ShowPanel(B_OPEN_PANEL, request);
}

void MasterWindows::ShowSavePanel(const BMessage& request) {
    ShowPanel(B_SAVE_PANEL, request);
}

// The request comes back with the chosen file, so the hub sees its flags again.
void MasterWindows::ShowPanel(file_panel_mode mode, const BMessage& request) {
    if (main_ == nullptr)
        return;
    // Panel() runs inside the task, so the file dialog is both made and shown on the main thread.
    main_->PostTask([this, mode, request] {
        BFilePanel& panel = Panel(mode);
        // Set at each showing because the panel is reused; otherwise the previous request's flags
        // would come back with the file.
        panel.SetMessage(request);
        panel.Show();
    });
}

void MasterWindows::QuitWindows() {
    // The main window is not told here and the pointers stay set; Close sorts out later which
    // windows remain.
    if (bank_ != nullptr)
        bank_->QuitWithRack();
    if (mix_ != nullptr)
        mix_->QuitWithRack();
}

std::unique_ptr<MasterInterface> MakeMasterWindows(BApplication* application, int& argc,
                                                   char** argv) {
    return std::make_unique<MasterWindows>(application, argc, argv);
}

namespace {

// The interface kit of a process with a display: it installs the dialog sink for alerts.
class KitDialogs : public AlertDialogs {
public:
    explicit KitDialogs(std::unique_ptr<InterfaceKit> kit) : kit_(std::move(kit)) {}

private:
    // Owned here so that the kit lasts as long as the dialogs object its user holds.
    std::unique_ptr<InterfaceKit> kit_;
};

} // namespace

// Null means that no dialogs were set up: there is no display, a kit exists already, or the new
// kit turned out to be off screen. In the last case the kit is deleted again on return.
std::unique_ptr<AlertDialogs> MakeAlertDialogs(BApplication* application, int& argc, char** argv) {
    // A process that has its kit already (a test) keeps it and the alerts it chose.
    if (!InterfaceKit::DisplayAvailable() || InterfaceKit::Current() != nullptr)
        return nullptr;
    auto kit = std::make_unique<InterfaceKit>(argc, argv);
    if (kit->IsOffscreen())
        return nullptr;
    // The dialogs run on the main thread's Qt loop, which must then service the application.
    kit->Attach(application);
    return std::make_unique<KitDialogs>(std::move(kit));
}
