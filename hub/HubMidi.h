// The hub's view of the MIDI controller: the tables it keeps there and the controller
// output. The controller fills it in; tests and offline racks use doubles.
#pragma once

#include "rack/RackRecords.h"

#include <cstdint>

class BMessenger;

class HubMidi {
public:
    virtual ~HubMidi() = default;

    virtual void SetCount(int32_t count) = 0;
    virtual void SetSelected(int32_t selected) = 0;
    virtual void SetMessenger(int32_t slot, const BMessenger& messenger) = 0;
    virtual void SetChannels(int32_t slot, uint16_t transmit, uint16_t receive) = 0;
    // A copy of the live configuration, sent whenever the hub changes it.
    virtual void SetConfig(const ConfigRecord& config) = 0;
    virtual void SetRxPort(const char* device) = 0;
    virtual void SetTxPort(const char* device) = 0;

    virtual void SendControl(uint8_t channel, uint32_t code, float value) = 0;
    virtual void SendSliders(uint8_t channel, const SliderRecord& sliders) = 0;
    virtual void SendTempo(uint8_t channel, const SequenceRecord& sequence) = 0;

    // MIDI learn: the next controller change on a channel a 303 listens on goes to the hub as
    // 'lrnd' for `code` instead of moving a knob; 0 disarms.
    virtual void ArmLearn(uint32_t code) = 0;
};

class NoMidi : public HubMidi {
public:
    void SetCount(int32_t) override {}
    void SetSelected(int32_t) override {}
    void SetMessenger(int32_t, const BMessenger&) override {}
    void SetChannels(int32_t, uint16_t, uint16_t) override {}
    void SetConfig(const ConfigRecord&) override {}
    void SetRxPort(const char*) override {}
    void SetTxPort(const char*) override {}
    void SendControl(uint8_t, uint32_t, float) override {}
    void SendSliders(uint8_t, const SliderRecord&) override {}
    void SendTempo(uint8_t, const SequenceRecord&) override {}
    void ArmLearn(uint32_t) override {}
};
