/*
 * Moves records between banks and shows editable rows, each tied to one pair of bank and 303. The
 * bank widgets and most buttons send straight to the hub's target, while the selectors and
 * Generate buttons that depend on window state come here first. A row never holds hub data
 * directly: ReloadRow asks for a copy, the answer returns as a message, and ApplyRowRecords puts
 * it in the editor if the row still shows that pair. ChangeRow refuses a pair that another row
 * shows, so edits for a pair have one editor to go to.
 */
#include "ui/bank/BankWindow.h"

#include "hub/HubRecords.h"
#include "kit/app/Messenger.h"
#include "kit/interface/Font.h"
#include "rack/MessageCodes.h"
#include "rack/RecordFields.h"
#include "ui/bank/BankBackView.h"
#include "ui/bank/BankWidget.h"
#include "ui/pattern/SeqEdit.h"
#include "ui/widgets/ModeCtrl.h"
#include "ui/widgets/MyButton.h"

#include <cstring>

namespace {

// A row's records read from the hub, on their way back to the window: "row", "bank",
// "which303", "sequence data" and "drummap data". Never leaves the window.
constexpr uint32_t kRowRecords = FourCC("bkrr");
constexpr const char* kRowField = "row";

// The second number of each entry is the bank number itself, as it goes into the "source", "dest"
// and "bank" fields.
constexpr ValueName kBankChoices[] = {{"Running", 0}, {"A", 1}};
constexpr ValueName kWhichChoices[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3},
                                       {"4", 4}, {"5", 5}, {"6", 6}, {"7", 7}};
constexpr ValueName kSyncChoices[] = {{"Off", -1}, {"0", 0}, {"1", 1}, {"2", 2}, {"3", 3},
                                      {"4", 4},    {"5", 5}, {"6", 6}, {"7", 7}};

constexpr BRect kFrame(50, 100, 580, 265);
constexpr uint32_t kFlags = B_NOT_RESIZABLE | B_WILL_ACCEPT_FIRST_CLICK | B_NOT_CLOSABLE;

// Makes a selector in the bold font. The table arrives as a plain pointer, so count must match its
// length: 2 for banks, 8 for 303s and 9 for sync, which has "Off" as well.
ModeCtrl* Selector(BRect frame, const char* label, int32_t value, const ValueName* choices,
                   int16_t count, BMessage* message) {
    auto* selector = new ModeCtrl(frame, label, value, choices, count, message);
    selector->SetFont(be_bold_font);
    return selector;
}

// Guards the selector values before they reach an editor or a hub request. Both upper limits are
// exclusive.
bool ValidPair(int32_t bank, int32_t which303) {
    return bank >= 0 && bank < kBankCount && which303 >= 0 && which303 < kSlotCount;
}

// Copies a raw field into a record and reports whether it worked. The size must match exactly, so
// a shorter or longer field is refused and the record stays untouched. Copying also avoids relying
// on the alignment of the message's data.
template <typename Record>
bool FindRecord(const BMessage* message, const char* name, Record* record) {
    const void* data = nullptr;
    ssize_t size = 0;
    if (message->FindData(name, B_RAW_TYPE, &data, &size) != B_OK ||
        size != ssize_t(sizeof(Record)))
        return false;
    std::memcpy(record, data, sizeof(Record));
    return true;
}

} // namespace

