// A whole rack in one process, without devices or windows: the hub and up to eight
// synthesizers, each with its control, on one hand-pumped loop. Every block the synthesizers
// render (on `jobs` threads), are added into the sum in their order, and their events become
// messages; every looper then runs until it is idle, so a fixed seed gives the same output
// on every run and with any number of jobs. Serves `brume62 render`, `brume62 convert`,
// exports, golden tests and benchmarks.
#pragma once

#include "app/EngineEventSender.h"
#include "app/InstanceLooper.h"
#include "app/SynthesisCrew.h"
#include "engine/DrumKit.h"
#include "engine/TB303WithDelay.h"
#include "hub/MessHandler.h"
#include "kit/app/MainLoop.h"

#include <memory>
#include <string>
#include <vector>

// The seed `brume62 render` takes when none is given. Synthesizer n of a rack draws from
// seed + n.
constexpr uint32_t kDefaultRenderSeed = 1;

class RenderRack {
public:
    static constexpr int kMaxSynths = kSlotCount;

    // `synths` from 1 to 8; synthesizer n plays running slot n. `kit` must outlive the rack.
    // `jobs`: the threads that synthesize (the caller's among them), at most one a synth.
    RenderRack(const DrumKit& kit, int synths, uint32_t seed, int jobs = 1);
    ~RenderRack();
    RenderRack(const RenderRack&) = delete;
    RenderRack& operator=(const RenderRack&) = delete;

    // Sends a message to the hub and runs the rack's loopers until they are idle.
    void PostToHub(const BMessage& message);
    // "Load Everything" from a rack file.
    void LoadEverything(const std::string& path);
    // Gives every synthesizer its running records and starts them all at sample 0 (sync
    // followers start waiting for their leader, as in a live rack).
    void StartAll();
    // Renders `blocks` blocks of the summed rack into `buffer` (128 values a block).
    void Render(int16_t* buffer, size_t blocks);
    // The same, and what each synthesizer added to the sum goes to stems[i] (128 values a
    // block each, SynthCount() buffers). The stems add up to the sum exactly, clipping
    // included; a stem value beyond the 16-bit range (only when the sum clips against
    // another synthesizer's opposite peak) is limited to it.
    void Render(int16_t* buffer, int16_t* const* stems, size_t blocks);

    MessHandler& Hub() { return *hub_; }
    int SynthCount() const { return int(synths_.size()); }
    int Jobs() const { return crew_->Jobs(); }
    TB303WithDelay& Synth(int index) { return *synths_[size_t(index)]; }
    SynthControl& Control(int index) { return instances_[size_t(index)]->Control(); }

private:
    void RunUntilIdle();

    ManualMainLoop loop_;
    MessHandler* hub_ = nullptr; // owned through its looper's lifetime
    std::vector<std::unique_ptr<TB303WithDelay>> synths_;
    std::vector<InstanceLooper*> instances_;
    std::vector<std::unique_ptr<EngineEventSender>> senders_;
    std::unique_ptr<SynthesisCrew> crew_;
    std::vector<int16_t> before_; // the sum before a synthesizer added its block
};
