// The bank window ("Brume62 Bank Control"): moves records between the hub's two banks and
// the 303s, and edits banked patterns directly.
//
//   - eight bank widgets (slots 0 to 7): click to load or store, drag onto another widget or
//     onto the song editor;
//   - Config (primary: bank A's MIDI configuration becomes the live one; secondary: the live
//     one is stored with bank A) and Exchange (swaps bank A and the running bank);
//   - Source and Dest: the banks the widgets' messages name; Load Sync: the sync master of
//     303 0;
//   - two rows, each a Bank and a Which selector over a pattern editor of that bank and 303.
//     A row never shows the pair another row shows: such a choice is refused and the
//     selector set back.
//
// Everything the user does becomes a message to the target (the hub). The window reads the
// hub's records only through copies: a row that changes its pair asks the hub for the
// records of the new pair (HubRecords::RequestSlot) and gets them back as a message.
//
// Threads: build on the main thread; everything else runs on the window's thread,
// FindRowEditor included. Rows are built in the constructor and never change afterwards.
#pragma once

#include "hub/HubWindows.h"
#include "kit/interface/Window.h"
#include "rack/ValueNameTable.h"

#include <atomic>
#include <vector>

class BankBackView;
class BankWidget;
class BBitmap;
class HubRecords;
class ModeCtrl;
class MyButton;
class SeqEdit;

class BankWindow : public BWindow {
public:
    static constexpr int32_t kWidgetCount = 8;

    // drumInstruments: the kit's instrument list, for the rows' editors. hub: where the
    // rows read their records, and the target of every control (null: no records are read
    // and nothing has a target until SetTarget).
    BankWindow(const ValueNameTable& drumInstruments, HubRecords* hub);

    // The bank widgets, Config, Exchange, Load Sync and the rows' editors send to the
    // handler; Source, Dest and the rows' selectors stay with the window.
    void SetTarget(BHandler* handler);

    // The row editor that shows (bank, 303), or null. Window's thread.
    SeqEdit* FindRowEditor(int32_t bank, int32_t which303) const;
    // Any thread: runs the call on the window's thread on the row editor that shows
    // (bank, 303) by then, if one does. For the hub's mirroring of edits into the rows.
    void RunOnRowEditor(int32_t bank, int32_t which303, EditorCall call);

    // The background picture (the caller keeps its bitmap; null: none).
    void SetBackgroundTile(const BBitmap* tile);

    // The window has no close box and lives as long as the hub. A quit request that is not
    // the rack's own hides it (the Windows menu brings it back); QuitWithRack() lets it go.
    bool QuitRequested() override;
    // The rack is quitting: quit for real. Any thread.
    void QuitWithRack();

    void MessageReceived(BMessage* message) override;

    // What the window holds; for the application and tests.
    int32_t SourceBank() const { return source_; }
    int32_t DestBank() const { return dest_; }
    BankBackView* Background() const { return background_; }
    BankWidget* WidgetAt(int32_t index) const { return widgets_[size_t(index)]; }
    MyButton* ConfigButton() const { return config_; }
    MyButton* ExchangeButton() const { return exchange_; }
    ModeCtrl* SourceSelector() const { return sourceSelector_; }
    ModeCtrl* DestSelector() const { return destSelector_; }
    ModeCtrl* LoadSyncSelector() const { return loadSync_; }
    int32_t CountRows() const { return int32_t(rows_.size()); }
    ModeCtrl* RowBankSelector(int32_t row) const { return rows_[size_t(row)].bank; }
    ModeCtrl* RowWhichSelector(int32_t row) const { return rows_[size_t(row)].which; }
    SeqEdit* RowEditor(int32_t row) const { return rows_[size_t(row)].editor; }
    MyButton* RowGenerateButton(int32_t row) const { return rows_[size_t(row)].generate; }

private:
    struct Row {
        ModeCtrl* bank;
        ModeCtrl* which;
        MyButton* generate; // opens the pattern generator for the row's pattern
        SeqEdit* editor;
    };

    void AddRow(int16_t bank, int16_t which303);
    // 'bank' and 'whch' from a row's selectors.
    void ChangeRow(BMessage* message);
    // 'glob' from a row's Generate button: the hub opens the generator on the row's pair.
    void OpenGenerator(BMessage* message);
    // Asks the hub for the records of the pair the row shows now.
    void ReloadRow(int32_t row);
    // The hub's copy for a row; dropped if the row shows another pair by now.
    void ApplyRowRecords(const BMessage* message);

    ValueNameTable drumInstruments_;
    HubRecords* hub_; // not owned
    BHandler* target_ = nullptr;
    int32_t source_ = 1; // the bank records come from, set by Source
    int32_t dest_ = 0;   // the bank they go to, set by Dest
    // Set by whichever thread ends the rack, read on the window's thread.
    std::atomic<bool> rackQuitting_{false};

    BankBackView* background_;
    MyButton* config_;
    MyButton* exchange_;
    ModeCtrl* sourceSelector_;
    ModeCtrl* destSelector_;
    ModeCtrl* loadSync_;
    std::vector<BankWidget*> widgets_;
    std::vector<Row> rows_;
};
