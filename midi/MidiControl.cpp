/*
 * Carries events between the MIDI ports and the 303 slots. Notes, bends and mapped controllers
 * pass through Route and Deliver to the slots listening on their channel, program changes become
 * commands for the hub, and clock bytes drive the slots synced to the MIDI clock. Output runs from
 * SendControl to the connected output port. Three mutexes guard separate state: ports_ the port
 * pointers and device names, messengers_ the message targets, config_ the pointer to a constant
 * record that readers hold as a snapshot. Count, selection and channels are relaxed atomics.
 */
#include "midi/MidiControl.h"

#include "kit/kernel/Time.h"
#include "rack/ControllerLearn.h"
#include "rack/MessageCodes.h"
#include "rack/Parameters.h"
#include "rack/RackDefaults.h"
#include "rack/SyncSources.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kClocksPerBar = 96; // 24 a quarter note, four quarters

uint32_t NowMilliseconds() {
    // Microseconds become milliseconds, and the cut to 32 bits makes the value wrap after about
    // 49.7 days.
    return uint32_t(system_time() / 1000);
}

} // namespace

MidiControl::MidiControl(const Setup& setup)
    : service_(setup.service), masterApp_(setup.masterApp), hub_(setup.hub), panel_(setup.panel),
      configRecord_(std::make_shared<const ConfigRecord>(DefaultConfigRecord())),
      noteOut_(std::make_unique<NoteOutThing>()) {
    // The result is not examined: a device that cannot be opened delivers nothing.
    inputPort_ = outputPort_ = new BMidiPort(service_);
    // One port object serves both directions while input and output name the same device. The
    // methods below compare the two pointers to see whether it is shared, and so whether it may be
    // closed or deleted.
    inputPort_->Open("midi1");
    inputDevice_ = outputDevice_ = "midi1";
    inputPort_->Connect(this);
    // With a shared port this closes a ring, from the port to this object and back. It does not
    // echo, because none of the input hooks below sprays what it receives.
    Connect(outputPort_);
    noteOut_->Connect(outputPort_);
}

MidiControl::~MidiControl() {
    // The hooks must be quiet before the ports and this object go.
    BMidi::Stop();
    std::lock_guard lock(ports_);
    std::fputs("deleting midi rx controller\n", stderr);
    inputPort_->Disconnect(this);
    // A shared port is left for the output half below, so that it is deleted just once.
    if (inputPort_ != outputPort_)
        delete inputPort_;
    inputPort_ = nullptr;
    std::fputs("deleting midi tx controller\n", stderr);
    Disconnect(outputPort_);
    noteOut_->Disconnect(outputPort_);
    outputPort_->Close();
    std::fputs("closed midi port\n", stderr);
    delete outputPort_;
    outputPort_ = nullptr;
    std::fputs("deleted midi port\n", stderr);
    DisconnectAll();
    // How the MIDI input went over the whole run, when there was any: messages for the 303s
    // that went or did not, and events this controller's queue had to drop.
    if (DeliveredCount() + UndeliveredCount() + DroppedCount() > 0)
        std::fprintf(stderr, "midi input: %llu delivered, %llu not delivered, %llu dropped\n",
                     static_cast<unsigned long long>(DeliveredCount()),
                     static_cast<unsigned long long>(UndeliveredCount()),
                     static_cast<unsigned long long>(DroppedCount()));
    noteOut_.reset();
}

status_t MidiControl::Start() {
    std::fputs("Starting midi controller\n", stderr);
    noteOut_->Start();
    // The controller's thread runs before the port reads, so that the hooks never run on
    // two threads at once.
    BMidi::Start();
    std::lock_guard lock(ports_);
    inputPort_->Start();
    return B_OK;
}

void MidiControl::SetHub(const BMessenger& hub) {
    std::lock_guard lock(messengers_);
    hub_ = hub;
}

void MidiControl::SetPanel(const BMessenger& panel) {
    std::lock_guard lock(messengers_);
    panel_ = panel;
}