// Builds the controls, then the rows, and sets the targets last so that one SetTarget call reaches
// them all. Without a hub the window still opens, but its rows load no records and its controls
// are given no target here.
BankWindow::BankWindow(const ValueNameTable& drumInstruments, HubRecords* hub)
    : BWindow(kFrame, "Brume62 Bank Control", B_TITLED_WINDOW, kFlags, B_CURRENT_WORKSPACE),
      drumInstruments_(drumInstruments), hub_(hub) {
    background_ = new BankBackView(Bounds());
    AddChild(background_);

    auto* configLoad = new BMessage(msg::load);
    configLoad->AddInt32(field::config, 0);
    auto* configStore = new BMessage(msg::load);
    configStore->AddInt32(field::config, 0);
    configStore->AddInt32(field::source, 0);
    configStore->AddInt32(field::dest, 1);
    config_ = new MyButton(BRect(5, 5, 55, 23), "seq", "Config", configLoad, configStore, nullptr);
    exchange_ = new MyButton(BRect(55, 5, 125, 23), "seq", "Exchange", new BMessage(msg::exch),
                             nullptr, nullptr);
    config_->SetFont(be_bold_font);
    exchange_->SetFont(be_bold_font);
    background_->AddChild(config_);
    background_->AddChild(exchange_);

    sourceSelector_ = Selector(BRect(140, 7, 230, 25), "Source", source_, kBankChoices, 2,
                               new BMessage(msg::srcs));
    destSelector_ =
        Selector(BRect(235, 7, 320, 25), "Dest", dest_, kBankChoices, 2, new BMessage(msg::dsts));
    // The hub reads the missing "which303" as 303 0.
    auto* sync = new BMessage(msg::setm);
    sync->AddInt32(field::load, 0);
    loadSync_ = Selector(BRect(330, 7, 420, 25), "Load Sync", 0, kSyncChoices, 9, sync);
    background_->AddChild(sourceSelector_);
    background_->AddChild(destSelector_);
    background_->AddChild(loadSync_);

    for (int32_t i = 0; i < kWidgetCount; ++i) {
        // Widgets stand side by side, 65 pixels apart: widget 0 spans 5 to 70 and widget 2 spans
        // 135 to 200.
        const float left = 65.0f * float(i) + 5;
        auto* widget = new BankWidget(BRect(left, 30, left + 65, 120), i);
        widget->SetFont(be_bold_font);
        // Gives the widgets the same banks the two selectors show, so the first message agrees
        // with the display before either selector is used.
        widget->SetBanks(source_, dest_);
        background_->AddChild(widget);
        widgets_.push_back(widget);
    }

    // The two starting rows show different pairs, as ChangeRow requires of rows later on.
    AddRow(1, 0);
    AddRow(1, 1);
    if (hub_)
        SetTarget(hub_->Target());
}

// Appends a row of selectors, a Generate button and an editor, makes the window taller to fit and
// asks for the row's records. The position comes from the number of rows already present, so it is
// worked out before the new one is stored.
void BankWindow::AddRow(int16_t bank, int16_t which303) {
    const float top = 130.0f * float(rows_.size()) + 135;
    Row row;
    row.bank = Selector(BRect(5, top, 80, top + 18), "Bank", bank, kBankChoices, 2,
                        new BMessage(msg::bank));
    row.which = Selector(BRect(85, top, 145, top + 18), "Which", which303, kWhichChoices, 8,
                         new BMessage(msg::whch));
    // The generator for the pattern the row shows: the window adds the row's pair.
    auto* generate = new BMessage(msg::glob);
    generate->AddInt32(field::generator, 0);
    row.generate = new MyButton(BRect(155, top, 235, top + 18), "generate", "Generate…", generate,
                                nullptr, nullptr);
    row.generate->SetFont(be_bold_font);
    row.generate->SetTarget(this);
    row.editor = new SeqEdit(BRect(5, top + 20, 495, top + 150), drumInstruments_, bank, which303);
    background_->AddChild(row.bank);
    background_->AddChild(row.which);
    background_->AddChild(row.generate);
    background_->AddChild(row.editor);
    background_->AddRowEditor(row.editor);
    // Still null while the constructor adds its rows; SetTarget reaches those editors afterwards.
    // This line serves a row added later.
    if (target_)
        row.editor->SetTarget(target_);
    rows_.push_back(row);
    // Room for the editor at its actual height plus the 20 pixels of selectors above it.
    ResizeBy(0, row.editor->Bounds().Height() + 20);
    // Has to come after the push, because ReloadRow finds the editor through rows_.
    ReloadRow(int32_t(rows_.size()) - 1);
}

