#include "plugin/Unit.h"

#include "engine/RecordApply.h"
#include "plugin/SharedKit.h"
#include "rack/FlagBitmap.h"
#include "rack/RackDefaults.h"
#include "rack/RandomPattern.h"

#include <lv2/atom/util.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace {

// Engine blocks run at 44100 Hz whatever the host's rate; far slower or faster hosts, and
// rates that are not a whole number of frames a second, are refused.
constexpr double kLowestRate = 8000.0;
constexpr double kHighestRate = 768000.0;

} // namespace

std::unique_ptr<Unit> Unit::Create(const Host& host) {
    if (!(host.rate >= kLowestRate && host.rate <= kHighestRate) ||
        host.rate != std::floor(host.rate)) {
        HostLog(host.log, host.map)
            .Error("cannot run at %g Hz: the rate must be a whole number from %g to %g Hz",
                   host.rate, kLowestRate, kHighestRate);
        return nullptr;
    }
    std::unique_ptr<Unit> unit(new Unit(host));
    if (!unit->bridge_.Init(uint32_t(host.rate))) {
        unit->log_.Error("cannot convert the engine's 44100 Hz to %g Hz", host.rate);
        return nullptr;
    }
    return unit;
}

Unit::Unit(const Host& host)
    : rate_(host.rate), log_(host.log, host.map), uris_(*host.map), schedule_(host.schedule),
      timeline_(host.rate), random_(std::random_device{}()), config_(DefaultConfigRecord()),
      live_(UnitRecord::Fresh()) {
    std::string problem;
    const std::string data = DataDirectoryForBundle(host.bundlePath);
    kit_ = OpenSharedKit(data, problem);
    if (!problem.empty())
        log_.Warning("the drums are silent: %s (the kit is looked for in %s)", problem.c_str(),
                     data.c_str());
    if (schedule_ == nullptr)
        log_.Note("the host has no worker: rack files cannot be loaded");
    // The engine comes with activation, which every run follows.
    for (size_t i = 0; i < songs_.size(); ++i) {
        songs_[i] = new Song;
        songs_[i]->steps.reserve(kUnitSongSteps);
    }
    lv2_atom_forge_init(&forge_, host.map);
    for (uint32_t port = kPortTransport; port < kPortCount; ++port)
        seen_[port] = PortDefault(port);
    // The unit starts stopped and unmuted: a port saying otherwise applies at the first run.
    seen_[kPortTransport] = kTransportStop;
    seen_[kPortMute] = 0.0f;
    published_.Publish(live_);
    shown_ = live_;
}

Unit::~Unit() {
    // Songs the engine holds, or has handed back without being asked yet, are the engine's
    // to free.
    for (size_t i = 0; i < songs_.size(); ++i)
        if (songSlots_[i] == SongSlot::Free)
            delete songs_[i];
}

void Unit::ConnectPort(uint32_t port, void* data) {
    if (port < kPortCount)
        ports_[port] = static_cast<float*>(data);
}

void Unit::Activate() {
    bridge_.Init(uint32_t(rate_));
    timeline_.Reset();
    pending_.Clear();
    outgoing_.Clear();
    hostFrames_ = 0;
    blocks_ = 0;
    hostRolling_ = false;
    quiet_ = true;
    alignAt_ = kNoAlign;
    // A run of the host starts from silence, stopped: a fresh engine (its voice, delay line
    // and drums quiet, its dice as at instantiation) given the unit's record, so that nothing
    // of an earlier run (a host's test runs before it plays, say) rings into it.
    synth_.reset(); // it frees the songs it held
    for (size_t i = 0; i < songs_.size(); ++i)
        if (songSlots_[i] != SongSlot::Free) {
            songs_[i] = new Song;
            songs_[i]->steps.reserve(kUnitSongSteps);
            songSlots_[i] = SongSlot::Free;
        }
    synth_ = std::make_unique<TB303WithDelay>(*kit_, kEngineSeed);
    following_ = false;
    recording_ = false;
    stepRecorder_.Stopped();
    transport_ = kTransportStop;
    seen_[kPortTransport] = kTransportStop;
    seen_[kPortMute] = 0.0f; // the fresh engine is unmuted: the port says again if not
    ApplyRecord();
}