void MidiControl::SetCount(int32_t count) {
    // Stored as given; RunningCount clamps it at each read.
    count_.store(count, std::memory_order_relaxed);
}

void MidiControl::SetSelected(int32_t selected) {
    selected_.store(selected, std::memory_order_relaxed);
}

void MidiControl::SetMessenger(int32_t slot, const BMessenger& messenger) {
    if (slot < 0 || slot >= kSlotCount)
        return;
    std::lock_guard lock(messengers_);
    slots_[slot] = messenger;
}

void MidiControl::SetChannels(int32_t slot, uint16_t transmit, uint16_t receive) {
    if (slot < 0 || slot >= kSlotCount)
        return;
    transmit_[slot].store(transmit, std::memory_order_relaxed);
    receive_[slot].store(receive, std::memory_order_relaxed);
}

void MidiControl::SetConfig(const ConfigRecord& config) {
    // The copy is made before the lock is taken. The swap leaves the old record in this variable,
    // which goes after the lock is released, and a hook still holding that record finishes its
    // event with it.
    auto copy = std::make_shared<const ConfigRecord>(config);
    std::lock_guard lock(config_);
    configRecord_.swap(copy);
}

// Hands out a snapshot. The record behind it does not change, so a caller can use it without the
// lock for as long as it keeps the pointer.
std::shared_ptr<const ConfigRecord> MidiControl::CurrentConfig() const {
    std::lock_guard lock(config_);
    return configRecord_;
}

// A slot out of range gives 0, which matches no MIDI channel, since those run from 1 to 16.
uint16_t MidiControl::ReceiveChannel(int32_t slot) const {
    if (slot < 0 || slot >= kSlotCount)
        return 0;
    return receive_[slot].load(std::memory_order_relaxed);
}

// Keeps the loops over slots inside the arrays whatever SetCount was given: -1 reads as 0, and
// anything above kSlotCount as kSlotCount.
int32_t MidiControl::RunningCount() const {
    const int32_t count = count_.load(std::memory_order_relaxed);
    return count < 0 ? 0 : count > kSlotCount ? kSlotCount : count;
}

// --- Ports ---

void MidiControl::SetRxPort(const char* device) {
    std::fprintf(stderr, "rx port set to %s\n", device ? device : "(null)");
    // This also turns null away, so the device can be compared as a string from here on.
    if (!IsMidiDeviceName(device))
        return;
    std::lock_guard lock(ports_);
    if (inputDevice_ == device)
        return;
    if (outputDevice_ == device && outputPort_ != inputPort_) {
        // The output already has that device open: share its object.
        outputPort_->Connect(this);
        inputPort_->Disconnect(this);
        delete inputPort_;
        inputPort_ = outputPort_;
        // Does nothing if the shared port is reading already.
        inputPort_->Start();
    } else {
        // The input moves to a device the output does not have open. If both are on midi1 and the
        // input goes to midi2, the output still needs the shared object, so the input gets a new
        // one. An input port of its own is closed and used again.
        if (inputPort_ == outputPort_) {
            inputPort_->Disconnect(this);
            inputPort_ = new BMidiPort(service_);
        } else {
            inputPort_->Disconnect(this);
            inputPort_->Close();
        }
        inputPort_->Open(device);
        inputPort_->Connect(this);
        inputPort_->Start();
    }
    inputDevice_ = device;
}

void MidiControl::SetTxPort(const char* device) {
    std::fprintf(stderr, "tx port set to %s\n", device ? device : "(null)");
    if (!IsMidiDeviceName(device))
        return;
    // Held to the end, so that other threads see the port pointers and the device names change
    // together.
    std::lock_guard lock(ports_);
    if (outputDevice_ == device)
        return;
    if (inputDevice_ == device && inputPort_ != outputPort_) {
        // The input has this device open, so its object takes over the output too. Both sprayers,
        // this object and noteOut_, must leave the old port before it is deleted.
        Disconnect(outputPort_);
        noteOut_->Disconnect(outputPort_);
        delete outputPort_;
        outputPort_ = inputPort_;
        Connect(outputPort_);
        noteOut_->Connect(outputPort_);
    } else {
        Disconnect(outputPort_);
        noteOut_->Disconnect(outputPort_);
        // A port shared with the input stays open for it and the output gets a new object;
        // otherwise the output's own port is closed and used again.
        if (inputPort_ == outputPort_)
            outputPort_ = new BMidiPort(service_);
        else
            outputPort_->Close();
        outputPort_->Open(device);
        Connect(outputPort_);
        noteOut_->Connect(outputPort_);
        outputPort_->Start();
    }
    outputDevice_ = device;
}

