// A small LV2 host of our own on lilv, as a DAW would be one: it finds the bundle on LV2_PATH
// (or at a given folder), instantiates the plugin at a rate with URID mapping, a log that keeps
// its lines and a worker that does its work after each run, connects every port, and runs
// blocks of any length with MIDI, time:Position and patch messages in them. What the plugin
// sends back (MIDI, patch:Set) is kept with the host frame it was sent for.
#pragma once

#include "UridTable.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One event for the plugin's event input, at a frame of the block it is given with.
struct HostEvent {
    uint32_t frame = 0;
    std::vector<uint8_t> midi; // a MIDI message, or empty for a position or a patch message
    // A time:Position: each field given is sent.
    std::optional<double> bar, barBeat, beatsPerBar, tempo, speed, frameOfTransport;
    std::optional<std::string> rackFile; // patch:Set of the rack file path
    bool patchGet = false;
    // A patch message of the unit's record as its editor sends them: a Set of a form of the
    // record's parts, or a Get of the whole record.
    std::optional<std::string> unitParts;
    bool unitGet = false;

    static HostEvent UnitParts(uint32_t frame, std::string form);
    static HostEvent UnitGet(uint32_t frame);

    static HostEvent Midi(uint32_t frame, std::vector<uint8_t> bytes);
    static HostEvent Position(uint32_t frame);
    static HostEvent LoadRackFile(uint32_t frame, std::string path);
};

// A MIDI message the plugin sent, at the host frame (since activation) it belongs to.
struct SentMidi {
    uint64_t frame;
    std::array<uint8_t, 3> bytes;
};

// A patch:Set the plugin sent: its property, and its value's type and body.
struct SentPatch {
    uint64_t frame;
    LV2_URID property;
    LV2_URID type;
    std::vector<uint8_t> value;
};

class Lv2World {
public:
    // Every bundle on LV2_PATH, or only the bundle folder `bundle` when it is given.
    explicit Lv2World(const std::string& bundle = {});
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* World() const { return world_; }
    const LilvPlugin* Plugin(const char* uri) const;

private:
    LilvWorld* world_;
};

class Lv2TestHost {
public:
    // Instantiates `uri` at `rate`, with or without the URID map; Valid() is false when the
    // plugin refused.
    Lv2TestHost(const Lv2World& world, double rate, const char* uri = "urn:brume62:303",
                bool mapUris = true);
    ~Lv2TestHost();
    Lv2TestHost(const Lv2TestHost&) = delete;
    Lv2TestHost& operator=(const Lv2TestHost&) = delete;

    bool Valid() const { return instance_ != nullptr; }
    const LilvPlugin* Plugin() const { return plugin_; }
    double Rate() const { return rate_; }
    const std::vector<std::string>& LogLines() const { return logLines_; }
    bool Logged(const std::string& text) const;

    // Control inputs by symbol; they start at their defaults.
    void SetControl(const std::string& symbol, float value);
    float Control(const std::string& symbol) const;
    float Latency() const;

    // One run() of `frames` (up to kMaxBlock) with `events`, then the worker's work and its
    // responses. The block's output is appended to Left() and Right().
    static constexpr uint32_t kMaxBlock = 8192;
    void Run(uint32_t frames, const std::vector<HostEvent>& events = {});
    // Deactivates and activates the instance again, as a host does between runs.
    void Reactivate();
    // Hands the plugin its event input 4 bytes off 8-byte alignment, as some hosts do.
    void MisalignEvents();
    // Runs `total` frames in blocks of the given lengths, repeated.
    void RunBlocks(uint64_t total, const std::vector<uint32_t>& lengths);

