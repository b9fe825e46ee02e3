/*
 * Checks the timing, play modes and recording of the pattern player by ticking it in blocks of 64
 * samples and comparing the logs of steps, voice calls and events. A test sets the player up,
 * starts it and runs it up to a number of steps or blocks. That step number is a total over the
 * fixture's log, not an addition to it, so tests that start the player again clear the logs first.
 * Block numbers keep counting across such restarts.
 */
#include "PlayerFixture.h"

#include <gtest/gtest.h>

#include <vector>

using playertest::PlayerFixture;
using playertest::SpyVoice;

// Step starts are multiples of the step length rounded up to a block, so rounding does not add up:
// step 2 is due at 11024 and starts in block 173, not 2 * 87 = 174.
TEST_F(PlayerFixture, StepsStartInTheFirstBlockAtOrAfterTheirSample) {
    player.Start(0);
    RunSteps(4);
    EXPECT_EQ(player.StepLength(), 5512u); // 120 BPM
    ASSERT_EQ(started.size(), 4u);
    EXPECT_EQ(started[0].block, 0);
    EXPECT_EQ(started[1].block, 87);  // 86 · 64 = 5504 < 5512 ≤ 87 · 64
    EXPECT_EQ(started[2].block, 173); // 11024
    EXPECT_EQ(started[3].block, 259); // 16536
    const auto ticks = EventsOf(EngineEventKind::Tick);
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_EQ(ticks[1].event.step, 1);
    EXPECT_EQ(ticks[1].event.note, 36);
    EXPECT_EQ(ticks[1].event.velocity, 0);
    EXPECT_EQ(ticks[1].event.recd, 0);
}

TEST_F(PlayerFixture, DefaultPatternTiesStepZeroIntoStepOne) {
    player.SetMidiChannel(3);
    player.Start(0);
    RunSteps(17);
    const auto notesOut = EventsOf(EngineEventKind::NoteOut);
    // Seventeen steps start, and the tied step 1 sends nothing: 17 - 1 = 16.
    ASSERT_EQ(notesOut.size(), 16u); // steps 0, 2 … 15 and step 0 again; not step 1
    EXPECT_EQ(notesOut[0].block, 0);
    EXPECT_EQ(notesOut[0].event.last, -1);
    EXPECT_EQ(notesOut[1].block, started[2].block);
    EXPECT_EQ(notesOut[1].event.channel, 3);
    EXPECT_EQ(notesOut[1].event.last, 36);

    // One long note over steps 0 and 1: the first release comes in step 1, 2450 samples
    // before step 2; then every short step is released the same way.
    std::vector<SpyVoice::Call> releases;
    for (const auto& c : voice->calls) {
        if (c.kind == 'r')
            releases.push_back(c);
    }
    ASSERT_GE(releases.size(), 14u);
    EXPECT_GT(releases[0].block, started[1].block);
    EXPECT_LT(releases[0].block, started[2].block);
    // A note is let go at 5/9 of its last step, sample 3062 of 5512, and Release is told the
    // samples left: 5512 - 3062 = 2450.
    EXPECT_EQ(releases[0].samples, 2450u);
}

TEST_F(PlayerFixture, RestReleasesAtItsStartAndSendsNoNote) {
    int8_t notes[16], velocities[16];
    for (int i = 0; i < 16; ++i) {
        notes[i] = 40;
        velocities[i] = 80;
    }
    // Note 0 alone makes the step a rest; its velocity stays 80.
    notes[3] = 0;
    player.SetNotes(notes, velocities);
    player.SetMidiChannel(1);
    player.Start(0);
    RunSteps(5);
    const int restBlock = started[3].block;
    bool offAtRest = false;
    for (const auto& c : voice->calls) {
        // The rest has to let the voice go in its very first block, with a note-off for note -1,
        // and must not strike there.
        if (c.block == restBlock) {
            EXPECT_NE(c.kind, 'n');
            offAtRest |= c.kind == 'f' && c.note == -1;
        }
    }
    EXPECT_TRUE(offAtRest);
    for (const auto& e : EventsOf(EngineEventKind::NoteOut))
        EXPECT_NE(e.block, restBlock);
    EXPECT_EQ(EventsOf(EngineEventKind::NoteOut).size(), 4u);
}