// The lock covers only the reading of the pointer. A later SetRxPort or SetTxPort may delete the
// object, so the pointer should not be kept across a port change. The same goes for OutputPort.
BMidiPort* MidiControl::InputPort() const {
    std::lock_guard lock(ports_);
    return inputPort_;
}

BMidiPort* MidiControl::OutputPort() const {
    std::lock_guard lock(ports_);
    return outputPort_;
}

std::string MidiControl::InputDevice() const {
    std::lock_guard lock(ports_);
    return inputDevice_;
}

std::string MidiControl::OutputDevice() const {
    std::lock_guard lock(ports_);
    return outputDevice_;
}

// --- Output ---

void MidiControl::SendControl(uint8_t channel, uint32_t code, float value) {
    // Nothing is sent for a code without an outgoing entry, a channel outside 1 to 16, a
    // controller that is off, or a value that has no controller form.
    const int entry = OutgoingEntry(code);
    if (entry < 0 || channel < 1 || channel > 16)
        return;
    const uint8_t controller = CurrentConfig()->outgoing[entry];
    if (controller > 127) // 0xFF is "Off"; nothing else above 127 is a controller
        return;
    const auto x = OutgoingControllerValue(code, value);
    if (!x)
        return;
    SprayControlChange(channel, controller, *x, NowMilliseconds());
}

void MidiControl::SendSliders(uint8_t channel, const SliderRecord& sliders) {
    // Every outgoing parameter the record keeps, in the outgoing order (all but the tempo).
    for (int entry = 0; entry < kOutgoingParamCount; ++entry) {
        const Parameter& parameter = OutgoingParameter(entry);
        // The slider member is a pointer to a field of SliderRecord, null for a parameter the
        // record does not hold. SendTempo takes the tempo from the sequence instead.
        if (parameter.slider)
            SendControl(channel, parameter.code, sliders.*(parameter.slider));
    }
}

void MidiControl::SendTempo(uint8_t channel, const SequenceRecord& sequence) {
    SendControl(channel, msg::temp, sequence.tempo);
}

// --- Delivery ---

void MidiControl::SendToSlot(int32_t slot, const BMessage& message) const {
    // The messenger is copied under the lock and used after it, so a slow send does not hold up
    // the setters. Slot 0 is reached through the master application, the others through their own
    // messengers.
    BMessenger target;
    {
        std::lock_guard lock(messengers_);
        target = slot == 0 ? masterApp_ : slots_[slot];
    }
    // No alert: the MIDI thread never stops for one. Counted for the report at the end.
    if (target.SendMessage(&message) == B_OK)
        delivered_.fetch_add(1, std::memory_order_relaxed);
    else
        undelivered_.fetch_add(1, std::memory_order_relaxed);
}

void MidiControl::PostToHub(const BMessage& message) const {
    BMessenger hub;
    {
        std::lock_guard lock(messengers_);
        hub = hub_;
    }
    // Messages to the hub stay out of the delivered and undelivered counts, which cover sends to
    // slots.
    hub.SendMessage(&message);
}

