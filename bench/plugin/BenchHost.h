// A lean LV2 host for timing run(): it instantiates a plugin on lilv with the features an
// instrument asks for (URID mapping, a log, a worker, block length options), connects every
// port to buffers of its own, and times each run() alone. MIDI for the next run is queued
// before it; the worker's requests are served after it, outside the timing, as a host's
// worker thread would.
#pragma once

#include "tests/plugin/UridTable.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class BenchHost {
public:
    // Instantiates `plugin` at `rate` for blocks of up to `maxBlock` frames.
    BenchHost(LilvWorld* world, const LilvPlugin* plugin, double rate, uint32_t maxBlock);
    ~BenchHost();
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    bool Valid() const { return instance_ != nullptr; }
    // A control input by symbol; false when there is none.
    bool SetControl(const std::string& symbol, float value);
    // Restores the preset `uri` of the plugin's bundle; false when it cannot.
    bool LoadPreset(const LilvNode* uri);
    // A short MIDI message for the next run, at `frame` of its block.
    void QueueMidi(uint32_t frame, uint8_t status, uint8_t data1, uint8_t data2);
    // One run() of `frames`; the nanoseconds it took. Then the worker's requests are served.
    int64_t Run(uint32_t frames);
    // The largest absolute sample of the last run, so a silent plugin shows.
    float LastPeak() const { return peak_; }

private:
    struct Port {
        enum class Kind { AudioIn, AudioOut, AtomIn, AtomOut, Control, Other } kind;
        std::string symbol;
        float value = 0.0f;
        std::vector<float> audio;
        std::vector<uint64_t> atom; // 8-byte aligned
    };

    static int LogPrintf(LV2_Log_Handle, LV2_URID, const char*, ...) { return 0; }
    static int LogVprintf(LV2_Log_Handle, LV2_URID, const char*, va_list) { return 0; }
    static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                      const void* data);
    static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                     const void* data);
    static void SetPortValue(const char* symbol, void* user, const void* value, uint32_t size,
                             uint32_t type);
    void ServeWorker();

    LilvWorld* world_;
    const LilvPlugin* plugin_;
    uint32_t maxBlock_;
    LilvInstance* instance_ = nullptr;
    const LV2_Worker_Interface* worker_ = nullptr;

    UridTable urids_;
    LV2_Log_Log log_{this, LogPrintf, LogVprintf};
    LV2_Worker_Schedule schedule_{this, Schedule};
    int32_t minBlock_ = 1;
    int32_t maxBlockOption_ = 0;
    int32_t nominalBlock_ = 0;
    float rateOption_ = 0.0f;
    std::array<LV2_Options_Option, 5> options_{};
    LV2_Feature mapFeature_{}, unmapFeature_{}, logFeature_{}, scheduleFeature_{},
        optionsFeature_{}, boundedFeature_{};
    std::array<const LV2_Feature*, 7> features_{};

    std::vector<Port> ports_;
    // Requests scheduled during a run as (size, bytes) records, in room reserved up front so
    // that scheduling costs the plugin no allocation in the timed run.
    std::vector<uint8_t> work_;
    std::vector<std::vector<uint8_t>> responses_; // answered by the work
    struct Midi {
        uint32_t frame;
        std::array<uint8_t, 3> bytes;
    };
    std::vector<Midi> midi_; // for the next run
    LV2_Atom_Forge forge_{};
    float peak_ = 0.0f;
};