TEST_F(PlayerFixture, LoopRangeRepeatsAfterTheStepsBeforeIt) {
    player.SetLoop(4, 7);
    player.SetTempo(600.0f); // short steps, same rules
    player.Start(0);
    RunSteps(14);
    EXPECT_EQ(StepsPlayed(), (std::vector<int16_t>{0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5}));
    // Counts finished passes, so it stays one behind the loop-start calls below, which include the
    // first entry into step 4.
    EXPECT_EQ(player.LoopCount(), 2);
    EXPECT_EQ(voice->Count('l'), 3); // at each start of step 4
}

TEST_F(PlayerFixture, BeginTwoAndAHalfPlaysStepTwoAfterHalfAStep) {
    player.SetBegin(2.5f);
    player.Start(0);
    RunSteps(2);
    EXPECT_EQ(started[0].step, 2);
    // Half of 5512 is 2756, and 43 * 64 = 2752 falls just short of it, so the step starts in block
    // 44.
    EXPECT_EQ(started[0].block, 44); // 2756 samples of silence
    EXPECT_EQ(started[1].step, 3);
}

TEST_F(PlayerFixture, OneShotStopsAtTheSecondStartOfTheFirstStep) {
    player.SetPlayMode(kPlayOneShot);
    player.SetTempo(600.0f);
    player.Start(0);
    // Runs by blocks because a stopped player starts no more steps. At this tempo the end comes
    // after about 276 blocks; the rest shows that nothing follows.
    Run(2000);
    ASSERT_EQ(started.size(), 17u);
    EXPECT_EQ(started[16].result, -1);
    EXPECT_EQ(started[16].step, 0);
    EXPECT_FALSE(player.Playing());
    // The voice also gets a note-on for the tied step 1, so this is 16, not 15. The start that
    // ends the run does not strike but still sends a tick.
    EXPECT_EQ(voice->Count('n'), 16);
    const auto ended = EventsOf(EngineEventKind::OneShotEnded);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].block, started[16].block);
    EXPECT_EQ(EventsOf(EngineEventKind::Tick).size(), 17u);
}

TEST_F(PlayerFixture, SongModeRequestsTheNextEntryThenItsSettings) {
    Song song;
    song.steps = {SongStep{-1, 0xFF, 0, 3, 0, 2, 0, 5}, SongStep{7, 0x03, 0, 6, 0, -1, 0, 1}};
    song.info.stepCount = 2;
    player.SetSong(&song);
    player.SetPlayMode(kPlaySong);
    player.SetTempo(600.0f);
    player.Start(0);
    // Three whole passes and the first step of a fourth cross three pass boundaries, with two
    // requests at each: the pattern one step ahead, the other settings when the new pass starts.
    RunSteps(16 * 3 + 1);
    const auto loads = EventsOf(EngineEventKind::LoadRequest);
    ASSERT_EQ(loads.size(), 6u);
    // End of pass 1 (while step 15 starts): entry 0's pattern.
    EXPECT_EQ(loads[0].block, started[15].block);
    EXPECT_EQ(loads[0].event.step, 0);
    EXPECT_EQ(loads[0].event.sequence, 3);
    // Start of pass 2: entry 0's slider set, drum map, mute bits and command.
    EXPECT_EQ(loads[1].block, started[16].block);
    // Step and pattern are -1 here because this request carries just the settings.
    EXPECT_EQ(loads[1].event.step, -1);
    EXPECT_EQ(loads[1].event.sequence, -1);
    EXPECT_EQ(loads[1].event.slider, 2);
    EXPECT_EQ(loads[1].event.drummap, 5);
    EXPECT_EQ(loads[1].event.drummute, -1); // 0xFF keeps every line: not sent
    EXPECT_EQ(loads[1].event.cmd, -1);
    EXPECT_EQ(loads[2].event.step, 1);
    EXPECT_EQ(loads[2].event.sequence, 6);
    EXPECT_EQ(loads[3].event.slider, -1);
    EXPECT_EQ(loads[3].event.drummute, 3);
    EXPECT_EQ(loads[3].event.cmd, 7);
    EXPECT_EQ(loads[4].event.step, 0); // wraps
    EXPECT_EQ(loads[4].event.sequence, 3);
    EXPECT_EQ(loads[5].event.slider, 2);
}

