/*
 * Passes MIDI events from object to object. The spray calls build an event and SprayEvent gives it
 * to each consumer's Receive, which either runs Dispatch at once or queues the event for
 * ThreadLoop to dispatch; Dispatch picks the virtual hook. The producer's connections_ is held all
 * the while, so a hook run directly must not change that producer's connections, and threadless
 * objects that spray on from their hooks must not be connected in a circle.
 */
#include "kit/midi/Midi.h"

#include <algorithm>

BMidi::BMidi() = default;

BMidi::~BMidi() {
    // The derived part is already gone, so this is BMidi's own Stop even where a class overrides
    // it. The thread has to be joined before the queue and semaphore it uses are destroyed.
    Stop();
    DisconnectAll();
}

void BMidi::NoteOff(uint8_t, uint8_t, uint8_t, uint32_t) {}
void BMidi::NoteOn(uint8_t, uint8_t, uint8_t, uint32_t) {}
void BMidi::KeyPressure(uint8_t, uint8_t, uint8_t, uint32_t) {}
void BMidi::ControlChange(uint8_t, uint8_t, uint8_t, uint32_t) {}
void BMidi::ProgramChange(uint8_t, uint8_t, uint32_t) {}
void BMidi::ChannelPressure(uint8_t, uint8_t, uint32_t) {}
void BMidi::PitchBend(uint8_t, uint8_t, uint8_t, uint32_t) {}
void BMidi::SystemExclusive(const void*, size_t, uint32_t) {}
void BMidi::SystemCommon(uint8_t, uint8_t, uint8_t, uint32_t) {}
void BMidi::SystemRealTime(uint8_t, uint32_t) {}
void BMidi::TempoChange(int32_t, uint32_t) {}

void BMidi::AllNotesOff(bool justChannel, uint32_t time) {
    constexpr uint8_t kAllNotesOff = 123;
    // With justChannel true this sends 16 events; otherwise each channel gets 1 + 128, or 2064 in
    // all.
    for (uint8_t channel = 1; channel <= 16; ++channel) {
        SprayControlChange(channel, kAllNotesOff, 0, time);
        if (justChannel)
            continue;
        for (uint8_t note = 0; note < 128; ++note)
            SprayNoteOff(channel, note, 0, time);
    }
}

status_t BMidi::Start() {
    std::lock_guard lock(lifecycle_);
    // A joinable thread_ marks the object as started; Stop's join clears that, so Start can be
    // called again afterwards.
    if (thread_.joinable())
        return B_ERROR;
    // Set before the thread exists, because ThreadLoop returns when it wakes and finds this false.
    // From here on Receive queues events, and the new thread picks them up.
    running_.store(true, std::memory_order_release);
    thread_ = std::thread([this] { ThreadLoop(); });
    return B_OK;
}

void BMidi::Stop() {
    std::lock_guard lock(lifecycle_);
    if (!thread_.joinable())
        return;
    // The flag changes before the release, so the thread wakes and sees it. lifecycle_ is held
    // during the join: a hook running on this thread must not call Stop, or it would wait for
    // itself.
    running_.store(false, std::memory_order_release);
    pending_.release();
    thread_.join();
}

void BMidi::ThreadLoop() {
    for (;;) {
        pending_.acquire();
        if (!running_.load(std::memory_order_acquire))
            return;
        MidiEvent event;
        // One wake can take several events, each of which brought its own release. Later wakes may
        // then find the queue empty and simply wait again.
        while (queue_.Pop(&event))
            Dispatch(event);
    }
}

void BMidi::Connect(BMidi* consumer) {
    // Connecting an object to itself would also lock the same mutex twice below.
    if (consumer == nullptr || consumer == this)
        return;
    // Takes both mutexes without risk of deadlock when another thread connects the same two
    // objects the other way round. Both lists change under both locks, so a consumer listed here
    // always lists this object as a producer.
    std::scoped_lock lock(connections_, consumer->connections_);
    if (std::find(consumers_.begin(), consumers_.end(), consumer) != consumers_.end())
        return;
    consumers_.push_back(consumer);
    consumer->producers_.push_back(this);
}

void BMidi::Disconnect(BMidi* consumer) {
    if (consumer == nullptr || consumer == this)
        return;
    std::scoped_lock lock(connections_, consumer->connections_);
    // Erasing an absent pointer does nothing, so disconnecting objects that are not connected is
    // harmless.
    std::erase(consumers_, consumer);
    std::erase(consumer->producers_, this);
}

bool BMidi::IsConnected(BMidi* consumer) const {
    std::lock_guard lock(connections_);
    return std::find(consumers_.begin(), consumers_.end(), consumer) != consumers_.end();
}

void BMidi::DisconnectAll() {
    std::vector<BMidi*> producers, consumers;
    {
        // The lists are copied because Disconnect takes this mutex itself and erases from them.
        // The peers must stay alive until the loops end, and a connection made after the copy is
        // not undone.
        std::lock_guard lock(connections_);
        producers = producers_;
        consumers = consumers_;
    }
    for (BMidi* producer : producers)
        producer->Disconnect(this);
    for (BMidi* consumer : consumers)
        Disconnect(consumer);
}

