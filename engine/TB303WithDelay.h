// One synthesizer: pattern player, drum module and 303 voice, then a tempo-synced feedback
// delay, volume, mute and pan, added into the interleaved 16-bit stereo buffer block by
// block.
//
// Threads: the audio thread calls Generate. The application thread never touches engine
// state: it posts commands (the control side below) that Generate applies at the start of
// the next block, reads back what the audio thread publishes in State() after every block,
// and pops the events the engine posts (ticks, note output, requests). Songs travel as
// allocated objects through the command queue; the replaced ones come back through a
// return queue and are freed by CollectRetired on the application thread, so the audio
// thread never allocates, frees or locks. The input thread calls PushInput.
#pragma once

#include "engine/BassLine.h"
#include "engine/DrumKit.h"
#include "engine/DrumModule.h"
#include "engine/EngineCommands.h"
#include "engine/EngineEvents.h"
#include "engine/MGSignalGenerator.h"
#include "engine/PatternPlayer.h"
#include "engine/PlayerBlock.h"
#include "engine/Song.h"
#include "engine/SpscQueue.h"
#include "engine/SyncTimeline.h"
#include "rack/RackRecords.h"
#include "rack/Random15.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// What the audio thread publishes after every block for the application to read.
struct EngineState {
    std::atomic<int16_t> lastNote{-1}; // the voice's last note, −1 if none
    std::atomic<int16_t> heldNote{-1}; // −1 when no key is held
    std::atomic<int16_t> velocity{0};
    std::atomic<bool> gate{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> recording{false};
    std::atomic<int16_t> step{0}; // the step that starts next
    std::array<std::atomic<int8_t>, kStepCount> notes{};
    std::array<std::atomic<int8_t>, kStepCount> velocities{};
    std::atomic<uint64_t> blocks{0}; // blocks rendered; read it (acquire) before the rest
};

class TB303WithDelay : public MGSignalGenerator {
public:
    static constexpr uint32_t kDelayLength = 44100 / 64 * 64 + 128; // 44224 frames
    static constexpr size_t kCommandCapacity = 1024;

    // `kit` must outlive the synthesizer. `seed` seeds the noise table, then the sequencer's
    // draws (the shuffle mode's, and the steps and drum hits that play only sometimes).
    TB303WithDelay(const DrumKit& kit, uint32_t seed);
    // The random source as the sequencer of a synthesizer made with `seed` finds it: past
    // the noise table. What the sequencer plays can be worked out from it (the MIDI file
    // export does).
    static Random15 SequencerRandom(uint32_t seed);
    ~TB303WithDelay() override;
    TB303WithDelay(const TB303WithDelay&) = delete;
    TB303WithDelay& operator=(const TB303WithDelay&) = delete;

    // Audio thread: the engine frame.
    bool Generate(int16_t* block) override;
    // Generate in two halves, for a renderer that synthesizes its 303s on threads of its own
    // and adds them into one block in a fixed order: Synthesize renders the next block into
    // the 303's own store (audio thread), AddTo then adds it into `block` as Generate would,
    // bit for bit (any thread after Synthesize has returned, before the next Synthesize).
    void Synthesize();
    void AddTo(int16_t* block) const;

    // Application thread. Each returns false when the command queue is full; the command is
    // then lost and counted in DroppedCommands.
    bool Post(const EngineCommand& command);
    bool SetParameter(uint32_t code, double value); // ignored when not finite
    bool SetOscillator(int32_t mode);
    bool SetMute(bool mute);
    bool SetPattern(const int8_t* notes, const int8_t* velocities);
    bool SetStep(int step, int8_t note, int8_t velocity);
    bool SetSequenceExtension(const SequenceExtension& extension);
    bool SetLoop(int32_t first, int32_t last);
    bool SetBegin(float begin);
    bool SetTempo(float tempo);
    bool SetPlayMode(int16_t mode);
    bool SetDrumMap(const DrumMapRecord& map);
    bool SetDrumMapExtension(const DrumMapExtension& extension);
    bool ApplyDrumFlags(uint8_t bitmap);
    bool SetDrumInstrument(int line, int16_t instrument);
    bool SetDrumLevel(int line, float level);
    bool SetDrumTune(int line, float tune); // kept with the map, not played
    bool SetDrumPan(int line, float pan);   // kept with the map, not played
    bool SetDrumHit(int line, int step, uint8_t velocity, uint8_t roll);
    // Takes the song; false (and the song is freed here) when too many are in flight.
    bool SetSong(std::unique_ptr<Song> song);
    // Frees the songs the audio thread has replaced.
    void CollectRetired();
    // For an owner that keeps its songs itself and posts them with Post(cmd::SetSong{...})
    // from the thread that renders (the plugin, whose audio thread may neither allocate nor
    // free): a song the audio thread has let go of, the owner's again. Not mixed with SetSong.
    bool TakeRetiredSong(Song*& song) { return retired_.Pop(song); }
    bool SetFollowed(bool followed);
    bool SetMidiChannel(uint8_t channel);
    bool Start(uint32_t offset = 0);
    bool StartRecord();
    bool EndTake();
    bool Stop();
    bool Sync();
    bool NoteOn(int8_t note, int8_t velocity);
    bool NoteOff(int8_t note, int8_t velocity);