TEST_F(PlayerFixture, SongModeWithoutEntriesNeverAdvances) {
    Song song; // step count 0
    player.SetSong(&song);
    player.SetPlayMode(kPlaySong);
    player.SetTempo(600.0f);
    player.Start(0);
    // Forty steps cross two loop ends, and neither may ask for a pattern or move the song
    // position.
    RunSteps(40);
    EXPECT_TRUE(EventsOf(EngineEventKind::LoadRequest).empty());
    EXPECT_EQ(player.SongPosition(), -1);
}

TEST_F(PlayerFixture, ShufflePicksWithinTheSongsFirstTwoPatternsOrZeroToSeven) {
    struct Case {
        std::vector<SongStep> steps;
        int lo, hi;
    };
    // With two entries their patterns are the inclusive bounds, so 3 may be picked between 2 and
    // 4. A single entry is ignored, even though it names pattern 5.
    const Case cases[] = {
        {{}, 0, 7},
        {{SongStep{-1, 0xFF, 0, 5, 0, -1, 0, -1}}, 0, 7}, // fewer than 2 entries
        {{SongStep{-1, 0xFF, 0, 2, 0, -1, 0, -1}, SongStep{-1, 0xFF, 0, 4, 0, -1, 0, -1}}, 2, 4},
    };
    for (const Case& c : cases) {
        Song song;
        song.steps = c.steps;
        song.info.stepCount = int32_t(c.steps.size());
        events.clear();
        started.clear();
        player.SetSong(&song);
        player.SetPlayMode(kPlayShuffle);
        player.SetTempo(2000.0f);
        player.Start(0);
        // A request goes out as the last step of a pass starts, so 1280 steps give exactly 80.
        RunSteps(16 * 80);
        player.Stop();
        std::vector<int> seen(8, 0);
        const auto loads = EventsOf(EngineEventKind::LoadRequest);
        ASSERT_EQ(loads.size(), 80u);
        for (const auto& e : loads) {
            ASSERT_GE(e.event.sequence, c.lo);
            ASSERT_LE(e.event.sequence, c.hi);
            ++seen[size_t(e.event.sequence)];
        }
        // The highest pattern is drawn about half as often as the others, roughly 1 in 15 for the
        // range 0 to 7. Eighty draws leave room for it, and the fixed seed makes the outcome
        // repeat on every run.
        for (int p = c.lo; p <= c.hi; ++p)
            EXPECT_GT(seen[size_t(p)], 0) << "pattern " << p << " never picked";
    }
}

TEST_F(PlayerFixture, RandomModesAskForNewMaterialAtEachLoopEnd) {
    struct Case {
        int16_t mode;
        size_t notes, bits;
    };
    for (Case c : {Case{kPlayNorm, 0, 0}, Case{kPlayRandomNote, 2, 0}, Case{kPlayRandomBeat, 0, 2},
                   Case{kPlayRandomAll, 2, 2}}) {
        events.clear();
        started.clear();
        player.SetPlayMode(c.mode);
        player.SetTempo(600.0f);
        player.Start(0);
        // Step 33 opens the third pass, so two loop ends have gone by.
        RunSteps(33);
        player.Stop();
        EXPECT_EQ(EventsOf(EngineEventKind::NoteRequest).size(), c.notes) << c.mode;
        EXPECT_EQ(EventsOf(EngineEventKind::BitsRequest).size(), c.bits) << c.mode;
    }
}

