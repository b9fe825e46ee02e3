// The MIDI config editor: one row per synthesizer parameter, with the controller that drives
// it (receive) and the controller it is sent on (transmit), and one row per rack command with
// the program number that triggers it. There is no apply step: every edit goes to the hub at
// once, which changes the live configuration (configuration 0) and hands it to the MIDI
// controller, so the edit works for MIDI straight away and is saved with the rack.
//
// Threads: the window never touches the hub's records. It is built from a copy of
// configuration 0 (HubRecords::RequestConfig hands one out), sends each edit to the hub as a
// 'cfge' message through a messenger, and the hub answers with the configuration it then
// holds, which comes back through the window's queue, so what the rows show follows what the
// hub holds. Everything else runs on the main thread.
#pragma once

#include "kit/app/Messenger.h"
#include "kit/interface/Window.h"
#include "rack/RackRecords.h"

#include <functional>

class NumCtrl;

class CfgEditWin : public BWindow {
public:
    static constexpr int32_t kRowCount = 31;
    static constexpr int32_t kParameterRows = 19; // rows 0 to 18; then the command rows

    // Builds the rows from `config` (a copy of configuration 0) and shows the window. The
    // window keeps a messenger to `hub`, so it may outlive the hub: its edits then go nowhere.
    // `closed` runs on the main thread when the window closes, so that the owner can forget it.
    CfgEditWin(const ConfigRecord& config, BLooper* hub, std::function<void()> closed);

    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;

    // Asks the hub for configuration 0 again and shows it (for a rack loaded while the
    // editor is open). Any thread.
    void Refresh();

    // The row's name as shown, " pan" to " rndbeat".
    static const char* RowName(int32_t row);
    // The parameter code of a parameter row (0 for command rows).
    static uint32_t RowCode(int32_t row);
    // The command entry of ConfigRecord::commands that a command row edits (-1 for
    // parameter rows).
    static int32_t RowCommandEntry(int32_t row);

    // Main thread.
    const ConfigRecord& Config() const { return config_; }
    NumCtrl* ReceiveField(int32_t row) const { return receive_[row]; }
    // Null for command rows.
    NumCtrl* TransmitField(int32_t row) const { return transmit_[row]; }

private:
    void ShowConfig();
    // The controller number a parameter row receives on: the lowest one mapped to the code,
    // -1 for none.
    int32_t ReceivingController(uint32_t code) const;

    BMessenger hub_; // the hub's looper
    std::function<void()> closed_;
    ConfigRecord config_; // the hub's configuration 0 as last handed out; main thread
    NumCtrl* receive_[kRowCount] = {};
    NumCtrl* transmit_[kRowCount] = {};
};
