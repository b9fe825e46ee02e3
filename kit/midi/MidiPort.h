// BMidiPort: one of the rack's MIDI devices as a BMidi. Its hooks write the event to the
// device's output; once started, the events arriving at the device's input are sprayed to
// its consumers from the service's reader thread. The hooks accept concurrent calls, each
// writing one complete message.
#pragma once

#include "kit/midi/Midi.h"
#include "kit/midi/MidiService.h"

#include <memory>
#include <mutex>
#include <string>

class BMidiPort : public BMidi, private MidiInputSink {
public:
    // `service` is not owned and must outlive the port; null gives a port that opens
    // nothing.
    explicit BMidiPort(MidiService* service);
    ~BMidiPort() override;

    // Opens "midi1" or "midi2", closing what was open. The error of the service otherwise.
    status_t Open(const char* name);
    void Close();
    bool IsOpen() const;
    // The open device's name, empty when closed.
    std::string PortName() const;

    // Starts spraying the device's input (it has no thread of its own); B_ERROR when
    // closed. Starting a reading port again does nothing.
    status_t Start() override;
    void Stop() override;
    bool IsReading() const;

    void NoteOff(uint8_t channel, uint8_t note, uint8_t velocity, uint32_t time) override;
    void NoteOn(uint8_t channel, uint8_t note, uint8_t velocity, uint32_t time) override;
    void KeyPressure(uint8_t channel, uint8_t note, uint8_t pressure, uint32_t time) override;
    void ControlChange(uint8_t channel, uint8_t controlNumber, uint8_t controlValue,
                       uint32_t time) override;
    void ProgramChange(uint8_t channel, uint8_t programNumber, uint32_t time) override;
    void ChannelPressure(uint8_t channel, uint8_t pressure, uint32_t time) override;
    void PitchBend(uint8_t channel, uint8_t lsb, uint8_t msb, uint32_t time) override;
    void SystemCommon(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time) override;
    void SystemRealTime(uint8_t status, uint32_t time) override;

private:
    void MidiReceived(const MidiEvent& event) override;
    void Write(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time);

    MidiService* const service_;
    mutable std::mutex device_; // guards the fields below; writers and Open/Close
    std::unique_ptr<MidiDevice> open_;
    std::string name_;
    bool reading_ = false;
};