void BMidi::Receive(const MidiEvent& event) {
    if (!IsValidMidiEvent(event))
        return;
    // Without a thread of its own the object handles the event on the caller's thread, inside the
    // producer's spray.
    if (!IsRunning()) {
        Dispatch(event);
        return;
    }
    // A full queue loses the newest event, and no release is made for it.
    if (!queue_.Push(event)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Released after the push, so the woken thread finds the event in the queue.
    pending_.release();
}

void BMidi::Dispatch(const MidiEvent& event) {
    // Only the channel kinds use this; system and tempo events ignore it.
    const uint8_t channel = ChannelOf(event.status);
    switch (KindOf(event)) {
    case MidiEventKind::NoteOff:
        NoteOff(channel, event.data1, event.data2, event.time);
        break;
    case MidiEventKind::NoteOn:
        NoteOn(channel, event.data1, event.data2, event.time);
        break;
    case MidiEventKind::KeyPressure:
        KeyPressure(channel, event.data1, event.data2, event.time);
        break;
    case MidiEventKind::ControlChange:
        ControlChange(channel, event.data1, event.data2, event.time);
        break;
    case MidiEventKind::ProgramChange:
        ProgramChange(channel, event.data1, event.time);
        break;
    case MidiEventKind::ChannelPressure:
        ChannelPressure(channel, event.data1, event.time);
        break;
    case MidiEventKind::PitchBend:
        PitchBend(channel, event.data1, event.data2, event.time);
        break;
    case MidiEventKind::SystemCommon:
        SystemCommon(event.status, event.data1, event.data2, event.time);
        break;
    case MidiEventKind::SystemRealTime:
        SystemRealTime(event.status, event.time);
        break;
    case MidiEventKind::TempoChange:
        TempoChange(event.tempo, event.time);
        break;
    case MidiEventKind::Invalid:
        break;
    }
}

void BMidi::SprayEvent(const MidiEvent& event) const {
    if (!IsValidMidiEvent(event))
        return;
    // Held until the last consumer has returned from Receive, so a slow hook run directly delays
    // the other consumers and any change of connections.
    std::lock_guard lock(connections_);
    for (BMidi* consumer : consumers_)
        consumer->Receive(event);
}

void BMidi::SprayChannel(uint8_t kindNibble, uint8_t channel, uint8_t data1, uint8_t data2,
                         uint32_t time) const {
    // A bad channel is dropped rather than clamped, as clamping would play the event on some other
    // channel. Data bytes are clamped instead: 200 becomes 127. kindNibble is the status with its
    // low four bits clear, such as 0x90 for a note-on.
    if (channel < 1 || channel > 16)
        return;
    SprayEvent(MakeChannelEvent(kindNibble, channel, ClampData(data1), ClampData(data2), time));
}

void BMidi::SprayNoteOff(uint8_t channel, uint8_t note, uint8_t velocity, uint32_t time) const {
    SprayChannel(0x80, channel, note, velocity, time);
}

void BMidi::SprayNoteOn(uint8_t channel, uint8_t note, uint8_t velocity, uint32_t time) const {
    SprayChannel(0x90, channel, note, velocity, time);
}

void BMidi::SprayKeyPressure(uint8_t channel, uint8_t note, uint8_t pressure, uint32_t time) const {
    SprayChannel(0xA0, channel, note, pressure, time);
}

void BMidi::SprayControlChange(uint8_t channel, uint8_t controlNumber, uint8_t controlValue,
                               uint32_t time) const {
    SprayChannel(0xB0, channel, controlNumber, controlValue, time);
}

void BMidi::SprayProgramChange(uint8_t channel, uint8_t programNumber, uint32_t time) const {
    // This message has one data byte; the 0 only fills the event's second field.
    SprayChannel(0xC0, channel, programNumber, 0, time);
}

void BMidi::SprayChannelPressure(uint8_t channel, uint8_t pressure, uint32_t time) const {
    SprayChannel(0xD0, channel, pressure, 0, time);
}

void BMidi::SprayPitchBend(uint8_t channel, uint8_t lsb, uint8_t msb, uint32_t time) const {
    SprayChannel(0xE0, channel, lsb, msb, time);
}

void BMidi::SpraySystemCommon(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time) const {
    MidiEvent event;
    event.status = status;
    // Data the status does not use is set to 0 whatever the caller passed: song select (0xF3) has
    // one data byte, so data2 is cleared.
    const int length = MidiDataLength(status);
    event.data1 = length >= 1 ? ClampData(data1) : 0;
    event.data2 = length >= 2 ? ClampData(data2) : 0;
    event.time = time;
    // Keeps a channel or real-time status from getting out through this call.
    if (KindOf(event) == MidiEventKind::SystemCommon)
        SprayEvent(event);
}

void BMidi::SpraySystemRealTime(uint8_t status, uint32_t time) const {
    MidiEvent event;
    event.status = status;
    event.time = time;
    if (KindOf(event) == MidiEventKind::SystemRealTime)
        SprayEvent(event);
}

void BMidi::SprayTempoChange(int32_t beatsPerMinute, uint32_t time) const {
    MidiEvent event;
    // The tempo is not clamped; SprayEvent drops the event if its value is not valid.
    event.tempo = beatsPerMinute;
    event.time = time;
    SprayEvent(event);
}