// Points the controls that act on the rack at the handler. The Source and Dest selectors stay with
// the window, which must pass their values on to the widgets, and the rows' Generate buttons keep
// the window as target too.
void BankWindow::SetTarget(BHandler* handler) {
    target_ = handler;
    for (BankWidget* widget : widgets_)
        widget->SetTarget(handler);
    config_->SetTarget(handler);
    exchange_->SetTarget(handler);
    loadSync_->SetTarget(handler);
    sourceSelector_->SetTarget(this);
    destSelector_->SetTarget(this);
    for (const Row& row : rows_)
        row.editor->SetTarget(handler);
}

// Returns null when no row shows the pair. Callers use this both to find an editor and to test
// whether a pair is free.
SeqEdit* BankWindow::FindRowEditor(int32_t bank, int32_t which303) const {
    for (const Row& row : rows_)
        if (row.editor->Bank() == bank && row.editor->Which303() == which303)
            return row.editor;
    return nullptr;
}

void BankWindow::RunOnRowEditor(int32_t bank, int32_t which303, EditorCall call) {
    // The editor is looked up when the task runs, not when it is posted, since the row may have
    // changed its pair in between. If no row shows the pair by then, the call is dropped. The
    // arguments are captured by value because the caller has long returned.
    PostTask([this, bank, which303, call = std::move(call)] {
        if (SeqEdit* editor = FindRowEditor(bank, which303))
            call(*editor);
    });
}

void BankWindow::SetBackgroundTile(const BBitmap* tile) {
    background_->SetTile(tile);
}

bool BankWindow::QuitRequested() {
    // Closing only hides the window, so its rows and their settings survive, until QuitWithRack
    // has raised the flag.
    if (rackQuitting_.load(std::memory_order_acquire))
        return true;
    Hide();
    return false;
}

void BankWindow::QuitWithRack() {
    // The flag must be set before the message is posted, or QuitRequested could still see false
    // and merely hide the window. The release here pairs with the acquire there.
    rackQuitting_.store(true, std::memory_order_release);
    PostMessage(B_QUIT_REQUESTED);
}

void BankWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case msg::srcs:
    case msg::dsts:
        if (message->what == msg::srcs)
            source_ = message->FindInt32(field::mode);
        else
            dest_ = message->FindInt32(field::mode);
        // Widgets build their messages on their own, so each needs both banks whenever either one
        // changes.
        for (BankWidget* widget : widgets_)
            widget->SetBanks(source_, dest_);
        break;
    case msg::bank:
    case msg::whch:
        ChangeRow(message);
        break;
    case msg::glob:
        OpenGenerator(message);
        break;
    case msg::adde:
    case msg::dele:
        break;
    case kRowRecords:
        ApplyRowRecords(message);
        break;
    default:
        BWindow::MessageReceived(message);
    }
}

// Finds the row whose button was pressed by comparing the "source" pointer, then sends a new
// message carrying the pair that row shows now. The pair is read at the click, so it follows
// earlier changes to the row. Nothing is sent without a target.
void BankWindow::OpenGenerator(BMessage* message) {
    void* sender = nullptr;
    message->FindPointer(field::source, &sender);
    for (const Row& row : rows_) {
        if (sender != static_cast<void*>(row.generate) || target_ == nullptr)
            continue;
        BMessage open(msg::glob);
        open.AddInt32(field::generator, 0);
        open.AddInt32(field::bank, row.editor->Bank());
        open.AddInt32(field::which303, row.editor->Which303());
        BMessenger(target_).SendMessage(&open);
    }
}