void MidiControl::Route(const BMessage& message) {
    const int32_t channel = message.FindInt32(field::channel);
    if (channel < 1 || channel > 16)
        return;
    // One snapshot serves the whole event, so all its receivers are handled under the same
    // configuration even if SetConfig runs meanwhile.
    const auto config = CurrentConfig();
    const int32_t count = RunningCount();
    // Several slots may share a channel, and each of them gets the message.
    for (int32_t i = 0; i < count; ++i)
        if (ReceiveChannel(i) == channel)
            Deliver(i, message, *config);
    // The global channel reaches the selected 303, unless it listens there already.
    const int32_t selected = selected_.load(std::memory_order_relaxed);
    // Say three slots run, slot 1 is selected and listens on channel 2, and the global channel is
    // 5. An event on 5 reaches slot 1 here. If slot 1 listened on 5 as well, the loop has served
    // it, and the last test prevents a second delivery.
    if (config->globalReceive == channel && selected >= 0 && selected < kSlotCount &&
        ReceiveChannel(selected) != channel)
        Deliver(selected, message, *config);
}

void MidiControl::Deliver(int32_t slot, const BMessage& message, const ConfigRecord& config) {
    int32_t noteCommand = 0;
    if (message.what == msg::rxon)
        noteCommand = kNoteOnCommand;
    else if (message.what == msg::rxof)
        noteCommand = kNoteOffCommand;
    // The start and stop entries can hold a note command instead of a program number. The slot
    // then gets flon or flof in place of the note. Start is tested first, so it wins if both
    // entries hold the same command.
    if (noteCommand != 0 && noteCommand == config.commands[kStartEntry])
        SendToSlot(slot, BMessage(msg::flon));
    else if (noteCommand != 0 && noteCommand == config.commands[kStopEntry])
        SendToSlot(slot, BMessage(msg::flof));
    else
        SendToSlot(slot, message);

    // A knob moved from MIDI is an edit like a knob moved with the mouse: the hub keeps the
    // value (and can take it back) without sending it on again.
    if (message.what != msg::bend && FindParameter(message.what)) {
        // The message was addressed by channel, so the hub's copy names the slot and carries the
        // parameter code as a field.
        BMessage filed(msg::rxcc);
        filed.AddInt32(field::which303, slot);
        filed.AddInt32(field::param, int32_t(message.what));
        filed.AddFloat(field::controlValue, message.FindFloat(field::controlValue));
        PostToHub(filed);
    }

    // Only values for the selected slot go to the panel. Notes and key pressure carry no
    // controlValue and stop here.
    if (slot == selected_.load(std::memory_order_relaxed) &&
        message.HasFloat(field::controlValue)) {
        BMessenger panel;
        {
            std::lock_guard lock(messengers_);
            panel = panel_;
        }
        if (panel.IsValid())
            panel.SendMessage(&message);
    }
}

// Goes straight to Deliver, so just this slot plays even when others share its channel. The start
// and stop note commands still apply.
void MidiControl::PlayComputerKey(int32_t slot, bool on, uint8_t note, uint8_t velocity) {
    if (slot < 0 || slot >= RunningCount())
        return;
    BMessage message(on ? msg::rxon : msg::rxof);
    message.AddInt32(field::channel, ReceiveChannel(slot));
    // The masks keep both values in the MIDI range by wrapping, not clamping: 130 becomes 2.
    message.AddInt32(field::note, note & 0x7F);
    message.AddInt32(field::vel, velocity & 0x7F);
    Deliver(slot, message, *CurrentConfig());
}

// --- Hooks ---

void MidiControl::NoteOn(uint8_t channel, uint8_t note, uint8_t velocity, uint32_t) {
    // In MIDI a note-on with velocity 0 means note-off, and many keyboards send it that way.
    BMessage message(velocity == 0 ? msg::rxof : msg::rxon);
    message.AddInt32(field::channel, channel);
    message.AddInt32(field::note, note);
    message.AddInt32(field::vel, velocity);
    Route(message);
}

void MidiControl::NoteOff(uint8_t channel, uint8_t note, uint8_t velocity, uint32_t) {
    BMessage message(msg::rxof);
    message.AddInt32(field::channel, channel);
    message.AddInt32(field::note, note);
    message.AddInt32(field::vel, velocity);
    Route(message);
}