void Unit::Run(uint32_t frames) {
    if (restorePending_.load(std::memory_order_acquire)) {
        live_ = restored_;
        ApplyRecord();
        Changed();
        // The restored record is what plays: the values the ports hold now are taken as
        // they are. Transport and mute are not part of the record and keep applying.
        for (uint32_t port = kPortTransport; port < kPortCount; ++port)
            if (ports_[port] != nullptr && port != kPortTransport && port != kPortMute &&
                std::isfinite(*ports_[port]))
                seen_[port] = *ports_[port];
        restorePending_.store(false, std::memory_order_relaxed);
    }
    const uint64_t start = hostFrames_;
    const uint64_t end = start + frames;
    ReadEvents(start, EventPass::OpeningPositions);
    ReadControls(start);
    ReadEvents(start, EventPass::Rest);

    float* left = ports_[kPortOutLeft];
    float* right = ports_[kPortOutRight];
    if (left == nullptr || right == nullptr) {
        // A host must connect the outputs; without them the sound is thrown away in step.
        left = scratch_[0].data();
        right = scratch_[1].data();
        frames = uint32_t(std::min<uint64_t>(frames, scratch_[0].size()));
    }
    size_t done = bridge_.Pop(left, right, frames);
    for (;;) {
        if (alignAt_ != kNoAlign && bridge_.BlockStart(blocks_ + 1) > alignAt_) {
            AlignBlocks();
            done += bridge_.Pop(left + done, right + done, frames - done);
        }
        if (blocks_ >= bridge_.BlocksBefore(end))
            break;
        RenderBlock(blocks_++);
        done += bridge_.Pop(left + done, right + done, frames - done);
    }
    if (done < frames) {
        std::fill(left + done, left + frames, 0.0f);
        std::fill(right + done, right + frames, 0.0f);
    }
    hostFrames_ = end;
    WriteNotify(start, frames);
    if (recordChanged_) {
        published_.Publish(live_);
        recordChanged_ = false;
    }
    if (ports_[kPortLatency] != nullptr)
        *ports_[kPortLatency] = float(bridge_.Latency());
}

// The host's transport starts rolling: a unit that waits for it, silent, starts its engine
// blocks right at the roll, so that a take (a DAW's bounce, say) sounds the same however long
// the unit ran before it.
void Unit::AlignBlocks() {
    const bool waiting = !synth_->Player().Playing() || !following_;
    if (live_.sync == kSyncHost && waiting && quiet_)
        bridge_.Realign(blocks_, alignAt_);
    alignAt_ = kNoAlign;
}

void Unit::RenderBlock(uint64_t block) {
    const uint64_t first = bridge_.BlockStart(block);
    const uint64_t next = bridge_.BlockStart(block + 1);
    // Where the block is heard: what it sends out goes with it.
    const uint64_t heard = first + bridge_.Latency();
    while (!pending_.Empty() && pending_.Front().frame < next) {
        ApplyEvent(pending_.Front(), heard);
        pending_.PopFront();
    }
    timeline_.SetBlockFrame(first);
    block_.fill(0);
    synth_->Generate(block_.data());
    CollectSongs();
    EngineEvent event;
    while (synth_->PopEvent(event))
        HandleEngineEvent(event, heard);
    // Within a step or two of the 16-bit grid: what a realignment may cut without a click.
    quiet_ = std::all_of(block_.begin(), block_.end(), [](int16_t s) { return s >= -2 && s <= 2; });
    bridge_.Push(block_.data());
}

void Unit::ApplyEvent(const HostEvent& event, uint64_t outFrame) {
    switch (event.kind) {
    case HostEvent::Kind::Midi:
        ApplyMidi(event.midi);
        break;
    case HostEvent::Kind::Position:
        ApplyPosition(event.position, event.frame);
        break;
    case HostEvent::Kind::Control:
        ApplyControl(event.port, event.value, outFrame);
        break;
    }
}

void Unit::ApplyPosition(const HostPosition& position, uint64_t at) {
    timeline_.Apply(position, at);
    UpdateTimeline();
}

