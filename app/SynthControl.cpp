#include "app/SynthControl.h"

#include "engine/RecordApply.h"
#include "kit/app/Alerts.h"
#include "kit/app/Message.h"
#include "rack/FlagBitmap.h"
#include "rack/MessageCodes.h"
#include "rack/Parameters.h"
#include "rack/RackDefaults.h"
#include "rack/RecordFields.h"
#include "rack/SyncSources.h"
#include "sync/LinkSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

SynthControl::SynthControl(int32_t index, TB303WithDelay& synth)
    : index_(index), synth_(synth), sliders_(InstanceDefaultSliderRecord()),
      sequence_(DefaultSequenceRecord(0)), drumMap_(DefaultDrumMapRecord(0)),
      sequenceExtension_(DefaultSequenceExtension()), drumMapExtension_(DefaultDrumMapExtension()) {
    std::fill(std::begin(syncMasters_), std::end(syncMasters_), kSyncOff);
    synth_.SetDrumMap(drumMap_);
}

void SynthControl::SendToHub(BMessage& message) const {
    message.RemoveName(field::which303);
    message.AddInt32(field::which303, index_);
    hub_.SendMessage(&message);
}

void SynthControl::SendToHubPlain(const BMessage& message) const {
    hub_.SendMessage(&message);
}

void SynthControl::SendMidiNote(uint32_t what, int32_t note, int32_t last, int32_t velocity) const {
    if (midiChannel_ == 0)
        return;
    BMessage message(what);
    message.AddInt32(field::channel, midiChannel_);
    message.AddInt32(field::note, note & 0xFF);
    message.AddInt32(field::vel, velocity & 0xFF);
    message.AddInt32(field::last, last);
    midiOut_.SendMessage(&message);
}

bool SynthControl::HandleMessage(BMessage* message) {
    switch (message->what) {
    case msg::sett:
        ReportRecords();
        return true;
    case msg::load:
        Load(*message);
        return true;
    case msg::sedm: {
        const uint8_t bits = uint8_t(message->FindInt32(field::bitmap));
        ApplyDrumFlags(drumMap_, bits);
        synth_.ApplyDrumFlags(bits);
        return true;
    }
    case msg::sedi:
    case msg::kplv:
    case msg::kptn:
    case msg::kpan: {
        const int32_t k = message->FindInt32(field::pattern);
        if (k < 0 || k >= kDrumPatternCount)
            return true;
        DrumPattern& line = drumMap_.patterns[k];
        const float value = ControlValue(*message);
        if (message->what == msg::sedi) {
            line.instrument = int16_t(message->FindInt32(field::drum));
            synth_.SetDrumInstrument(k, line.instrument);
        } else if (message->what == msg::kplv) {
            line.level = value;
            synth_.SetDrumLevel(k, value);
        } else if (message->what == msg::kptn) {
            line.tune = value; // kept with the record; the engine does not tune drums
        } else {
            line.pan = value; // kept with the record; the drums play in the centre
        }
        return true;
    }
    case msg::setm:
        SetSyncMaster(*message);
        return true;
    case msg::cycs:
        sequence_.start = int16_t(message->FindInt32(field::start));
        sequence_.end = int16_t(message->FindInt32(field::end));
        sequence_.begin = message->FindFloat(field::begin);
        synth_.SetLoop(sequence_.start, sequence_.end);
        synth_.SetBegin(sequence_.begin);
        return true;
    case msg::rxon:
    case msg::rxkp:
        LiveNoteOn(message);
        return true;
    case msg::rxof: {
        const int32_t note = message->FindInt32(field::note);
        stepRecorder_.KeyReleased(note);
        synth_.NoteOff(int8_t(note), int8_t(message->FindInt32(field::vel)));
        return true;
    }
    case msg::mdtx:
        midiChannel_ = uint8_t(message->FindInt32(field::channel));
        synth_.SetMidiChannel(midiChannel_);
        return true;
    case msg::setw:
        sliders_.waveform = message->FindInt32(field::mode);
        synth_.SetOscillator(sliders_.waveform);
        return true;
    case msg::shfl:
        sequence_.playMode = int16_t(message->FindInt32(field::mode));
        synth_.SetPlayMode(sequence_.playMode);
        return true;
    case msg::mute:
        synth_.SetMute(message->FindInt32(field::mute) != 0);
        return true;
    case B_SAVE_REQUESTED: {
        BMessage copy(*message);
        if (!master_)
            copy.what = msg::stog;
        SendToHubPlain(copy);
        return true;
    }
    case msg::lodg:
    case msg::stog:
        SendToHubPlain(*message);
        return true;
    case B_SIMPLE_DATA:
        if (message->HasRef(field::refs)) {
            BMessage load(*message);
            load.what = msg::lodg;
            load.AddInt32(field::bank, 0);
            load.AddInt32(field::running, 0);
            load.AddInt32(field::config, 0);
            SendToHubPlain(load);
        }
        return true;
    case msg::flon:
        Play(message);
        return true;
    case msg::srcp:
        SourcePlayed(*message);
        return true;
    case msg::flof:
        StopPlaying(message);
        return true;
    case msg::frec:
        Record(*message);
        return true;
    case msg::take:
        if (takePending_)
            FileTake(takeReport_, *message);
        return true;
    case msg::temp:
        if (message->FindInt32(field::followed) != 0)
            FollowTempo(ControlValue(*message));
        else
            Parameter(msg::temp, ControlValue(*message));
        return true;
    default:
        if (FindParameter(message->what)) {
            Parameter(message->what, ControlValue(*message));
            return true;
        }
        return false;
    }
}