void MidiControl::KeyPressure(uint8_t channel, uint8_t note, uint8_t pressure, uint32_t) {
    BMessage message(msg::rxkp);
    message.AddInt32(field::channel, channel);
    message.AddInt32(field::note, note);
    // The pressure travels in the velocity field; the message code tells the two apart.
    message.AddInt32(field::vel, pressure);
    Route(message);
}

// The next control change on a channel listened to is bound to this code. A new call replaces the
// code still waiting, and 0 stands for not learning, so passing 0 cancels.
void MidiControl::ArmLearn(uint32_t code) {
    learning_.store(code, std::memory_order_relaxed);
}

// Covers the channels Route serves, except that the global channel counts here even when no valid
// slot is selected.
bool MidiControl::Listened(uint8_t channel, const ConfigRecord& config) const {
    if (channel < 1 || channel > 16)
        return false;
    if (config.globalReceive == channel)
        return true;
    const int32_t count = RunningCount();
    for (int32_t i = 0; i < count; ++i)
        if (ReceiveChannel(i) == channel)
            return true;
    return false;
}

bool MidiControl::Learn(uint8_t channel, uint8_t controller) {
    if (learning_.load(std::memory_order_relaxed) == 0)
        return false;
    auto config = CurrentConfig();
    // The code has only been looked at so far, so a change on a channel nobody listens to leaves
    // learning armed.
    if (!Listened(channel, *config))
        return false;
    // Takes the code and disarms in one step. One change therefore teaches one controller, and a
    // cancel or a new code that came in since the first load is respected.
    const uint32_t code = learning_.exchange(0, std::memory_order_relaxed);
    if (code == 0)
        return false; // disarmed meanwhile
    // The current record may be in use by other readers, so the change is made in a copy, which
    // then replaces the pointer.
    auto learned = std::make_shared<ConfigRecord>(*config);
    if (LearnController(*learned, code, controller)) {
        std::lock_guard lock(config_);
        configRecord_ = std::move(learned);
    }
    // Posted whether or not the record was changed, since learning has ended either way.
    BMessage message(msg::lrnd);
    message.AddInt32(field::param, int32_t(code));
    message.AddInt32(field::controller, controller);
    PostToHub(message);
    return true;
}

void MidiControl::ControlChange(uint8_t channel, uint8_t controlNumber, uint8_t controlValue,
                                uint32_t) {
    // The change that teaches a controller moves nothing: the knob keeps its value until the
    // controller's next change.
    if (Learn(channel, controlNumber & 0x7F))
        return;
    const int32_t code = CurrentConfig()->controllerMap[controlNumber & 0x7F];
    if (code <= 0) // 0 and -1 mean none
        return;
    // The parameter's code becomes the message's what, and Deliver recognises a knob move by
    // looking that code up.
    BMessage message{uint32_t(code)};
    message.AddInt32(field::channel, channel);
    message.AddFloat(field::controlValue, IncomingParamValue(uint32_t(code), controlValue));
    Route(message);
}

void MidiControl::PitchBend(uint8_t channel, uint8_t, uint8_t msb, uint32_t) {
    BMessage message(msg::bend);
    message.AddInt32(field::channel, channel);
    // Only the high byte counts, giving 128 steps. The centre, 64, gives 0; the ends 0 and 127
    // give about -0.504 and 0.496.
    message.AddFloat(field::controlValue, float((double(msb) - 64.0) / 127.0));
    Route(message);
}

