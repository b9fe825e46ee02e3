/*
 * Shows one configuration as a grid of number fields and keeps it in step with the hub by messages
 * alone. A field's message already names what it edits, so MessageReceived only turns it into a
 * 'cfge' with a reply address and sends it on. After construction config_ changes only when a
 * reply arrives, and ShowConfig then writes it into the fields. A row is known by its index: below
 * kParameterRows it indexes the outgoing parameters, from there on kCommandRows.
 */
#include "ui/config/CfgEditWin.h"

#include "kit/app/Messenger.h"
#include "kit/interface/Font.h"
#include "rack/MessageCodes.h"
#include "rack/Parameters.h"
#include "rack/RecordFields.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/NumCtrl.h"

#include <cstdio>
#include <iterator>

namespace {

constexpr float kRowHeight = 20;

// The command rows follow the parameter rows (one per outgoing parameter, in its order). Each
// edits the command entry whose program-change rule does what the row's name says.
struct CommandRow {
    const char* name;
    CommandEntry entry;
};

const CommandRow kCommandRows[] = {
    {" select", kSelectEntry},
    {" start", kStartEntry},
    {" stop", kStopEntry},
    {" rec", kRecordEntry},
    {" mute", kMuteEntry},
    {" loadseq", kSequenceLoadEntry},
    {" storeseq", kSequenceStoreEntry},
    {" loadslid", kSliderLoadEntry},
    {" storeslid", kSliderStoreEntry},
    {" steprec", kStepRecordEntry},
    {" rndnote", kRandomNotesEntry},
    {" rndbeat", kRandomBeatsEntry},
};
static_assert(CfgEditWin::kParameterRows == kOutgoingParamCount);
// 19 parameter rows and 12 command rows make 31. A command added to the table without raising
// kRowCount stops the build instead of going without a row.
static_assert(CfgEditWin::kRowCount == kOutgoingParamCount + std::size(kCommandRows));

const ValueName kOff[] = {{"Off", -1}};
// The constructor passes this table's length as a plain 3, which has to follow any change here.
const ValueName kCommandNames[] = {{"NOn", -2}, {"NOff", -3}, {"Off", -1}};

// A copy of configuration 0 from the hub.
constexpr uint32_t kConfigCopy = msg::disp;

bool IsRow(int32_t row) {
    return row >= 0 && row < CfgEditWin::kRowCount;
}

NumCtrl* MakeField(BRect frame, const char* label, float divider, BMessage* message) {
    auto* field =
        new NumCtrl(frame, "", label, nullptr, message, B_FOLLOW_NONE, B_WILL_DRAW, 1, 0.0f);
    field->SetFont(be_bold_font);
    field->SetDivider(divider);
    field->SetViewColor(palette::purple);
    return field;
}

} // namespace

const char* CfgEditWin::RowName(int32_t row) {
    if (!IsRow(row))
        return "";
    return row < kParameterRows ? OutgoingParameter(row).configName
                                : kCommandRows[row - kParameterRows].name;
}

uint32_t CfgEditWin::RowCode(int32_t row) {
    return IsRow(row) && row < kParameterRows ? OutgoingParameter(row).code : 0;
}

int32_t CfgEditWin::RowCommandEntry(int32_t row) {
    // Row 20 gives kCommandRows[1], the start entry. The -1 is no index into
    // ConfigRecord::commands, so ShowConfig calls this for command rows only.
    return IsRow(row) && row >= kParameterRows ? kCommandRows[row - kParameterRows].entry : -1;
}

