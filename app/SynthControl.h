// One instance's control of its synthesizer: it keeps the instance's own copy of its slot's
// records, applies every message addressed to the synthesizer both to that copy and to the
// synthesizer, and reports transport state and records back to the hub. It needs no process
// of its own: the application hosts it in a real instance, and offline racks host several in
// one process.
//
// Threads: every call runs on the hosting looper's thread. The synthesizer is reached only
// through its command queue; what the audio thread plays back is read from its published
// state.
#pragma once

#include "engine/StepRecorder.h"
#include "engine/SyncTimeline.h"
#include "engine/TB303WithDelay.h"
#include "kit/app/Message.h"
#include "kit/app/Messenger.h"
#include "rack/RackRecords.h"

#include <cstdint>
#include <vector>

class LinkSession;

class SynthControl {
public:
    // `synth` must outlive the control. The hub and MIDI messengers may be set later (a
    // slave learns them in the handshake).
    SynthControl(int32_t index, TB303WithDelay& synth);

    void SetHub(const BMessenger& hub) { hub_ = hub; }
    void SetMidiOut(const BMessenger& midiOut) { midiOut_ = midiOut; }
    const BMessenger& Hub() const { return hub_; }
    const BMessenger& MidiOut() const { return midiOut_; }
    int32_t Index() const { return index_; }
    // True in the master, whose messages to the hub are posts; a 'SAVE' then goes on as it
    // is, while a slave turns it into 'stog'.
    void SetMaster(bool master) { master_ = master; }

    // The outside sources this instance can play on (null where there is none: the JACK
    // transport only under JACK), and whether 303 0 leads the JACK transport, which puts it
    // on that transport whatever its own sync choice. Set before messages arrive.
    void SetTimelines(SyncTimeline* jackTransport, LinkSession* link);
    void SetLeadingJackTransport(bool leading);

    // Handles a message of the synthesizer's vocabulary; false for any other code.
    bool HandleMessage(BMessage* message);

    // Senders. SendToHub adds "which303"; SendMidiNote sends only while the instance has a
    // MIDI out channel.
    void SendToHub(BMessage& message) const;
    void SendMidiNote(uint32_t what, int32_t note, int32_t last, int32_t velocity) const;
    // A tempo this 303 follows rather than one the user set (the MIDI clock's, a transport's):
    // kept as the pattern's tempo in this instance's record and reported to the hub in a
    // 'tfol', which shows it without sending it anywhere. The engine is not touched: the
    // caller has set it, or the audio thread follows the source itself. Clamped to 10 to
    // 300 BPM; a value that is not a number or not above 0 is dropped.
    void ReportFollowedTempo(float tempo);

    // The instance's own records and transport flags, for tests and the application.
    const SliderRecord& Sliders() const { return sliders_; }
    const SequenceRecord& Sequence() const { return sequence_; }
    const DrumMapRecord& DrumMap() const { return drumMap_; }
    const SequenceExtension& SequenceChances() const { return sequenceExtension_; }
    const DrumMapExtension& DrumChances() const { return drumMapExtension_; }
    const SongInfo& SongHeader() const { return songInfo_; }
    const std::vector<SongStep>& SongSteps() const { return songSteps_; }
    uint8_t MidiChannel() const { return midiChannel_; }
    bool Playing() const { return playing_; }
    bool Recording() const { return recording_; }
    bool StepRecording() const { return stepRecorder_.Recording(); }
    // The transport as the 303's row shows it: "Rec", "Play" or "Stop".
    const char* TransportStatus() const {
        return recording_ || StepRecording() ? "Rec" : playing_ ? "Play" : "Stop";
    }
    bool SyncFollower() const { return syncFollower_; }
    int16_t SyncMaster(int32_t slot) const { return syncMasters_[slot]; }

private:
    void SendToHubPlain(const BMessage& message) const; // without "which303"
    void ReportRecords();
    void Load(const BMessage& message);
    void LoadSong(const BMessage& message);
    void ClearSong();
    void PostSong();
    void SetSyncMaster(const BMessage& message);
    // Puts the engine on the source the sync choice and the lead name.
    void UpdateTimeline();
    void SourcePlayed(const BMessage& message);
    void LiveNoteOn(BMessage* message);
    void Play(BMessage* message);
    void StopPlaying(BMessage* message);
    void Record(const BMessage& message);
    // Asks the engine to end the take where it is; the take comes back in a 'take', and
    // `report` (a copy of the request) goes to the hub with it.
    void EndTake(const BMessage& report);
    // Files the take that `take` carries ('take', or the engine's own 'flof'): the notes
    // become the pattern and go to the hub in `report`, turned into a 'disp'. False (and
    // nothing filed) when `take` carries none.
    bool FileTake(BMessage report, const BMessage& take);
    void Parameter(uint32_t code, float value);
    // A 'temp' with "followed": played as a tempo change, then reported.
    void FollowTempo(float tempo);

    const int32_t index_;
    TB303WithDelay& synth_;
    BMessenger hub_;
    BMessenger midiOut_;
    bool master_ = false;

    SliderRecord sliders_;
    SequenceRecord sequence_;
    DrumMapRecord drumMap_;
    SequenceExtension sequenceExtension_;
    DrumMapExtension drumMapExtension_;
    SongInfo songInfo_{};
    std::vector<SongStep> songSteps_;
    uint8_t midiChannel_ = 0;
    int16_t syncMasters_[kSlotCount];
    bool playing_ = false;
    bool recording_ = false;
    bool syncFollower_ = false;
    SyncTimeline* jackTransport_ = nullptr;
    LinkSession* link_ = nullptr;
    SyncTimeline* timeline_ = nullptr;
    bool leadingJackTransport_ = false;
    // A take ended by 'flon' or 'flof' whose notes the engine has not reported yet, and the
    // report to send the hub with them.
    bool takePending_ = false;
    BMessage takeReport_;
    // Step recording from live input, and the live key held (the voice's own gate is only
    // seen after the next block: a slide is a note played while another key is still down).
    StepRecorder stepRecorder_;
};