void MidiControl::ProgramChange(uint8_t channel, uint8_t programNumber, uint32_t) {
    const auto config = CurrentConfig();
    const int32_t program = programNumber;
    const int8_t* entries = config->commands;
    // Negative entries are switched off (or stand for notes) and match no program.
    auto equals = [&](int entry) { return entries[entry] >= 0 && program == entries[entry]; };
    // With an entry of 20 and a width of 8, programs 20 to 27 match, and program 23 gives the
    // offset 3 that the branches below send on.
    auto within = [&](int entry, int32_t width) {
        return entries[entry] >= 0 && entries[entry] <= program && program < entries[entry] + width;
    };

    // The first match wins, so this order decides where entries overlap: a start entry inside the
    // select range starts instead of selecting. A program that matches nothing is ignored.
    if (equals(kStartEntry)) {
        Command(BMessage(msg::flon), channel, *config);
    } else if (within(kSelectEntry, RunningCount())) {
        // The range is as wide as the running count, so the difference is the index of a running
        // slot. With an entry of 10 and three slots, program 12 selects slot 2 and program 13 is
        // outside.
        Select(program - entries[kSelectEntry], channel, *config);
    } else if (equals(kStopEntry)) {
        Command(BMessage(msg::flof), channel, *config);
    } else if (equals(kRecordEntry)) {
        Command(BMessage(msg::frec), channel, *config);
    } else if (equals(kMuteEntry)) {
        Command(BMessage(msg::mute), channel, *config);
    } else if (equals(kStepRecordEntry)) {
        BMessage message(msg::frec);
        // Step recording shares its code with plain recording, and the presence of this field
        // tells them apart.
        message.AddInt32(field::step, 0);
        Command(message, channel, *config);
    } else if (equals(kRandomNotesEntry)) {
        Command(BMessage(msg::note), channel, *config);
    } else if (equals(kRandomBeatsEntry)) {
        Command(BMessage(msg::bits), channel, *config);
    } else if (within(kSliderLoadEntry, 8)) {
        BMessage message(msg::load);
        message.AddInt32(field::slider, program - entries[kSliderLoadEntry]);
        Command(message, channel, *config);
    } else if (within(kSliderStoreEntry, 8)) {
        // The addressed 303's running sliders go into bank A set k, the mirror of the load.
        BMessage message(msg::stor);
        message.AddInt32(field::slider, program - entries[kSliderStoreEntry]);
        Command(message, channel, *config);
    } else if (within(kSequenceLoadEntry, 8)) {
        BMessage message(msg::load);
        message.AddInt32(field::sequence, program - entries[kSequenceLoadEntry]);
        Command(message, channel, *config);
    } else if (within(kSequenceStoreEntry, 8)) {
        BMessage message(msg::stor);
        message.AddInt32(field::sequence, program - entries[kSequenceStoreEntry]);
        Command(message, channel, *config);
    }
}

void MidiControl::Select(int32_t which, uint8_t channel, const ConfigRecord& config) {
    BMessage message(msg::sett);
    message.AddInt32(field::which303, which);
    // The global channel may select any slot; another channel may select a slot only if that slot
    // listens on it.
    if (config.globalReceive == channel)
        PostToHub(message);
    else if (which < RunningCount() && ReceiveChannel(which) == channel)
        PostToHub(message);
}

void MidiControl::Command(BMessage message, uint8_t channel, const ConfigRecord& config) {
    // Put in once, so that the ReplaceInt32 calls below have a field to overwrite for each slot.
    message.AddInt32(field::which303, 0);
    const int32_t count = RunningCount();
    for (int32_t i = 0; i < count; ++i) {
        if (ReceiveChannel(i) != channel)
            continue;
        message.ReplaceInt32(field::which303, i);
        PostToHub(message);
    }
    const int32_t selected = selected_.load(std::memory_order_relaxed);
    // The same rule as in Route: the selected slot is added for the global channel only if its own
    // channel does not match already.
    if (config.globalReceive == channel && selected >= 0 && selected < kSlotCount &&
        ReceiveChannel(selected) != channel) {
        message.ReplaceInt32(field::which303, selected);
        PostToHub(message);
    }
}

