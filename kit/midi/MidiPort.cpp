/*
 * Joins one service device to the BMidi graph: the hooks pass their bytes to Write, which checks
 * the event and sends it to the open device, while MidiReceived sprays what the device reads to
 * the connected objects. The mutex device_ guards the device, its name and the reading flag. It is
 * released before StartReading and StopReading are called, because a reader in the middle of a
 * spray may be waiting for it in Write.
 */
#include "kit/midi/MidiPort.h"

BMidiPort::BMidiPort(MidiService* service) : service_(service) {}

BMidiPort::~BMidiPort() {
    // Hooks may be running on a sprayer's thread: cut the connections first.
    DisconnectAll();
    Close();
}

status_t BMidiPort::Open(const char* name) {
    // The old device goes first, so a failed Open leaves the port closed.
    Close();
    if (service_ == nullptr)
        return B_ERROR;
    std::unique_ptr<MidiDevice> device;
    const status_t result = service_->OpenDevice(name, &device);
    if (result != B_OK)
        return result;
    // The device is opened before the lock is taken, so writers wait only for the handover.
    std::lock_guard lock(device_);
    open_ = std::move(device);
    name_ = name;
    return B_OK;
}

void BMidiPort::Close() {
    std::unique_ptr<MidiDevice> device;
    bool reading;
    {
        std::lock_guard lock(device_);
        // Once the device is moved out, concurrent writes find none and drop their events. It is
        // destroyed on return, after reading has stopped and with the lock released.
        device = std::move(open_);
        reading = reading_;
        reading_ = false;
        name_.clear();
    }
    // Outside the lock: the reader may be spraying into hooks that write to this port.
    if (device && reading)
        device->StopReading();
}

bool BMidiPort::IsOpen() const {
    std::lock_guard lock(device_);
    return open_ != nullptr;
}

std::string BMidiPort::PortName() const {
    std::lock_guard lock(device_);
    return name_;
}

status_t BMidiPort::Start() {
    MidiDevice* device;
    {
        std::lock_guard lock(device_);
        if (!open_)
            return B_ERROR;
        if (reading_)
            return B_OK;
        // Set before the device starts and taken back below if it refuses.
        reading_ = true;
        device = open_.get();
    }
    // Open and Close come from one thread (the owner's), so the device stays.
    const status_t result = device->StartReading(this);
    if (result != B_OK) {
        std::lock_guard lock(device_);
        reading_ = false;
    }
    return result;
}

void BMidiPort::Stop() {
    MidiDevice* device;
    {
        std::lock_guard lock(device_);
        if (!open_ || !reading_)
            return;
        reading_ = false;
        device = open_.get();
    }
    device->StopReading();
}

bool BMidiPort::IsReading() const {
    std::lock_guard lock(device_);
    return reading_;
}

void BMidiPort::MidiReceived(const MidiEvent& event) {
    SprayEvent(event);
}

void BMidiPort::Write(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time) {
    MidiEvent event;
    event.status = status;
    const int length = MidiDataLength(status);
    // Bytes the message does not take become 0 and the others are clamped, so 200 goes out as 127.
    // A status that starts no short message, such as 0xF4, is dropped by the check below.
    event.data1 = length >= 1 ? ClampData(data1) : 0;
    event.data2 = length >= 2 ? ClampData(data2) : 0;
    event.time = time;
    if (!IsValidMidiEvent(event))
        return;
    // Held during the write, so that Close cannot take the device away in the middle of it.
    std::lock_guard lock(device_);
    if (open_)
        open_->Write(event);
}

void BMidiPort::NoteOff(uint8_t channel, uint8_t note, uint8_t velocity, uint32_t time) {
    // ChannelStatus masks the channel, so without this test 17 would wrap to channel 1 and 0 to
    // channel 16. The other channel hooks need it for the same reason.
    if (channel >= 1 && channel <= 16)
        Write(ChannelStatus(0x80, channel), note, velocity, time);
}

void BMidiPort::NoteOn(uint8_t channel, uint8_t note, uint8_t velocity, uint32_t time) {
    if (channel >= 1 && channel <= 16)
        Write(ChannelStatus(0x90, channel), note, velocity, time);
}

void BMidiPort::KeyPressure(uint8_t channel, uint8_t note, uint8_t pressure, uint32_t time) {
    if (channel >= 1 && channel <= 16)
        Write(ChannelStatus(0xA0, channel), note, pressure, time);
}

void BMidiPort::ControlChange(uint8_t channel, uint8_t controlNumber, uint8_t controlValue,
                              uint32_t time) {
    if (channel >= 1 && channel <= 16)
        Write(ChannelStatus(0xB0, channel), controlNumber, controlValue, time);
}

void BMidiPort::ProgramChange(uint8_t channel, uint8_t programNumber, uint32_t time) {
    if (channel >= 1 && channel <= 16)
        Write(ChannelStatus(0xC0, channel), programNumber, 0, time);
}

void BMidiPort::ChannelPressure(uint8_t channel, uint8_t pressure, uint32_t time) {
    if (channel >= 1 && channel <= 16)
        Write(ChannelStatus(0xD0, channel), pressure, 0, time);
}

void BMidiPort::PitchBend(uint8_t channel, uint8_t lsb, uint8_t msb, uint32_t time) {
    if (channel >= 1 && channel <= 16)
        Write(ChannelStatus(0xE0, channel), lsb, msb, time);
}

void BMidiPort::SystemCommon(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time) {
    // 0xF0 and 0xF7 pass this range test, but Write drops them as invalid.
    if (status >= 0xF0 && status < 0xF8)
        Write(status, data1, data2, time);
}

void BMidiPort::SystemRealTime(uint8_t status, uint32_t time) {
    if (status >= 0xF8)
        Write(status, 0, 0, time);
}