void SynthControl::Parameter(uint32_t code, float value) {
    // The tempo is the pattern's; 'bend' is played, not kept.
    if (code == msg::temp)
        sequence_.tempo = value;
    else
        StoreParameter(sliders_, code, value);
    synth_.SetParameter(code, double(value));
}

void SynthControl::FollowTempo(float tempo) {
    if (!(tempo > 0.0f) || !std::isfinite(tempo))
        return;
    tempo = std::clamp(tempo, kLowestTempo, kHighestTempo);
    // A source the engine reads itself (the JACK transport, Link) has set it there already;
    // setting it again would propose it back to the source.
    if (timeline_ == nullptr)
        synth_.SetParameter(msg::temp, double(tempo));
    ReportFollowedTempo(tempo);
}

void SynthControl::ReportFollowedTempo(float tempo) {
    if (!(tempo > 0.0f) || !std::isfinite(tempo))
        return;
    tempo = std::clamp(tempo, kLowestTempo, kHighestTempo);
    sequence_.tempo = tempo;
    BMessage report(msg::tfol);
    report.AddFloat(field::tempo, tempo);
    SendToHub(report);
}

// 'sett': the records go to the hub without "which303", so it files them under its
// selected 303, which this instance has just become.
void SynthControl::ReportRecords() {
    BMessage pattern(msg::disp);
    AddRecord(pattern, field::sequenceData, sequence_);
    AddRecord(pattern, field::sequenceExtension, sequenceExtension_);
    AddRecord(pattern, field::drummapData, drumMap_);
    AddRecord(pattern, field::drummapExtension, drumMapExtension_);
    SendToHubPlain(pattern);
    BMessage knobs(msg::disp);
    AddRecord(knobs, field::sliderData, sliders_);
    if (!songSteps_.empty()) {
        knobs.AddData(field::songData, B_RAW_TYPE, songSteps_.data(),
                      ssize_t(songSteps_.size() * sizeof(SongStep)));
        AddRecord(knobs, field::songInfo, songInfo_);
    } else {
        knobs.AddInt32(field::noSongData, 0);
    }
    SendToHubPlain(knobs);
}

void SynthControl::Load(const BMessage& message) {
    LoadRecords records;
    if (FindRecord(message, field::sequenceData, &sequence_))
        records.sequence = &sequence_;
    if (FindExtension(message, field::sequenceExtension, &sequenceExtension_))
        records.sequenceExtension = &sequenceExtension_;
    if (FindRecord(message, field::drummapData, &drumMap_))
        records.drumMap = &drumMap_;
    if (FindExtension(message, field::drummapExtension, &drumMapExtension_))
        records.drumMapExtension = &drumMapExtension_;
    int32_t bits = 0;
    if (message.FindInt32(field::drummute, &bits) == B_OK)
        records.drumMute = uint8_t(bits);
    if (FindRecord(message, field::sliderData, &sliders_))
        records.sliders = &sliders_;
    ApplyLoad(synth_, records);
    // The engine took its copy of the map before the flags: both end up the same.
    if (records.drumMute >= 0)
        ApplyDrumFlags(drumMap_, uint8_t(records.drumMute));
    if (message.HasData(field::songData, B_RAW_TYPE))
        LoadSong(message);
    else if (message.HasInt32(field::noSongData))
        ClearSong();
}