void MidiControl::SystemRealTime(uint8_t status, uint32_t time) {
    BMessage message;
    const auto config = CurrentConfig();
    switch (status) {
    case 0xF8: {
        // Counted once per clock, whoever follows it.
        const uint32_t clocks = clock_.fetch_add(1, std::memory_order_relaxed) + 1;
        // Unlike clock_, this count does not go back to 0 on a start, so SendClockTempo can
        // measure distances with it across restarts.
        ++clocksSeen_;
        clockTempo_.Clock(ClockTime(time));
        // The tempo first: a bar that starts now starts at it.
        SendClockTempo(*config);
        // Clocks 96, 192 and so on after a start go on to the slots; those between end here,
        // having updated the tempo only.
        if (clocks % kClocksPerBar != 0)
            return;
        // The bar message uses the code of a plain start, and the sync field marks the difference.
        message.what = msg::flon;
        message.AddInt32(field::sync, 0);
        break;
    }
    case 0xFA:
        // A start counts its bars from 0 and measures the tempo afresh. Continue, 0xFB, leaves
        // both alone, so the position in the bar is kept.
        clock_.store(0, std::memory_order_relaxed);
        clockTempo_.Restart();
        message.what = msg::flon;
        break;
    case 0xFB:
        message.what = msg::flon;
        break;
    case 0xFC:
        message.what = msg::flof;
        break;
    default:
        // Other real-time bytes, such as active sensing 0xFE, reach no slot.
        return;
    }
    // Real-time bytes carry no channel, so the sync setting alone picks the receivers.
    const int32_t count = RunningCount();
    for (int32_t i = 0; i < count; ++i)
        if (config->syncMaster[i] == kSyncMidiClock)
            SendToSlot(i, message);
}

// Stamps are milliseconds in 32 bits: each is unwrapped against the one before it, the
// first against now, so that they count on in the same time base however long the run.
int64_t MidiControl::ClockTime(uint32_t stamp) {
    if (stamp == 0) // "now": the service gave none
        return system_time();
    if (!stamped_) {
        const int64_t now = system_time() / 1000;
        // The signed 32-bit difference gives the stamp's distance from now. With now at 5000 and a
        // stamp of 4990 it is 10, which gives 4990; a stamp slightly ahead of now gives a negative
        // distance and a later time.
        stampedTime_ = now - int32_t(uint32_t(now) - stamp);
        stamped_ = true;
    } else {
        // Unsigned subtraction carries over the wrap: 5 after 4294967290 moves the time on by 11
        // ms. A stamp slightly older than the last one moves it back.
        stampedTime_ += int32_t(stamp - lastStamp_);
    }
    lastStamp_ = stamp;
    // In microseconds, the unit of system_time, so that both return paths agree.
    return stampedTime_ * 1000;
}

void MidiControl::SendClockTempo(const ConfigRecord& config) {
    const bool on = clockSetsTempo_.load(std::memory_order_relaxed);
    const int32_t count = RunningCount();
    const float tempo = float(clockTempo_.Tempo());
    // Runs over all slots, not just the running ones, so that a slot beyond the count is forgotten
    // too.
    for (int32_t i = 0; i < kSlotCount; ++i) {
        SentTempo& sent = sentTempo_[i];
        if (!on || i >= count || config.syncMaster[i] != kSyncMidiClock) {
            // Forgotten: when it follows the clock again it gets the tempo at once.
            sent = SentTempo{};
            continue;
        }
        // Until the tempo is locked nothing is sent, and what was sent before stays remembered.
        if (!clockTempo_.Locked())
            continue;
        // A slot's first tempo goes out at once. Later ones need both kClocksPerTempo clocks since
        // the last send and a change of at least kTempoStep, which keeps small jitter from
        // reaching the slots.
        if (sent.sent && (clocksSeen_ - sent.clock < kClocksPerTempo ||
                          std::fabs(tempo - sent.tempo) < kTempoStep))
            continue;
        BMessage message(msg::temp);
        message.AddFloat(field::controlValue, tempo);
        message.AddInt32(field::followed, 1);
        SendToSlot(i, message);
        // Changes are measured from the tempo last sent, not last seen, so a slow drift adds up
        // until it is large enough to send.
        sent = SentTempo{true, tempo, clocksSeen_};
    }
}

// These three hooks take their events and do nothing: neither the slots nor the hub hear of them.
void MidiControl::ChannelPressure(uint8_t, uint8_t, uint32_t) {}
void MidiControl::SystemCommon(uint8_t, uint8_t, uint8_t, uint32_t) {}
void MidiControl::TempoChange(int32_t, uint32_t) {}