// Applies a new bank or 303 to the row whose selector sent the message. The selector has already
// changed on screen while the editor still holds the old pair, so the editor supplies the other
// half and the value to go back to.
void BankWindow::ChangeRow(BMessage* message) {
    const bool bankChanged = message->what == msg::bank;
    void* sender = nullptr;
    message->FindPointer(field::source, &sender);
    // Stays -1 if the sender is no row's selector, and the message is then ignored.
    int32_t index = -1;
    for (size_t i = 0; i < rows_.size(); ++i) {
        BControl* selector = bankChanged ? rows_[i].bank : rows_[i].which;
        if (sender == static_cast<void*>(selector))
            index = int32_t(i);
    }
    if (index < 0)
        return;
    const Row& row = rows_[size_t(index)];
    const int32_t value = message->FindInt32(field::mode);
    const int32_t bank = bankChanged ? value : row.editor->Bank();
    const int32_t which303 = bankChanged ? row.editor->Which303() : value;
    // With rows on (1, 0) and (1, 1), choosing 1 in the first row's Which finds the second row's
    // editor, so the selector returns to 0. Finding the row's own editor is no conflict and simply
    // reloads it.
    const SeqEdit* shown = FindRowEditor(bank, which303);
    if (!ValidPair(bank, which303) || (shown && shown != row.editor)) {
        // Another row shows that pair already: the selector goes back to this row's own.
        if (bankChanged)
            row.bank->SetValue(row.editor->Bank());
        else
            row.which->SetValue(row.editor->Which303());
        return;
    }
    if (bankChanged)
        row.editor->SetBank(int16_t(bank));
    else
        row.editor->SetWhich303(int16_t(which303));
    // The editor still holds the old pair's records until the answer arrives.
    ReloadRow(index);
}

// Asks the hub for the records of the pair the row shows now. Without a hub the editor keeps what
// it has.
void BankWindow::ReloadRow(int32_t row) {
    if (!hub_)
        return;
    const int32_t bank = rows_[size_t(row)].editor->Bank();
    const int32_t which303 = rows_[size_t(row)].editor->Which303();
    // The hub copies the records on its own thread; the copy comes back as a message, which
    // the kit drops if the window is gone by then.
    const BMessenger window(this);
    // The callback captures copies and a messenger but not the window itself, as it runs on
    // another thread. The row and pair travel with the reply so that ApplyRowRecords can tell a
    // late answer from a current one.
    hub_->RequestSlot(bank, which303,
                      [window, row, bank, which303](const HubRecords::SlotRecords& records) {
                          BMessage reply(kRowRecords);
                          reply.AddInt32(kRowField, row);
                          reply.AddInt32(field::bank, bank);
                          reply.AddInt32(field::which303, which303);
                          AddRecord(reply, field::sequenceData, records.sequence);
                          AddRecord(reply, field::sequenceExtension, records.sequenceExtension);
                          AddRecord(reply, field::drummapData, records.drumMap);
                          AddRecord(reply, field::drummapExtension, records.drumMapExtension);
                          window.SendMessage(&reply);
                      });
}

void BankWindow::ApplyRowRecords(const BMessage* message) {
    const int32_t row = message->FindInt32(kRowField);
    // The row number comes from a message, so it is checked before it is used as an index.
    if (row < 0 || row >= CountRows())
        return;
    SeqEdit* editor = rows_[size_t(row)].editor;
    // A row that moved on since it asked waits for the answer to its later request.
    if (editor->Bank() != message->FindInt32(field::bank) ||
        editor->Which303() != message->FindInt32(field::which303))
        return;
    SequenceRecord sequence;
    DrumMapRecord drumMap;
    SequenceExtension sequenceExtension;
    DrumMapExtension drumMapExtension;
    // All four parts must be read before the editor is touched. If one fails, the row keeps its
    // old contents rather than a mix of old and new.
    if (!FindRecord(message, field::sequenceData, &sequence) ||
        !FindRecord(message, field::drummapData, &drumMap) ||
        !FindExtension(*message, field::sequenceExtension, &sequenceExtension) ||
        !FindExtension(*message, field::drummapExtension, &drumMapExtension))
        return;
    editor->SetSequence(sequence, sequenceExtension);
    editor->SetDrumMap(drumMap, drumMapExtension);
}