    const std::vector<float>& Left() const { return left_; }
    const std::vector<float>& Right() const { return right_; }
    // Both channels as 16-bit samples, interleaved, as `brume62 render` writes them.
    std::vector<int16_t> Interleaved16(size_t fromFrame = 0) const;
    const std::vector<SentMidi>& SentMidiEvents() const { return sentMidi_; }
    const std::vector<std::string>& AnnouncedPaths() const { return announcedPaths_; }
    const std::vector<SentPatch>& SentPatches() const { return sentPatches_; }
    // Every event of the last run's notify output, each a whole atom (header and body), as a
    // host hands them to a UI.
    const std::vector<std::vector<uint8_t>>& LastNotify() const { return lastNotify_; }
    uint64_t Frames() const { return frames_; }

    // State: saved from this instance, restored into it, or a preset of the bundle.
    LilvState* SaveState();
    void RestoreState(const LilvState* state);
    LilvState* Preset(const char* uri);
    // What the plugin's own save() stores under `key`, and the value's type; empty when
    // nothing.
    std::string SavedProperty(const char* key, LV2_URID* type = nullptr);

    LV2_URID Map(const char* uri);

    // For a UI of the plugin: the host's features (URID map and unmap, log, worker), its
    // ports by index, and atoms it writes to an input, which go at the start of the next run.
    const LV2_Feature* const* Features() const { return features_.data(); }
    uint32_t PortCount() const { return uint32_t(ports_.size()); }
    uint32_t PortIndex(const std::string& symbol) const;
    bool IsControl(uint32_t index) const;
    float ControlAt(uint32_t index) const { return ports_.at(index).value; }
    void SetControlAt(uint32_t index, float value);
    void QueueAtom(const void* atom, uint32_t size);

    // A worker message; queueing one in run() takes no memory, as in a real-time host.
    struct WorkItem {
        uint32_t size = 0;
        std::array<uint8_t, 256> data{};
    };
    static constexpr size_t kWorkCapacity = 64;

    // Called just before and after each call into the plugin's real-time context (run() and
    // the worker's responses), and nothing of the host's own in between.
    void (*beforeRealTime)() = nullptr;
    void (*afterRealTime)() = nullptr;

private:
    struct Port {
        enum class Kind { AudioOut, AtomIn, AtomOut, ControlIn, ControlOut } kind;
        std::string symbol;
        float value = 0.0f;
    };

    static int LogPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...);
    static int LogVprintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args);
    static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                      const void* data);
    static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                     const void* data);
    static const void* PortValue(const char* symbol, void* user, uint32_t* size, uint32_t* type);
    static void SetPortValue(const char* symbol, void* user, const void* value, uint32_t size,
                             uint32_t type);
    void WriteEvents(uint32_t frames, const std::vector<HostEvent>& events);
    void ReadNotify();
    void DoWork();

    const Lv2World& world_;
    const LilvPlugin* plugin_ = nullptr;
    double rate_;
    LilvInstance* instance_ = nullptr;

    UridTable urids_;
    LV2_Log_Log log_{this, LogPrintf, LogVprintf};
    LV2_Worker_Schedule schedule_{this, Schedule};
    LV2_Feature mapFeature_, unmapFeature_, logFeature_, scheduleFeature_;
    std::array<const LV2_Feature*, 5> features_{};
    std::vector<std::string> logLines_;
    std::vector<WorkItem> work_;      // scheduled, done after the run
    std::vector<WorkItem> responses_; // delivered after the work

    std::vector<Port> ports_;
    std::array<std::vector<float>, 2> audio_;
    std::vector<uint64_t> eventsIn_; // an atom sequence, 8-byte aligned
    size_t eventsOffset_ = 0;        // bytes into eventsIn_ the sequence starts
    uint8_t* EventsIn();
    std::vector<uint64_t> eventsOut_;
    LV2_Atom_Forge forge_{};
    std::vector<float> left_, right_;
    std::vector<SentMidi> sentMidi_;
    std::vector<std::string> announcedPaths_;
    std::vector<SentPatch> sentPatches_;
    std::vector<std::vector<uint8_t>> lastNotify_;
    std::vector<std::vector<uint8_t>> queuedAtoms_; // from a UI, for the next run
    uint64_t frames_ = 0;
};
