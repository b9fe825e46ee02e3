// MIDI input as a hostile or broken device sends it, through the master's MIDI controller.
// The input is a list of port buffers as the JACK ports hand them over (one event's bytes,
// fed to that port's parser, which keeps its running status across events), mixed with the
// hub's changes of configuration, channels, count and selection, armed MIDI learns and the
// computer keyboard's notes. Every event the parser gives must be valid; the controller must
// route whatever it makes of them without a fault.
#include "FuzzInput.h"
#include "kit/app/Looper.h"
#include "kit/app/MainLoop.h"
#include "kit/app/Messenger.h"
#include "kit/midi/MemoryMidiService.h"
#include "kit/midi/MidiParser.h"
#include "midi/MidiControl.h"
#include "rack/RackDefaults.h"

#include <cstring>
#include <memory>

namespace {

// A 303 or the hub as the controller reaches them: a looper that only counts.
class Sink : public BLooper {
public:
    Sink() : BLooper("sink") {}
    void MessageReceived(BMessage*) override { ++received; }
    bool QuitRequested() override { return false; } // a quit request must not end the test rack
    uint64_t received = 0;
};

struct Rack {
    Rack() {
        for (Sink*& sink : sinks) {
            sink = new Sink;
            sink->RunOn(loop);
        }
    }
    ManualMainLoop loop;
    Sink* sinks[kSlotCount + 2] = {}; // the 303s, then the hub and the panel
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rack* rack = new Rack; // kept for the process: loopers are not cheap to start
    FuzzInput in(data, size);
    MemoryMidiService service;
    MidiControl::Setup setup;
    setup.service = &service;
    setup.masterApp = BMessenger(rack->sinks[0]);
    setup.hub = BMessenger(rack->sinks[kSlotCount]);
    setup.panel = BMessenger(rack->sinks[kSlotCount + 1]);
    MidiControl control(setup);
    for (int32_t slot = 1; slot < kSlotCount; ++slot)
        control.SetMessenger(slot, BMessenger(rack->sinks[slot]));
    control.SetCount(kSlotCount);
    control.InputPort()->Start();
    ConfigRecord config = DefaultConfigRecord();
    control.SetConfig(config);

    MidiParser parsers[2];
    const char* devices[2] = {"midi1", "midi2"};
    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        switch (op % 8) {
        default: { // one port buffer
            const int port = (op >> 3) & 1;
            const std::string bytes = in.Bytes(16);
            const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
            MidiEvent event;
            for (uint8_t byte : bytes)
                if (parsers[port].Feed(byte, &event) && !IsValidMidiEvent(event))
                    __builtin_trap();
            service.Inject(devices[port], raw, bytes.size());
            break;
        }
        case 4: { // a learn armed from the panel, or a note from the computer keyboard
            if (in.Byte() & 1) {
                control.ArmLearn(in.U32());
            } else {
                const int32_t slot = int32_t(in.U32());
                const uint8_t on = in.Byte();
                control.PlayComputerKey(slot, on & 1, in.Byte(), in.Byte());
            }
            break;
        }
        case 5: { // the configuration a rack file or the editor gave
            const std::string bytes = in.Bytes(sizeof config);
            std::memcpy(&config, bytes.data(), bytes.size());
            control.SetConfig(config);
            break;
        }
        case 6: { // a 303's channels
            const int32_t slot = int32_t(in.Index(kSlotCount));
            control.SetChannels(slot, uint16_t(in.U32()), uint16_t(in.U32()));
            break;
        }
        case 7: { // count, selection or ports
            const uint8_t what = in.Byte();
            if (what % 4 == 0)
                control.SetCount(1 + int32_t(in.Index(kSlotCount)));
            else if (what % 4 == 1)
                control.SetSelected(int32_t(in.Index(kSlotCount)));
            else if (what % 4 == 2)
                control.SetRxPort(devices[in.Byte() & 1]);
            else
                control.SetTxPort(devices[in.Byte() & 1]);
            break;
        }
        }
    }
    rack->loop.RunUntilIdle();
    return 0;
}
