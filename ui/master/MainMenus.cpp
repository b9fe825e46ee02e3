#include "ui/master/MainMenus.h"

#include "kit/app/Looper.h"
#include "kit/app/Message.h"
#include "kit/app/TypeCodes.h"
#include "kit/interface/Font.h"
#include "kit/interface/MenuBar.h"
#include "kit/interface/MenuItem.h"
#include "rack/MessageCodes.h"

#include <initializer_list>
#include <string>

namespace {

// A message whose int32 fields, all 0, only say which parts of a command apply.
BMessage* Flags(uint32_t what, std::initializer_list<const char*> fields) {
    auto* message = new BMessage(what);
    for (const char* name : fields)
        message->AddInt32(name, 0);
    return message;
}

BMenuItem* Item(BMenu* menu, const char* label, BMessage* message, BLooper* target,
                char shortcut = 0, uint32_t modifiers = 0) {
    auto* item = new BMenuItem(label, message, shortcut, modifiers);
    item->SetTarget(target);
    menu->AddItem(item);
    return item;
}

// Interface scale: one item per scale, the one in use marked; the application keeps the
// choice and applies it to every window.
BMenu* BuildScaleMenu(BLooper* application, int marked) {
    auto* scales = new BMenu("Interface scale");
    scales->SetRadioMode(true);
    for (int percent : kInterfaceScales) {
        auto* message = new BMessage(msg::uisc);
        message->AddFloat(field::scale, float(percent) / 100.0f);
        const std::string label = std::to_string(percent) + " %";
        Item(scales, label.c_str(), message, application)->SetMarked(percent == marked);
    }
    return scales;
}

} // namespace

BMenu* BuildEditMenu(BLooper* hub) {
    auto* edit = new BMenu("Edit");
    Item(edit, "Undo", new BMessage(msg::undo), hub, 'Z')->SetEnabled(false);
    Item(edit, "Redo", new BMessage(msg::redo), hub, 'Z', B_SHIFT_KEY)->SetEnabled(false);
    edit->AddSeparatorItem();
    // The hub opens it for the selected 303, whichever that is when it generates.
    Item(edit, "Generate pattern…", Flags(msg::glob, {field::generator}), hub);
    return edit;
}

void ShowUndoLabels(BMenuItem* undo, BMenuItem* redo, const std::string& undoName,
                    const std::string& redoName) {
    const std::pair<BMenuItem*, const char*> items[] = {{undo, "Undo"}, {redo, "Redo"}};
    const std::string* names[] = {&undoName, &redoName};
    for (int i = 0; i < 2; ++i) {
        BMenuItem* item = items[i].first;
        if (item == nullptr)
            continue;
        const std::string& name = *names[i];
        const std::string verb = items[i].second;
        item->SetLabel((name.empty() ? verb : verb + " " + name).c_str());
        item->SetEnabled(!name.empty());
    }
}

BMenuBar* BuildMainMenuBar(BLooper* hub, BLooper* application, const MainMenuMarks& marks) {
    auto* bar = new BMenuBar(BRect(0, 0, 650, 20), "mbar");
    bar->SetFont(be_bold_font);

    auto* file = new BMenu("File");
    Item(file, "Load Everything", Flags(msg::lodg, {field::config, field::running, field::bank}),
         hub, 'L');
    Item(file, "Load Synths and Bank only", Flags(msg::lodg, {field::running, field::bank}), hub);
    Item(file, "Load Synths and Config only", Flags(msg::lodg, {field::config, field::running}),
         hub);
    Item(file, "Load Running Synths only", Flags(msg::lodg, {field::running}), hub);
    Item(file, "Load Current Bank only", Flags(msg::lodg, {field::bank}), hub);
    Item(file, "Save to current file", Flags(msg::stog, {field::current}), hub, 'S');
    Item(file, "Save as ...", new BMessage(msg::stog), hub);
    file->AddSeparatorItem();
    Item(file, "Export loops to file", new BMessage(msg::expt), application);
    Item(file, "Export MIDI file ...", new BMessage(msg::expm), application);
    file->AddSeparatorItem();
    // Pitch tables are not part of this instrument yet: the item is there, greyed.
    Item(file, "Load pitch table", new BMessage(msg::blah), hub)->SetEnabled(false);
    file->AddSeparatorItem();
    Item(file, "Start new 303", Flags(msg::blah, {"spawn"}), application);
    file->AddSeparatorItem();
    Item(file, "About Brume62", new BMessage(B_ABOUT_REQUESTED), application);
    Item(file, "Quit Brume62", new BMessage(B_QUIT_REQUESTED), application, 'Q');
    bar->AddItem(file);

    bar->AddItem(BuildEditMenu(hub));

    auto* window = new BMenu("Window");
    Item(window, "Bank window", Flags(msg::glob, {field::bank}), hub, 'B');
    Item(window, "Mix window", Flags(msg::glob, {field::mix}), hub, 'M');
    Item(window, "Midi config editor", Flags(msg::glob, {field::config}), hub, 'C');
    bar->AddItem(window);

    auto* options = new BMenu("Options");
    // Control+M opens the mix window; the metronome switch takes Shift as well so that the
    // two never fight over one key.
    Item(options, "MetroGnome", Flags(msg::opts, {field::metrognome}), hub, 'M', B_SHIFT_KEY)
        ->SetMarked(true);
    // A preference: the application keeps it and tells the MIDI controller.
    Item(options, "Clock sets tempo", Flags(msg::opts, {field::clockSetsTempo}), application)
        ->SetMarked(marks.clockSetsTempo);
    // Each device toggles its own mark; the application keeps the choice.
    auto* clock = new BMenu("Send MIDI clock");
    const char* devices[2] = {"midi1", "midi2"};
    for (int i = 0; i < 2; ++i) {
        auto* message = new BMessage(msg::clko);
        message->AddInt32(field::mode, i + 1);
        Item(clock, devices[i], message, application)
            ->SetMarked((marks.clockPorts & (1 << i)) != 0);
    }
    options->AddItem(clock);
    Item(options, "JACK transport master", new BMessage(msg::jtlm), application)
        ->SetMarked(marks.jackTransportLead);
    Item(options, "Ableton Link", new BMessage(msg::link), application)->SetMarked(marks.link);
    Item(options, "Link start/stop sync", new BMessage(msg::lkss), application)
        ->SetMarked(marks.linkStartStopSync);
    options->AddItem(BuildScaleMenu(application, marks.interfaceScale));
    Item(options, "Play from computer keyboard", new BMessage(msg::ckbd), application)
        ->SetMarked(marks.computerKeyboard);
    bar->AddItem(options);

    // The drum kit is synthesized at build time and cannot be edited or exchanged yet: the
    // items are there, greyed.
    auto* kits = new BMenu("Drum kits");
    Item(kits, "Kit editor", Flags(msg::glob, {field::kit}), hub, 'K')->SetEnabled(false);
    Item(kits, "Load new kit", new BMessage(msg::ldkt), hub)->SetEnabled(false);
    Item(kits, "Save current kit", new BMessage(msg::svkt), hub)->SetEnabled(false);
    Item(kits, "Save current kit as ...", Flags(msg::svkt, {field::current}), hub)
        ->SetEnabled(false);
    bar->AddItem(kits);
    return bar;
}
