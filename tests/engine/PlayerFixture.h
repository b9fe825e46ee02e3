// The pattern player on the real voice, ticked block by block, with the voice's calls and
// the player's events logged by block. Shared by the player's tests.
#pragma once

#include "engine/BassLine.h"
#include "engine/PatternPlayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace playertest {

// The real voice, with its calls logged by block.
struct SpyVoice : BassLine {
    using BassLine::BassLine;
    struct Call {
        char kind; // n on, f off, r release, l loop started, p play started, s play stopped
        int note;
        int velocity;
        uint32_t samples;
        int block;
    };
    std::vector<Call> calls;
    int block = 0;

    void NoteOn(int8_t note, int8_t velocity) override {
        calls.push_back({'n', note, velocity, 0, block});
        BassLine::NoteOn(note, velocity);
    }
    void NoteOff(int8_t note, int8_t velocity) override {
        calls.push_back({'f', note, velocity, 0, block});
        BassLine::NoteOff(note, velocity);
    }
    void Release(uint32_t samples) override {
        calls.push_back({'r', 0, 0, samples, block});
        BassLine::Release(samples);
    }
    void LoopStarted() override {
        calls.push_back({'l', 0, 0, 0, block});
        BassLine::LoopStarted();
    }
    int Count(char kind) const {
        int n = 0;
        for (const Call& c : calls)
            n += c.kind == kind;
        return n;
    }
};

struct PlayerFixture : ::testing::Test {
    Random15 random{3};
    EngineOutbox outbox;
    std::unique_ptr<SpyVoice> voice = std::make_unique<SpyVoice>(random);
    PatternPlayer player{*voice, random, outbox};

    struct Started {
        int block;
        int result;
        int16_t step;
    };
    struct Event {
        int block;
        EngineEvent event;
    };
    std::vector<Started> started; // blocks in which a step started (or one-shot ended)
    std::vector<Event> events;
    std::vector<float> fractions; // per block
    int block = 0;

    void Run(int blocks) {
        for (int i = 0; i < blocks; ++i, ++block) {
            voice->block = block;
            int16_t step = -1;
            float fraction = 0.0f;
            const int result = player.Tick(step, fraction);
            fractions.push_back(fraction);
            if (result != 0)
                started.push_back({block, result, step});
            EngineEvent event;
            while (outbox.Pop(event))
                events.push_back({block, event});
        }
    }
    // Runs until `count` steps have started in total.
    void RunSteps(size_t count) {
        while (started.size() < count && block < 1000000)
            Run(1);
    }
    std::vector<Event> EventsOf(EngineEventKind kind) const {
        std::vector<Event> out;
        for (const Event& e : events) {
            if (e.event.kind == kind)
                out.push_back(e);
        }
        return out;
    }
    std::vector<int16_t> StepsPlayed() const {
        std::vector<int16_t> steps;
        for (const Started& s : started)
            steps.push_back(s.step);
        return steps;
    }
};

} // namespace playertest