    // Any thread, best before the pump starts: who hears what the player did in every
    // block; null for nobody. The observer must outlive the pump.
    void SetBlockObserver(PlayerBlockObserver* observer) {
        observer_.store(observer, std::memory_order_release);
    }

    // Any thread: the outside source the 303 plays on (null: its own clock or another
    // 303's sync). The timeline must outlive the pump. While it follows, Start and Stop go
    // to a source that controls play, and a tempo set on the 303 is proposed to it.
    void SetTimeline(SyncTimeline* timeline) {
        timeline_.store(timeline, std::memory_order_release);
    }

    // Application thread: what the engine reports.
    bool PopEvent(EngineEvent& event) { return outbox_.Pop(event); }
    uint32_t EventsPosted() const { return outbox_.Posted(); }
    void WaitForEvents(uint32_t seen) const { outbox_.WaitPast(seen); }
    void WakeEventReader() { outbox_.Wake(); }
    const EngineState& State() const { return state_; }
    uint64_t DroppedEvents() const { return outbox_.Dropped(); }
    uint64_t DroppedCommands() const { return droppedCommands_.load(std::memory_order_relaxed); }

    // Input thread: line input, interleaved signed 16-bit stereo at 44100 Hz.
    void PushInput(const int16_t* interleaved, size_t frames) {
        voice_.PushInput(interleaved, frames);
    }

    // Audio thread only (single-threaded tests and offline rendering may look).
    BassLine& Voice() { return voice_; }
    PatternPlayer& Player() { return player_; }
    DrumModule& Drums() { return drums_; }
    const DrumMapRecord& DrumMap() const { return drumMap_; }
    const DrumMapExtension& DrumChances() const { return drumChances_; }
    float Pan() const { return pan_; }
    float Volume() const { return volume_; }
    float Feedback() const { return feedback_; }
    float DelayDivisor() const { return delayDivisor_; }
    bool Muted() const { return mute_ != 0; }
    // The delay in samples at the current tempo and divisor; 0 when either is 0 or less.
    double DelaySamples() const;

private:
    void DrainCommands();
    // One per kind of command, on the audio thread.
    void Apply(const cmd::SetParameter& command);
    void Apply(const cmd::SetOscillator& command);
    void Apply(const cmd::SetMute& command);
    void Apply(const cmd::SetPattern& command);
    void Apply(const cmd::SetStep& command);
    void Apply(const cmd::SetSequenceExtension& command);
    void Apply(const cmd::SetLoop& command);
    void Apply(const cmd::SetBegin& command);
    void Apply(const cmd::SetTempo& command);
    void Apply(const cmd::SetPlayMode& command);
    void Apply(const cmd::SetDrumMap& command);
    void Apply(const cmd::SetDrumMapExtension& command);
    void Apply(const cmd::SetDrumFlags& command);
    void Apply(const cmd::SetDrumInstrument& command);
    void Apply(const cmd::SetDrumLevel& command);
    void Apply(const cmd::SetDrumTune& command);
    void Apply(const cmd::SetDrumPan& command);
    void Apply(const cmd::SetDrumHit& command);
    void Apply(const cmd::SetSong& command);
    void Apply(const cmd::SetFollowed& command);
    void Apply(const cmd::SetMidiChannel& command);
    void Apply(const cmd::Start& command);
    void Apply(const cmd::StartRecord& command);
    void Apply(const cmd::EndTake& command);
    void Apply(const cmd::Stop& command);
    void Apply(const cmd::Sync& command);
    void Apply(const cmd::NoteOn& command);
    void Apply(const cmd::NoteOff& command);
    void ApplyParameter(uint32_t code, double value);
    void RunOutputStage();
    void Publish();

    Random15 random_;
    EngineOutbox outbox_;
    PatternPlayer player_;
    uint32_t delayLength_ = kDelayLength;
    uint32_t writeIndex_ = 0;
    std::unique_ptr<float[]> delayLine_; // kDelayLength + 1, the last a guard
    float delayDivisor_ = 1.0f;
    float feedback_ = 0.0f;
    float volume_ = 1.0f;
    std::array<float, kBlockFrames> delayed_{};
    std::array<float, kBlockFrames> main_{};
    double gainLeft_ = 0.0; // the block's pan, for AddTo
    double gainRight_ = 0.0;
    DrumMapRecord drumMap_;
    DrumMapExtension drumChances_;
    float pan_ = 0.0f; // −1 left … +1 right
    uint8_t mute_ = 0;
    DrumModule drums_;
    BassLine voice_;
    Song* song_ = nullptr; // audio thread

    SpscQueue<EngineCommand, kCommandCapacity> commands_; // application → audio
    SpscQueue<Song*, kCommandCapacity> retired_;          // audio → application
    size_t songsInFlight_ = 0;                            // application thread
    std::atomic<uint64_t> droppedCommands_{0};
    std::atomic<PlayerBlockObserver*> observer_{nullptr};
    std::atomic<SyncTimeline*> timeline_{nullptr};
    SyncTimeline* following_ = nullptr; // audio thread: the timeline of the last block
    bool sourceControlsPlay_ = false;   // audio thread: as the last block read it
    EngineState state_;
};