// "no song data": the song's last step is gone, and "song" mode no longer advances.
void SynthControl::ClearSong() {
    synth_.CollectRetired();
    songInfo_ = SongInfo{};
    songSteps_.clear();
    PostSong();
}

// The song goes to the audio thread as a whole new object through the command queue; the
// replaced one comes back to be freed here.
void SynthControl::LoadSong(const BMessage& message) {
    synth_.CollectRetired();
    const void* steps = nullptr;
    ssize_t stepBytes = 0;
    SongInfo info;
    if (message.FindData(field::songData, B_RAW_TYPE, &steps, &stepBytes) != B_OK ||
        !FindRecord(message, field::songInfo, &info)) {
        Warn("yet another shhit song at the business end");
        return;
    }
    // The count never exceeds the steps that came with it.
    const int32_t count =
        std::clamp<int32_t>(info.stepCount, 0, int32_t(stepBytes / ssize_t(sizeof(SongStep))));
    songInfo_ = info;
    songInfo_.stepCount = count;
    songInfo_.stepListRef = 0;
    songSteps_.assign(static_cast<const SongStep*>(steps),
                      static_cast<const SongStep*>(steps) + count);
    PostSong();
}

// The instance's song as a whole new object for the audio thread.
void SynthControl::PostSong() {
    auto song = std::make_unique<Song>();
    song->info = songInfo_;
    song->steps = songSteps_;
    synth_.SetSong(std::move(song));
}

void SynthControl::SetSyncMaster(const BMessage& message) {
    const int32_t slot = message.FindInt32(field::which303);
    if (slot < 0 || slot >= kSlotCount)
        return;
    int32_t master = message.FindInt32(field::master);
    // A choice no selector offers (a damaged rack file) is "Off".
    if (master < kSyncLink || master >= kSlotCount)
        master = kSyncOff;
    syncMasters_[slot] = int16_t(master);
    const bool followed = std::find(std::begin(syncMasters_), std::end(syncMasters_),
                                    int16_t(index_)) != std::end(syncMasters_);
    synth_.SetFollowed(followed);
    UpdateTimeline();
}

void SynthControl::SetTimelines(SyncTimeline* jackTransport, LinkSession* link) {
    jackTransport_ = jackTransport;
    link_ = link;
    UpdateTimeline();
}

void SynthControl::SetLeadingJackTransport(bool leading) {
    leadingJackTransport_ = leading;
    UpdateTimeline();
}

void SynthControl::UpdateTimeline() {
    const int16_t master =
        index_ >= 0 && index_ < kSlotCount ? syncMasters_[index_] : int16_t(kSyncOff);
    SyncTimeline* timeline = nullptr;
    bool missing = false;
    if (leadingJackTransport_ || master == kSyncJackTransport) {
        timeline = jackTransport_;
        missing = timeline == nullptr;
    } else if (master == kSyncLink) {
        timeline = link_;
        missing = timeline == nullptr;
    }
    if (missing && timeline != timeline_)
        fprintf(stderr, "303 %d: %s; it plays on its own clock\n", int(index_),
                master == kSyncLink ? "no Ableton Link here" : "no JACK transport without JACK");
    timeline_ = timeline;
    synth_.SetTimeline(timeline);
    // Link is on the network only while something plays on it.
    if (link_ != nullptr)
        link_->SetUsed(timeline == link_);
    // Another 303 or MIDI clock start it with a sync; an outside source through the engine.
    syncFollower_ = timeline == nullptr && !missing && master != kSyncOff;
}

// The source a 303 follows started or stopped it: the panel's button follows.
void SynthControl::SourcePlayed(const BMessage& message) {
    playing_ = message.FindInt32(field::play) != 0;
    BMessage status(msg::disp);
    status.AddString(field::status, playing_ ? "Play" : "Stop");
    status.AddString(field::label, playing_ ? "Stop" : "Start");
    SendToHub(status);
}

