// One unit of the rack inside an LV2 host: a 303 with its pattern player, song, drum module,
// voice and delay, on the same engine the rack runs, clocked by the host.
//
// Every run() passes the host's events to the blocks they belong to (RateBridge), renders
// the blocks the host has passed, and hands their sound back at the host's rate. Control ports
// apply only when their value changes; after a restore the values the ports then hold are
// taken as they are, since the restored record is what the unit plays. MIDI notes play the
// voice and record as they do in the rack; controllers move the knobs the rack's default MIDI
// configuration maps them to; the pitch wheel bends.
//
// Threads (LV2's classes): the constructor, Activate, Restore and the destructor run on the
// host's non-real-time threads and never with Run. Activate makes the engine. Run, WorkResponse and
// the engine belong to the audio thread, which never allocates, locks, logs or touches a file. Save
// may run at any time beside Run: it reads the record Run last published. Work runs on the host's
// worker thread: it reads the rack file and hands the record over in `loaded_`.
#pragma once

#include "engine/RecordApply.h"
#include "engine/StepRecorder.h"
#include "engine/TB303WithDelay.h"
#include "plugin/FrameRing.h"
#include "plugin/HostLog.h"
#include "plugin/HostTimeline.h"
#include "plugin/LatestValue.h"
#include "plugin/RateBridge.h"
#include "plugin/UnitPorts.h"
#include "plugin/UnitRecord.h"
#include "plugin/Uris.h"
#include "rack/Random15.h"

#include <lv2/atom/forge.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class Unit {
public:
    static constexpr uint32_t kEngineSeed = 1; // as synthesizer 0 of an offline rack
    static constexpr size_t kPathCapacity = 4096;

    struct Host {
        double rate = 0.0;
        std::string bundlePath;
        LV2_URID_Map* map = nullptr;             // required
        LV2_Log_Log* log = nullptr;              // optional
        LV2_Worker_Schedule* schedule = nullptr; // optional: without it no rack file loads
    };

    // Null, after a line in the host's log, when the unit cannot serve the host.
    static std::unique_ptr<Unit> Create(const Host& host);
    ~Unit();
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    void ConnectPort(uint32_t port, void* data);
    void Activate();
    void Run(uint32_t frames);

    LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);
    LV2_Worker_Status Work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                           uint32_t size, const void* data);
    LV2_Worker_Status WorkResponse(uint32_t size, const void* data);

