/*
 * Empties a synthesizer's outbox and turns each event into one message for the hub, the MIDI
 * output or the instance. Drain does the work and can be called directly; Start runs it on a
 * thread that sleeps between posts, and Stop ends that thread. Kinds meant for the hub fill a
 * shared message that gets this instance's index at the end, while the others send their own and
 * return early.
 */
#include "app/EngineEventSender.h"

#include "kit/app/Message.h"
#include "rack/MessageCodes.h"

namespace {

// Copies the arrays whole as raw bytes, so the receiver must expect the same element type and
// length.
void AddTake(BMessage& message, const EngineEvent& event) {
    message.AddData(field::takeNotes, B_RAW_TYPE, event.takeNotes, sizeof event.takeNotes);
    message.AddData(field::takeVelocities, B_RAW_TYPE, event.takeVelocities,
                    sizeof event.takeVelocities);
}

} // namespace

EngineEventSender::EngineEventSender(int32_t index, const BMessenger& hub,
                                     const BMessenger& midiOut, const BMessenger& instance)
    : index_(index), hub_(hub), midiOut_(midiOut), instance_(instance) {}

EngineEventSender::~EngineEventSender() {
    Stop();
}

size_t EngineEventSender::Drain(TB303WithDelay& synth) {
    size_t sent = 0;
    EngineEvent event;
    while (synth.PopEvent(event)) {
        Send(event);
        ++sent;
    }
    return sent;
}

// Stops an earlier thread first, so Start can be called again with another synthesizer. The
// synthesizer must outlive the thread, which holds a reference to it.
void EngineEventSender::Start(TB303WithDelay& synth) {
    Stop();
    synth_ = &synth;
    running_.store(true);
    thread_ = std::thread([this, &synth] {
        while (running_.load(std::memory_order_acquire)) {
            // Read before draining: if the count is 5 here and an event is posted after the drain,
            // the wait is given 5 while the count has moved on, so that event is not slept
            // through.
            const uint32_t seen = synth.EventsPosted();
            Drain(synth);
            // Stop's wake may be counted in `seen` already: look at the flag once more.
            if (!running_.load(std::memory_order_acquire))
                break;
            synth.WaitForEvents(seen);
        }
        // Picks up events posted between the last drain in the loop and the stop.
        Drain(synth);
    });
}

void EngineEventSender::Stop() {
    // The flag is cleared before the wake; the other way round the thread could wake, find it
    // still set and sleep again.
    running_.store(false, std::memory_order_release);
    if (thread_.joinable()) {
        synth_->WakeEventReader();
        thread_.join();
    }
    synth_ = nullptr;
}

void EngineEventSender::Send(const EngineEvent& event) {
    BMessage message;
    switch (event.kind) {
    case EngineEventKind::Tick:
        message.what = msg::tick;
        message.AddInt32(field::seqind, event.step);
        message.AddInt32(field::note, event.note);
        message.AddInt32(field::vel, event.velocity);
        message.AddInt32(field::recd, event.recd);
        break;
    // The random modes' own requests carry "auto", as song steps do: the hub keeps them out
    // of the edit history.
    case EngineEventKind::NoteRequest:
        message.what = msg::note;
        message.AddInt32(field::autoLoad, index_);
        break;
    case EngineEventKind::BitsRequest:
        message.what = msg::bits;
        message.AddInt32(field::autoLoad, index_);
        break;
    case EngineEventKind::LoadRequest:
        message.what = msg::load;
        message.AddInt32(field::autoLoad, index_);
        // A negative step, and -1 in the fields below, means not requested: the field is left out,
        // so the receiver can tell it from a real value such as 0.
        if (event.step >= 0)
            message.AddInt32(field::step, event.step);
        if (event.sequence != -1)
            message.AddInt32(field::sequence, event.sequence);
        if (event.slider != -1)
            message.AddInt32(field::slider, event.slider);
        if (event.drummap != -1)
            message.AddInt32(field::drummap, event.drummap);
        if (event.drummute != -1)
            message.AddInt32(field::drummute, event.drummute);
        if (event.cmd != -1)
            message.AddInt32(field::cmd, event.cmd);
        break;
    case EngineEventKind::OneShotEnded:
        message.what = msg::disp;
        message.AddString(field::status, "Stop");
        message.AddString(field::label, "Start");
        break;
    case EngineEventKind::SourceStarted:
    case EngineEventKind::SourceStopped: {
        BMessage played(msg::srcp);
        played.AddInt32(field::play, event.kind == EngineEventKind::SourceStarted ? 1 : 0);
        instance_.SendMessage(&played);
        return;
    }
    case EngineEventKind::TempoFollowed: {
        BMessage tempo(msg::temp);
        tempo.AddFloat(field::controlValue, event.tempo);
        tempo.AddInt32(field::followed, 1);
        instance_.SendMessage(&tempo);
        return;
    }
    case EngineEventKind::NoteOut: {
        // Channel 0 means no MIDI output, so the note is dropped here.
        if (event.channel == 0)
            return;
        BMessage note(msg::txon);
        note.AddInt32(field::channel, event.channel);
        // Keeps the low 8 bits, so a value of -1 would go out as 255.
        note.AddInt32(field::note, event.note & 0xFF);
        note.AddInt32(field::vel, event.velocity & 0xFF);
        note.AddInt32(field::last, event.last);
        midiOut_.SendMessage(&note);
        return;
    }
    case EngineEventKind::TakeFinished: {
        // Carries no "which303": the hub passes it to its selected 303, which files the take
        // that comes with it.
        BMessage stop(msg::flof);
        AddTake(stop, event);
        hub_.SendMessage(&stop);
        return;
    }
    case EngineEventKind::TakeEnded: {
        // Goes to the instance itself and not through the hub, so it needs no index.
        BMessage take(msg::take);
        AddTake(take, event);
        instance_.SendMessage(&take);
        return;
    }
    }
    // Reached only by the kinds that leave the switch with break.
    message.AddInt32(field::which303, index_);
    hub_.SendMessage(&message);
}
