// A rack around one MidiControl for tests: four recording instances, a recording hub and
// a recording main panel on a hand-pumped loop, and the in-memory MIDI service.
#pragma once

#include "kit/app/Looper.h"
#include "kit/app/MainLoop.h"
#include "kit/app/Messenger.h"
#include "kit/midi/MemoryMidiService.h"
#include "midi/MidiControl.h"
#include "rack/MessageCodes.h"
#include "rack/RackDefaults.h"

#include <memory>
#include <string>
#include <vector>

// A looper that writes down every message, with its name, into a log it shares.
class Recorder : public BLooper {
public:
    struct Entry {
        std::string who;
        BMessage message;
    };
    Recorder(std::string who, std::vector<Entry>* log)
        : BLooper(who.c_str()), who_(who), log_(log) {}
    void MessageReceived(BMessage* message) override { log_->push_back({who_, *message}); }

private:
    std::string who_;
    std::vector<Entry>* log_;
};

class MidiTestRack {
public:
    static constexpr int kInstances = 4;

    // `midiService` null: the rack's own in-memory service.
    explicit MidiTestRack(MidiService* midiService = nullptr) {
        for (int i = 0; i < kInstances; ++i) {
            instances[i] = new Recorder(std::to_string(i), &log);
            instances[i]->RunOn(loop);
        }
        hub = new Recorder("hub", &log);
        hub->RunOn(loop);
        panel = new Recorder("panel", &log);
        panel->RunOn(loop);
        MidiControl::Setup setup;
        setup.service = midiService ? midiService : &service;
        setup.masterApp = BMessenger(instances[0]);
        setup.hub = BMessenger(hub);
        setup.panel = BMessenger(panel);
        control = std::make_unique<MidiControl>(setup);
        for (int i = 1; i < kInstances; ++i)
            control->SetMessenger(i, BMessenger(instances[i]));
        control->SetCount(kInstances);
        // The port reads, but the controller's thread stays off: hooks run on the injecting
        // thread and every test is deterministic.
        control->InputPort()->Start();
        config = DefaultConfigRecord();
    }
    ~MidiTestRack() {
        control.reset();
        for (Recorder* instance : instances)
            instance->Quit();
        hub->Quit();
        panel->Quit();
        loop.RunUntilIdle();
    }

    // Pushes `config` to the controller as the hub does.
    void Apply() {
        for (int i = 0; i < kSlotCount; ++i)
            control->SetChannels(i, config.channels[i].transmit, config.channels[i].receive);
        control->SetConfig(config);
    }
    void SetReceive(std::initializer_list<uint16_t> channels) {
        int i = 0;
        for (uint16_t channel : channels)
            config.channels[i++].receive = channel;
        Apply();
    }
    // Bytes in at device `device`; everything they cause is delivered before it returns.
    void Play(std::initializer_list<uint8_t> bytes, const char* device = "midi1") {
        service.Inject(device, bytes);
        loop.RunUntilIdle();
    }
    // "who what" for every message delivered since the last call.
    std::vector<std::string> Take() {
        std::vector<std::string> lines;
        for (const Recorder::Entry& entry : log)
            lines.push_back(entry.who + " " + FourCCText(entry.message.what));
        log.clear();
        return lines;
    }

    ManualMainLoop loop;
    std::vector<Recorder::Entry> log;
    Recorder* instances[kInstances] = {};
    Recorder* hub = nullptr;
    Recorder* panel = nullptr;
    MemoryMidiService service;
    ConfigRecord config{};
    std::unique_ptr<MidiControl> control;
};
