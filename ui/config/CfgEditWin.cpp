#include "ui/config/CfgEditWin.h"

#include "app/MessageCodes.h"
#include "hub/RecordFields.h"
#include "kit/app/Messenger.h"
#include "kit/interface/Font.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/NumCtrl.h"

#include <cstdio>

namespace {

constexpr float kRowHeight = 20;

struct Row {
    const char* name;
    uint32_t code;        // parameter rows: the parameter; its outgoing entry is the row index
    int32_t commandEntry; // command rows: the entry of ConfigRecord::commands
};

// Command rows edit the entries whose program-change rule does what the row's name says:
// select 0, start 1, stop 2, step record 3, random notes 4, random beats 5, record 6,
// mute 7, slider set load 8 and store 9, sequence load 10 and store 11.
const Row kRows[CfgEditWin::kRowCount] = {
    {" pan", msg::span, -1},
    {" resonance", msg::reso, -1},
    {" envmod", msg::envm, -1},
    {" cutoff", msg::cutf, -1},
    {" feedback", msg::feed, -1},
    {" tempo", msg::temp, -1},
    {" amp", msg::ampl, -1},
    {" delay", msg::dtfa, -1},
    {" fdecay", msg::decf, -1},
    {" glide", msg::glid, -1},
    {" adecay", msg::deca, -1},
    {" lfo1d", msg::lf1d, -1},
    {" lfo1f", msg::lf1r, -1},
    {" lfo2d", msg::lf2d, -1},
    {" lfo2f", msg::lf2r, -1},
    {" lfo3d", msg::lf3d, -1},
    {" lfo3f", msg::lf3r, -1},
    {" lfo4d", msg::lf4d, -1},
    {" lfo4f", msg::lf4r, -1},
    {" select", 0, 0},
    {" start", 0, 1},
    {" stop", 0, 2},
    {" rec", 0, 6},
    {" mute", 0, 7},
    {" loadseq", 0, 10},
    {" storeseq", 0, 11},
    {" loadslid", 0, 8},
    {" storeslid", 0, 9},
    {" steprec", 0, 3},
    {" rndnote", 0, 4},
    {" rndbeat", 0, 5},
};

const ValueName kOff[] = {{"Off", -1}};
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
    return IsRow(row) ? kRows[row].name : "";
}

uint32_t CfgEditWin::RowCode(int32_t row) {
    return IsRow(row) ? kRows[row].code : 0;
}

int32_t CfgEditWin::RowCommandEntry(int32_t row) {
    return IsRow(row) ? kRows[row].commandEntry : -1;
}

CfgEditWin::CfgEditWin(const ConfigRecord& config, BLooper* hub, std::function<void()> closed)
    : BWindow(BRect(100, 100, 260, 720), "kestrel Config Editor", B_TITLED_WINDOW,
              B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
      hub_(hub), closed_(std::move(closed)), config_(config) {
    for (int32_t row = 0; row < kRowCount; ++row) {
        const float top = kRowHeight * float(row);
        char label[32];
        std::snprintf(label, sizeof label, "%s Rx", kRows[row].name);
        auto* receive = new BMessage(msg::setc);
        if (row < kParameterRows) {
            receive->AddInt32(field::ctl, int32_t(kRows[row].code));
            receive_[row] = MakeField(BRect(0, top, 105, top + kRowHeight), label, 80, receive);
            receive_[row]->SetValueNames(kOff, 1);
            receive_[row]->SetRange(-1, 1, 127);

            auto* transmit = new BMessage(msg::setc);
            transmit->AddInt32(field::outgoing, row);
            transmit_[row] = MakeField(BRect(105, top, 160, top + kRowHeight), " Tx", 30, transmit);
            transmit_[row]->SetValueNames(kOff, 1);
            transmit_[row]->SetRange(-1, 1, 127);
            AddChild(receive_[row]);
            AddChild(transmit_[row]);
        } else {
            receive->AddInt32(field::command, kRows[row].commandEntry);
            receive_[row] = MakeField(BRect(0, top, 105, top + kRowHeight), label, 80, receive);
            receive_[row]->SetValueNames(kCommandNames, 3);
            receive_[row]->SetRange(-3, 1, 127);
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
    previous->SetNextFocus(receive_[0]->TextView());

    ShowConfig();
    Show();
}

int32_t CfgEditWin::ReceivingController(uint32_t code) const {
    for (int32_t controller = 0; controller < kControllerCount; ++controller)
        if (config_.controllerMap[controller] == int32_t(code))
            return controller;
    return -1;
}

void CfgEditWin::ShowConfig() {
    for (int32_t row = 0; row < kRowCount; ++row) {
        const bool parameter = row < kParameterRows;
        const int32_t shown = parameter ? ReceivingController(kRows[row].code)
                                        : config_.commands[kRows[row].commandEntry];
        // The field being typed in keeps its text; its own report brings the hub's answer.
        if (!receive_[row]->TextView()->IsFocus())
            receive_[row]->SetValue(float(shown));
        if (parameter && !transmit_[row]->TextView()->IsFocus())
            transmit_[row]->SetValue(float(int8_t(config_.outgoing[row])));
    }
}

void CfgEditWin::Refresh() {
    // A 'cfge' that edits nothing: the hub only answers with its copy.
    BMessage ask(msg::cfge);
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
        if (FindRecord(*message, field::configData, &config_))
            ShowConfig();
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

bool CfgEditWin::QuitRequested() {
    if (closed_)
        closed_();
    return true;
}