void Unit::UpdateTimeline() {
    timeline_.SetPlayWanted(transport_ == kTransportPlay);
    const bool follow = live_.sync == kSyncHost && timeline_.Known();
    if (follow == following_)
        return;
    following_ = follow;
    // A unit that played on its own clock until the host first stated its transport (a DAW
    // states none before it first rolls) starts afresh on the host's bar, its song from the
    // first step, as it would had the host been heard from the start.
    if (follow && transport_ == kTransportPlay)
        synth_->Stop();
    synth_->SetTimeline(follow ? &timeline_ : nullptr);
    // Off the host's transport, a unit whose transport says play plays on its own clock,
    // whether or not the host had it playing.
    if (!follow && transport_ == kTransportPlay)
        synth_->Start(0);
}

void Unit::HandleEngineEvent(const EngineEvent& event, uint64_t outFrame) {
    switch (event.kind) {
    case EngineEventKind::NoteOut: {
        if (event.channel < 1 || event.channel > 16)
            break;
        const uint8_t channel = uint8_t(event.channel - 1);
        const uint8_t velocity = uint8_t(event.velocity & 0x7F);
        // The previous note leaves first, with the new note's velocity.
        if (event.last >= 0 && event.last <= 127)
            SendMidi(outFrame, 0x80 | channel, uint8_t(event.last), velocity);
        SendMidi(outFrame, 0x90 | channel, uint8_t(event.note & 0x7F), velocity);
        break;
    }
    case EngineEventKind::NoteRequest:
    case EngineEventKind::BitsRequest:
        if (event.kind == EngineEventKind::NoteRequest)
            RandomiseNotes(live_.sequence, random_);
        else
            RandomiseBeat(live_.sequence, random_);
        ApplySequence(*synth_, live_.sequence);
        Changed();
        break;
    case EngineEventKind::LoadRequest: {
        // A song step or the shuffle: records of bank A become the running ones, the play
        // mode stays.
        auto valid = [](int32_t slot) { return slot >= 0 && slot < kSlotCount; };
        LoadRecords records;
        if (valid(event.sequence))
            TakeBankSequence(event.sequence, records);
        if (valid(event.slider)) {
            live_.sliders = live_.bankSliders[event.slider];
            records.sliders = &live_.sliders;
        }
        if (valid(event.drummap))
            TakeBankDrumMap(event.drummap, records);
        if (event.drummute >= 0)
            records.drumMute = event.drummute & 0xFF;
        ApplyLoad(*synth_, records);
        if (records.drumMute >= 0)
            ApplyDrumFlags(live_.drumMap, uint8_t(records.drumMute));
        Changed();
        break;
    }
    case EngineEventKind::TakeFinished:
    case EngineEventKind::TakeEnded:
        recording_ = false;
        FileTake(event.takeNotes, event.takeVelocities);
        break;
    case EngineEventKind::TempoFollowed:
        if (std::isfinite(event.tempo) && event.tempo > 0.0f) {
            live_.sequence.tempo = std::clamp(event.tempo, kLowestTempo, kHighestTempo);
            Changed();
        }
        break;
    case EngineEventKind::Tick:
        playStep_ = event.step; // the editor's cursor
        break;
    case EngineEventKind::OneShotEnded:
    case EngineEventKind::SourceStarted:
    case EngineEventKind::SourceStopped:
        break;
    }
}

void Unit::TakeBankSequence(int32_t slot, LoadRecords& records) {
    const int16_t mode = live_.sequence.playMode;
    live_.sequence = live_.bankSequences[slot];
    live_.sequence.playMode = mode;
    live_.extension.sequence = live_.bankExtensions[slot].sequence;
    records.sequence = &live_.sequence;
    records.sequenceExtension = &live_.extension.sequence;
}

void Unit::TakeBankDrumMap(int32_t slot, LoadRecords& records) {
    live_.drumMap = live_.bankDrumMaps[slot];
    live_.extension.drums = live_.bankExtensions[slot].drums;
    records.drumMap = &live_.drumMap;
    records.drumMapExtension = &live_.extension.drums;
}

void Unit::FileTake(const int8_t* notes, const int8_t* velocities) {
    std::copy_n(notes, kStepCount, live_.sequence.notes);
    std::copy_n(velocities, kStepCount, live_.sequence.velocities);
    Changed();
}