void SynthControl::LiveNoteOn(BMessage* message) {
    const int32_t note = message->FindInt32(field::note);
    const int32_t velocity = message->FindInt32(field::vel);
    synth_.NoteOn(int8_t(note), int8_t(velocity));
    const auto written =
        stepRecorder_.KeyPressed(note, int8_t(velocity), message->what == msg::rxkp);
    if (!written)
        return;
    sequence_.notes[written->step] = written->note;
    sequence_.velocities[written->step] = written->velocity;
    synth_.SetStep(written->step, written->note, written->velocity);
    BMessage report(*message);
    report.what = msg::disp;
    AddRecord(report, field::sequenceData, sequence_);
    report.AddInt32(field::recd, 1); // an edit, for the hub's history
    SendToHub(report);
}

void SynthControl::EndTake(const BMessage& report) {
    recording_ = false;
    takePending_ = true;
    takeReport_ = report;
    synth_.EndTake();
}

// A finished take: the notes the player recorded, as the engine reported them when the take
// ended, become the instance's pattern and go to the hub, addressed to this 303 whatever is
// selected by now.
bool SynthControl::FileTake(BMessage report, const BMessage& take) {
    int8_t notes[kStepCount];
    int8_t velocities[kStepCount];
    if (!FindRecord(take, field::takeNotes, &notes) ||
        !FindRecord(take, field::takeVelocities, &velocities))
        return false;
    std::copy(std::begin(notes), std::end(notes), sequence_.notes);
    std::copy(std::begin(velocities), std::end(velocities), sequence_.velocities);
    recording_ = false;
    takePending_ = false;
    report.what = msg::disp;
    report.RemoveName(field::takeNotes);
    report.RemoveName(field::takeVelocities);
    AddRecord(report, field::sequenceData, sequence_);
    report.AddInt32(field::recd, 1); // an edit, for the hub's history
    SendToHub(report);
    return true;
}

void SynthControl::Play(BMessage* message) {
    if (message->HasInt32(field::sync)) {
        if (playing_)
            synth_.Sync();
    } else {
        synth_.Start(syncFollower_ ? PatternPlayer::kFollowerOffset : 0);
        playing_ = true;
        BMessage status(msg::disp);
        status.AddString(field::status, "Play");
        status.AddString(field::label, "Stop");
        SendToHub(status);
    }
    // The take ends and the player plays on.
    if (recording_) {
        BMessage report(*message);
        report.AddString(field::status, "Play");
        EndTake(report);
    }
}

void SynthControl::StopPlaying(BMessage* message) {
    // The engine ended the take by itself just after a 'flon' or 'flof' here had ended it:
    // the take it brings is the one awaited, and the transport stays as that request left it.
    if (takePending_ && !recording_ && FileTake(takeReport_, *message))
        return;
    if (playing_) {
        const bool wasRecording = recording_;
        // The engine's own end of a take brings the take along; a stop from the user has the
        // engine end the take where it is, before it stops.
        if (wasRecording && !FileTake(*message, *message))
            EndTake(*message);
        synth_.Stop();
        playing_ = false;
        if (!wasRecording)
            SendMidiNote(msg::txof, synth_.State().lastNote.load(std::memory_order_relaxed), -1,
                         127);
    }
    BMessage status(msg::disp);
    status.AddString(field::status, "Stop");
    status.AddString(field::label, "Start");
    SendToHub(status);
}

void SynthControl::Record(const BMessage& message) {
    synth_.Stop();
    stepRecorder_.GateClosed(); // stopping closes the gate
    int32_t step = 0;
    if (message.FindInt32(field::step, &step) == B_OK) {
        recording_ = false;
        playing_ = false;
        int32_t bound = 16;
        message.FindInt32(field::stepbnd, &bound);
        stepRecorder_.Begin(step, bound);
    } else if (!recording_) {
        synth_.StartRecord();
        recording_ = true;
        stepRecorder_.Stopped();
        playing_ = true;
    }
    BMessage status(msg::disp);
    status.AddString(field::status, "Rec");
    SendToHub(status);
}
