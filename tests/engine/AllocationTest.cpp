// Proves that the engine frame allocates nothing once running, by the allocations this
// program counts (testsupport/AllocationCount).
#include "engine/MGSignalPump.h"
#include "engine/OfflineRender.h"
#include "engine/RecordApply.h"
#include "kit/media/ManualOutputStream.h"
#include "rack/MessageCodes.h"
#include "testsupport/AllocationCount.h"

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

TEST(EngineAllocation, TenThousandBlocksAllocateNothing) {
    auto kit = enginetest::MakeToneKit();
    ManualOutputStream stream;
    auto synth = std::make_unique<TB303WithDelay>(*kit, 5);
    SynthSetup setup = DefaultSynthSetup(0, 5);
    setup.sliders.waveform = 0;
    setup.sliders.feedback = 0.5f;
    setup.sliders.lfo2Depth = 0.3f;
    setup.sliders.lfo3Depth = 0.4f;
    setup.drumMute = 0; // all four lines play
    // Steps and hits that play only sometimes, and ratchets.
    for (int step = 0; step < kStepCount; ++step) {
        setup.sequenceExtension.probability[step] = uint8_t(5 * (step % 20));
        setup.sequenceExtension.ratchet[step] = uint8_t(1 + step % 4);
        setup.drumMapExtension.probability[step % 4][step] = 50;
    }
    ApplyLoad(*synth, {.sequence = &setup.sequence,
                       .sequenceExtension = &setup.sequenceExtension,
                       .drumMap = &setup.drumMap,
                       .drumMapExtension = &setup.drumMapExtension,
                       .drumMute = setup.drumMute,
                       .sliders = &setup.sliders});
    synth->SetMidiChannel(1);
    synth->Start();
    MGSignalPump pump(*synth, stream);
    pump.Start();
    std::vector<int16_t> buffer(16 * 128);
    std::vector<int16_t> input(2 * 256, 9000);
    stream.Render(buffer.data(), 4096); // first blocks outside the count

    StartCountingAllocations();
    EngineEvent event;
    long events = 0;
    for (int chunk = 0; chunk < 10000 / 16 + 1; ++chunk) {
        // The application keeps turning knobs, playing notes and reading events meanwhile.
        synth->SetParameter(msg::cutf, (chunk % 10) / 10.0);
        synth->SetParameter(msg::temp, 100.0 + chunk % 50);
        if (chunk % 50 == 10)
            synth->SetOscillator(6); // line input, fed below
        if (chunk % 50 == 30)
            synth->SetOscillator(chunk % 100 < 50 ? 7 : 2);
        if (chunk % 20 == 0)
            synth->NoteOn(int8_t(40 + chunk % 12), 100);
        if (chunk % 20 == 5)
            synth->NoteOff(-1, 0);
        synth->PushInput(input.data(), 256);
        stream.Render(buffer.data(), 4096);
        while (synth->PopEvent(event))
            ++events;
    }
    EXPECT_EQ(StopCountingAllocations(), 0);
    EXPECT_GT(events, 100);
    EXPECT_EQ(synth->DroppedEvents(), 0u);
}