private:
    explicit Unit(const Host& host);

    // A host event waiting for the block that holds its frame.
    struct HostEvent {
        enum class Kind : uint8_t { Midi, Position, Control };
        uint64_t frame = 0; // since the first run
        Kind kind = Kind::Midi;
        uint8_t midi[3] = {};
        uint32_t port = 0;
        float value = 0.0f;
        HostPosition position;
    };
    // A MIDI message the unit sends, for the host frame its sound is heard at.
    struct OutEvent {
        uint64_t frame = 0;
        uint8_t midi[3] = {};
    };
    // What the worker is doing with a rack file.
    enum class LoadState : uint8_t { Idle, Loading, Loaded, Failed };
    // A song object of the unit's own; the engine holds one while it plays it.
    enum class SongSlot : uint8_t { Free, Posted, Engine };

    void ReadControls(uint64_t at);
    // A cycle's events in two passes: the positions at its first frame, read before its
    // control changes, so that a transport control acts on the host's transport as the
    // cycle finds it (a stopped host's first cycle arms the unit rather than starting its
    // own clock); then the rest.
    enum class EventPass { OpeningPositions, Rest };
    void ReadEvents(uint64_t at, EventPass pass);
    void ReadEvent(const LV2_Atom_Event& event, uint64_t at);
    void ReadPatch(const LV2_Atom_Object* object);
    void AlignBlocks();
    void RenderBlock(uint64_t block);
    void ApplyEvent(const HostEvent& event, uint64_t outFrame);
    void ApplyControl(uint32_t port, float value, uint64_t outFrame);
    void ApplyKnob(uint32_t code, float value, uint64_t outFrame, bool sendController);
    void ApplyTransport(int32_t choice, uint64_t outFrame);
    void ApplyMidi(const uint8_t* midi);
    void ApplyPosition(const HostPosition& position, uint64_t at);
    void HandleEngineEvent(const EngineEvent& event, uint64_t outFrame);
    void FileTake(const int8_t* notes, const int8_t* velocities);
    // Bank A's pattern (its play mode aside) or drum map in `slot` becomes the running one,
    // named in `records` for the engine.
    void TakeBankSequence(int32_t slot, LoadRecords& records);
    void TakeBankDrumMap(int32_t slot, LoadRecords& records);
    // The whole record to the engine, as a load of every record does.
    void ApplyRecord();
    void PostSong();
    void CollectSongs();
    void UpdateTimeline();
    void StartLoad(const char* path, size_t length);
    void SendMidi(uint64_t frame, uint8_t status, uint8_t data1, uint8_t data2);
    void WriteNotify(uint64_t from, uint32_t frames);
    void Changed() { recordChanged_ = true; }
    // The editor (plugin/UnitEditor.cpp). ReadEditorPatch takes a patch message of the
    // unit's record and says whether it was one; FollowPortInEditor notes that the editor
    // sees a port's change through the host; WriteEditorPatches sends the editor the parts
    // it does not hold and the play step, into the notify sequence being forged.
    bool ReadEditorPatch(uint32_t kind, const LV2_Atom* property, const LV2_Atom* value);
    void TakeEditorParts(const void* form, uint32_t size);
    void FollowPortInEditor(uint32_t port);
    void WriteEditorPatches();
    bool WritePatchSet(LV2_URID property, LV2_URID type, const void* body, uint32_t size);

    const double rate_;
    HostLog log_;
    Uris uris_;
    LV2_Worker_Schedule* schedule_;
    std::shared_ptr<const DrumKit> kit_;
    std::unique_ptr<TB303WithDelay> synth_;
    HostTimeline timeline_;
    RateBridge bridge_;
    Random15 random_;
    ConfigRecord config_; // the rack's default MIDI configuration: controllers to knobs

    // Audio thread.
    UnitRecord live_;
    bool recordChanged_ = false;
    std::array<float*, kPortCount> ports_{};
    std::array<float, kPortCount> seen_{}; // the control values last applied
    uint64_t hostFrames_ = 0;              // frames the host has asked for since activation
    uint64_t blocks_ = 0;                  // blocks rendered since activation
    static constexpr uint64_t kNoAlign = ~uint64_t(0);
    std::array<int16_t, 128> block_{};
    std::array<std::array<float, 8192>, 2> scratch_{}; // stands in for unconnected outputs
    FrameRing<HostEvent, 1024> pending_;
    FrameRing<OutEvent, 512> outgoing_;
    StepRecorder stepRecorder_;
    int32_t transport_ = kTransportStop; // the transport as last applied
    bool recording_ = false;             // a live take runs
    bool following_ = false;             // the engine reads the host's timeline
    bool hostRolling_ = false;           // as the host's positions said when read
    bool quiet_ = true;                  // the last block rendered was silent
    uint64_t alignAt_ = kNoAlign;        // the host frame the grid starts afresh at
    std::array<Song*, 3> songs_{};
    std::array<SongSlot, 3> songSlots_{};
    LV2_Atom_Forge forge_{};
    bool announcePath_ = false; // the rack file's path goes out as a patch:Set
    char path_[kPathCapacity] = {};

    // The editor's view, audio thread: the record as the editor holds it, the parts to send
    // it, a record it sent being read, the play step and the one last sent.
    UnitRecord shown_;
    uint32_t editorParts_ = 0;
    bool editorCheck_ = false; // the record changed: compare it with the editor's
    UnitRecord incoming_;
    std::array<uint8_t, kUnitFormCapacity> form_{};
    // One event of the input at a time, 8-byte aligned: the largest the unit takes is the
    // editor's patch:Set of a whole record.
    std::array<uint64_t, (kUnitFormCapacity + 256) / 8> eventCopy_{};
    int32_t playStep_ = -1;
    int32_t playStepSent_ = -1;

    // Restore hands a record to the next run.
    UnitRecord restored_;
    std::atomic<bool> restorePending_{false};
    // Save reads what Run published.
    LatestValue<UnitRecord> published_;
    // The worker's load of a rack file: Run writes the request while Idle, Work the result.
    std::atomic<LoadState> loadState_{LoadState::Idle};
    char loadPath_[kPathCapacity] = {};
    int32_t loadSlot_ = 0;
    UnitRecord loaded_;
    char queuedPath_[kPathCapacity] = {}; // a load asked for while one runs; "" none
};