CfgEditWin::CfgEditWin(const ConfigRecord& config, BLooper* hub, std::function<void()> closed)
    : BWindow(BRect(100, 100, 260, 720), "kestrel Config Editor", B_TITLED_WINDOW,
              B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
      hub_(hub), closed_(std::move(closed)), config_(config) {
    for (int32_t row = 0; row < kRowCount; ++row) {
        const float top = kRowHeight * float(row);
        char label[32];
        std::snprintf(label, sizeof label, "%s Rx", RowName(row));
        auto* receive = new BMessage(msg::setc);
        if (row < kParameterRows) {
            receive->AddInt32(field::ctl, int32_t(RowCode(row)));
            receive_[row] = MakeField(BRect(0, top, 105, top + kRowHeight), label, 80, receive);
            receive_[row]->SetValueNames(kOff, 1);
            receive_[row]->SetRange(-1, 1, 127);

            // The receive message names its parameter by code, which is what controllerMap holds;
            // this one names it by row, which is also the index into config_.outgoing.
            auto* transmit = new BMessage(msg::setc);
            transmit->AddInt32(field::outgoing, row);
            transmit_[row] = MakeField(BRect(105, top, 160, top + kRowHeight), " Tx", 30, transmit);
            transmit_[row]->SetValueNames(kOff, 1);
            transmit_[row]->SetRange(-1, 1, 127);
            AddChild(receive_[row]);
            AddChild(transmit_[row]);
        } else {
            receive->AddInt32(field::command, RowCommandEntry(row));
            receive_[row] = MakeField(BRect(0, top, 105, top + kRowHeight), label, 80, receive);
            receive_[row]->SetValueNames(kCommandNames, 3);
            receive_[row]->SetRange(-3, 1, 127);
            // transmit_[row] stays null here, and the loops over the fields rely on that to skip
            // it. The plain view only fills the column.
            auto* placeholder =
                new BView(BRect(105, top, 160, top + kRowHeight), "", B_FOLLOW_NONE, B_WILL_DRAW);
            placeholder->SetViewColor(palette::purple);
            AddChild(receive_[row]);
            AddChild(placeholder);
        }
    }
    // Tab walks the fields row by row.
    NumCtrl* previous = nullptr;
    for (int32_t row = 0; row < kRowCount; ++row)
        for (NumCtrl* field : {receive_[row], transmit_[row]}) {
            if (!field)
                continue;
            if (previous)
                previous->SetNextFocus(field->TextView());
            previous = field;
        }
    // Closes the ring, from the last command row back to the first field. previous is set by now,
    // because every row has a receive field.
    previous->SetNextFocus(receive_[0]->TextView());

    ShowConfig();
    Show();
}

int32_t CfgEditWin::ReceivingController(uint32_t code) const {
    // The map runs from controller to code, so it is searched backwards. If controllers 7 and 10
    // both map to the code, the row shows 7, and 10 stays mapped without being shown.
    for (int32_t controller = 0; controller < kControllerCount; ++controller)
        if (config_.controllerMap[controller] == int32_t(code))
            return controller;
    return -1;
}

void CfgEditWin::ShowConfig() {
    for (int32_t row = 0; row < kRowCount; ++row) {
        const bool parameter = row < kParameterRows;
        const int32_t shown =
            parameter ? ReceivingController(RowCode(row)) : config_.commands[RowCommandEntry(row)];
        // The field being typed in keeps its text; its own report brings the hub's answer.
        if (!receive_[row]->TextView()->IsFocus())
            receive_[row]->SetValue(float(shown));
        // The cast reads the stored value as a signed byte: 255 becomes -1 and shows as "Off",
        // while 0 to 127 stay as they are.
        if (parameter && !transmit_[row]->TextView()->IsFocus())
            transmit_[row]->SetValue(float(int8_t(config_.outgoing[row])));
    }
}

void CfgEditWin::Refresh() {
    // A 'cfge' that edits nothing: the hub only answers with its copy.
    BMessage ask(msg::cfge);
    // The answer arrives later as a kConfigCopy in this window's queue, so config_ is still the
    // old copy when Refresh returns.
    ask.AddMessenger(field::replyTo, BMessenger(this));
    hub_.SendMessage(&ask);
}

void CfgEditWin::MessageReceived(BMessage* message) {
    switch (message->what) {
    case msg::setc: {
        // The edit goes to the hub with the row's field and the value; the hub applies it.
        BMessage edit(*message);
        edit.what = msg::cfge;
        edit.RemoveName(field::source);
        edit.AddMessenger(field::replyTo, BMessenger(this));
        hub_.SendMessage(&edit);
        break;
    }
    case kConfigCopy:
        // A message without the record leaves the rows as they are.
        if (FindRecord(*message, field::configData, &config_))
            ShowConfig();
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

bool CfgEditWin::QuitRequested() {
    // The window still exists while closed_ runs, so the owner may drop its pointer there but must
    // not delete the window. Returning true then lets it go.
    if (closed_)
        closed_();
    return true;
}