TEST_F(PlayerFixture, RecordingCountsInThenTakesWhatTheVoicePlays) {
    int8_t rests[16] = {};
    int8_t velocities[16];
    std::fill_n(velocities, 16, int8_t(80));
    player.SetNotes(rests, velocities);
    player.StartRecord();
    // The first 16 steps are the count-in and the next 16 the take. Step numbers are totals, so
    // the key goes down during step 5 and comes up during step 6.
    RunSteps(6);
    voice->NoteOn(50, 90); // during the count-in: nothing is written yet
    RunSteps(7);
    voice->NoteOff(50, 0);
    RunSteps(16);
    EXPECT_EQ(player.Notes()[5], 0);
    EXPECT_EQ(player.Velocities()[5], 80);

    RunSteps(19); // pass 2: steps 0 … 2 have started
    voice->NoteOn(40, 100);
    RunSteps(32);
    // More than one further step of 86 blocks, which shows that the take finishes once and is not
    // reported again.
    Run(100);

    const auto& n = player.Notes();
    const auto& v = player.Velocities();
    // Step 0 takes the note the voice still remembers from the count-in. From then on the
    // player plays what it recorded and never releases while recording, so the note stays
    // held and each following step records it as slid into, until another key comes.
    EXPECT_EQ(n[0], 50);
    // The velocity of the count-in key, although that key was released long before the take began.
    EXPECT_EQ(v[0], 90);
    EXPECT_EQ(n[1], 50);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(n[3], 40);
    EXPECT_EQ(v[3], 0);
    EXPECT_EQ(n[15], 40);

    EXPECT_FALSE(player.Recording());
    EXPECT_EQ(EventsOf(EngineEventKind::TakeFinished).size(), 1u);
    EXPECT_EQ(EventsOf(EngineEventKind::TakeFinished)[0].block, started[31].block);
    EXPECT_TRUE(EventsOf(EngineEventKind::NoteOut).empty());
    EXPECT_EQ(voice->Count('r'), 0); // the player never releases while recording
}

TEST_F(PlayerFixture, RecordingWithoutAnyNoteTakesRests) {
    int8_t notes[16];
    int8_t velocities[16];
    std::fill_n(notes, 16, int8_t(0));
    // Starts at 80 so that the zeros checked below can only come from the take.
    std::fill_n(velocities, 16, int8_t(80));
    player.SetNotes(notes, velocities);
    player.StartRecord();
    RunSteps(32);
    Run(10);
    for (size_t s = 0; s < 16; ++s) {
        EXPECT_EQ(player.Notes()[s], 0) << s;
        EXPECT_EQ(player.Velocities()[s], 0) << s; // a rest is note 0, velocity 0
    }
}

TEST_F(PlayerFixture, FollowerWaitsWithANegativeFractionUntilSync) {
    player.SetBegin(1.0f);
    player.SetLoop(2, 9);
    player.Start(PatternPlayer::kFollowerOffset);
    // Nearly six step lengths, so a follower that did not wait would have started steps by now.
    Run(500);
    EXPECT_TRUE(started.empty());
    for (float f : fractions)
        ASSERT_LT(f, 0.0f);
    player.Sync();
    Run(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].step, 2); // begin 1 is raised to the first step
}

TEST_F(PlayerFixture, TempoOfZeroStartsAStepEveryBlock) {
    player.SetTempo(0.0f);
    player.Start(0);
    // A step length of 0 means a step is always due; a tick still starts just one.
    Run(40);
    EXPECT_EQ(started.size(), 40u);
    EXPECT_EQ(player.StepLength(), 0u);
}

// Both a negative position and one beyond step 15 fall back to the first step of the loop.
TEST_F(PlayerFixture, StartPositionOutsideThePatternPlaysTheLoop) {
    player.SetBegin(-0.5f);
    player.SetLoop(3, 5);
    player.Start(0);
    RunSteps(2);
    EXPECT_EQ(started[0].step, 3);
    player.Stop();
    player.SetBegin(40.0f);
    // Without this, started[0] would still be the step from the first run.
    started.clear();
    player.Start(0);
    RunSteps(2);
    EXPECT_EQ(started[0].step, 3);
}