void Unit::ApplyRecord() {
    ApplyLoad(*synth_, {.sequence = &live_.sequence,
                        .sequenceExtension = &live_.extension.sequence,
                        .drumMap = &live_.drumMap,
                        .drumMapExtension = &live_.extension.drums,
                        .drumMute = -1,
                        .sliders = &live_.sliders});
    synth_->SetMidiChannel(live_.transmitChannel);
    PostSong();
    UpdateTimeline();
}

void Unit::PostSong() {
    size_t slot = songs_.size();
    for (size_t i = 0; i < songs_.size() && slot == songs_.size(); ++i)
        if (songSlots_[i] == SongSlot::Free)
            slot = i;
    bool post = true;
    if (slot == songs_.size()) {
        // A song posted in this block is not played yet: it takes the newer steps instead.
        for (size_t i = 0; i < songs_.size() && slot == songs_.size(); ++i)
            if (songSlots_[i] == SongSlot::Posted)
                slot = i;
        post = false;
        if (slot == songs_.size())
            return;
    }
    Song& song = *songs_[slot];
    const int32_t steps = std::clamp(live_.songSteps, 0, kUnitSongSteps);
    song.info = SongInfo{};
    song.info.stepCount = steps;
    song.steps.assign(live_.song.begin(), live_.song.begin() + steps); // within its capacity
    if (post && synth_->Post(cmd::SetSong{&song}))
        songSlots_[slot] = SongSlot::Posted;
}

void Unit::CollectSongs() {
    Song* retired = nullptr;
    while (synth_->TakeRetiredSong(retired))
        for (size_t i = 0; i < songs_.size(); ++i)
            if (retired != nullptr && songs_[i] == retired)
                songSlots_[i] = SongSlot::Free;
    // Every command posted before the block has been taken.
    for (SongSlot& slot : songSlots_)
        if (slot == SongSlot::Posted)
            slot = SongSlot::Engine;
}

void Unit::SendMidi(uint64_t frame, uint8_t status, uint8_t data1, uint8_t data2) {
    OutEvent event;
    event.frame = frame;
    event.midi[0] = status;
    event.midi[1] = data1 & 0x7F;
    event.midi[2] = data2 & 0x7F;
    outgoing_.Push(event);
}

void Unit::WriteNotify(uint64_t from, uint32_t frames) {
    const uint64_t end = from + frames;
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(ports_[kPortNotify]);
    if (out == nullptr) {
        while (!outgoing_.Empty() && outgoing_.Front().frame < end)
            outgoing_.PopFront();
        return;
    }
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(out), out->atom.size);
    LV2_Atom_Forge_Frame sequence;
    if (lv2_atom_forge_sequence_head(&forge_, &sequence, 0) == 0)
        return;
    if (announcePath_ && path_[0] != '\0') {
        announcePath_ = false;
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge_, 0);
        lv2_atom_forge_object(&forge_, &object, 0, uris_.patchSet);
        lv2_atom_forge_key(&forge_, uris_.patchProperty);
        lv2_atom_forge_urid(&forge_, uris_.rackFile);
        lv2_atom_forge_key(&forge_, uris_.patchValue);
        lv2_atom_forge_path(&forge_, path_, uint32_t(std::strlen(path_)));
        lv2_atom_forge_pop(&forge_, &object);
    }
    WriteEditorPatches();
    while (!outgoing_.Empty() && outgoing_.Front().frame < end) {
        const OutEvent& event = outgoing_.Front();
        const int64_t offset = event.frame > from ? int64_t(event.frame - from) : 0;
        if (lv2_atom_forge_frame_time(&forge_, offset) == 0 ||
            lv2_atom_forge_atom(&forge_, 3, uris_.midiEvent) == 0 ||
            lv2_atom_forge_write(&forge_, event.midi, 3) == 0) {
            break; // the host's buffer is full: the rest of this run's events are lost
        }
        outgoing_.PopFront();
    }
    while (!outgoing_.Empty() && outgoing_.Front().frame < end)
        outgoing_.PopFront();
    lv2_atom_forge_pop(&forge_, &sequence);
}
