/*
 * Keeps the hub, the synthesizers and their controls on one hand-pumped loop and renders their sum
 * block by block. Commands travel to the hub as messages, and the loop is pumped until idle before
 * the call returns, so they are handled before the next block is rendered. Audio goes straight
 * into the caller's buffer, while the synthesizers' events go back as messages after each block.
 */
#include "app/RenderRack.h"

#include "app/MasterSetup.h"
#include "kit/app/Message.h"
#include "rack/MessageCodes.h"

#include <algorithm>

RenderRack::RenderRack(const DrumKit& kit, int synths, uint32_t seed, int jobs) {
    synths = std::clamp(synths, 1, kMaxSynths);
    for (int i = 0; i < synths; ++i) {
        synths_.push_back(std::make_unique<TB303WithDelay>(kit, seed + uint32_t(i)));
        auto* instance = new InstanceLooper(i, *synths_.back());
        instance->RunOn(loop_);
        instances_.push_back(instance);
    }
    MessHandler::Setup setup;
    setup.masterApp = BMessenger(instances_[0]);
    setup.randomSeed = seed;
    // Without a save directory the hub always starts.
    hub_ = MakeMasterHub(setup);
    hub_->RunOn(loop_);
    const BMessenger hub(hub_);
    for (int i = 0; i < synths; ++i) {
        ConnectControl(instances_[size_t(i)]->Control(), hub, BMessenger(), i == 0);
        senders_.push_back(std::make_unique<EngineEventSender>(i, hub, BMessenger(),
                                                               BMessenger(instances_[size_t(i)])));
    }
    std::vector<TB303WithDelay*> crew;
    for (const auto& synth : synths_)
        crew.push_back(synth.get());
    crew_ = std::make_unique<SynthesisCrew>(std::move(crew), jobs);
    // Every other synthesizer joins the way a slave is admitted.
    for (int i = 1; i < synths; ++i) {
        BMessage request = JoinRequest(i, BMessenger(instances_[size_t(i)]));
        hub_->PostMessage(&request);
    }
    RunUntilIdle();
}

RenderRack::~RenderRack() {
    // The crew and the senders go first, since they were built on the synthesizers and the
    // loopers. The loop is pumped after the quits while synths_ still exists: members are
    // destroyed only after this body.
    crew_.reset();
    senders_.clear();
    hub_->Quit();
    for (InstanceLooper* instance : instances_)
        instance->Quit();
    loop_.RunUntilIdle();
}

void RenderRack::RunUntilIdle() {
    loop_.RunUntilIdle();
}

void RenderRack::PostToHub(const BMessage& message) {
    hub_->PostMessage(&message);
    RunUntilIdle();
}

void RenderRack::LoadEverything(const std::string& path) {
    BMessage load(msg::lodg);
    load.AddInt32(field::config, 0);
    load.AddInt32(field::running, 0);
    load.AddInt32(field::bank, 0);
    load.AddRef(field::refs, path.c_str());
    PostToHub(load);
}

void RenderRack::StartAll() {
    // The records go out first and the loop runs dry, so no synthesizer is told to play before its
    // records have been handled.
    for (int i = 0; i < SynthCount(); ++i)
        hub_->SendToSlot(i, hub_->SlotLoadMessage(i));
    RunUntilIdle();
    for (int i = 0; i < SynthCount(); ++i) {
        BMessage play(msg::flon);
        play.AddInt32(field::which303, i);
        hub_->PostMessage(&play);
    }
    RunUntilIdle();
}

void RenderRack::Render(int16_t* buffer, size_t blocks) {
    Render(buffer, nullptr, blocks);
}

void RenderRack::Render(int16_t* buffer, int16_t* const* stems, size_t blocks) {
    constexpr size_t kBlockValues = 64 * 2;
    before_.resize(kBlockValues);
    for (size_t b = 0; b < blocks; ++b) {
        int16_t* sum = buffer + b * kBlockValues;
        std::fill(sum, sum + kBlockValues, int16_t(0));
        crew_->SynthesizeBlock();
        // In the synthesizers' order, as one stream would add them: a sum that clips
        // depends on it.
        for (size_t i = 0; i < synths_.size(); ++i) {
            if (stems != nullptr)
                std::copy(sum, sum + kBlockValues, before_.begin());
            synths_[i]->AddTo(sum);
            if (stems == nullptr)
                continue;
            int16_t* stem = stems[i] + b * kBlockValues;
            // The stem is the change in the sum, clipping included: from 30000 to a clipped 32767
            // it gets 2767. A change from -20000 to 20000 is 40000 and is limited to 32767.
            for (size_t v = 0; v < kBlockValues; ++v)
                stem[v] = int16_t(std::clamp(int(sum[v]) - int(before_[v]), -32768, 32767));
        }
        // Events wait until the whole rack is in the sum. What they set off is handled between
        // blocks, not in the middle of one.
        for (size_t i = 0; i < synths_.size(); ++i)
            senders_[i]->Drain(*synths_[i]);
        RunUntilIdle();
    }
}
