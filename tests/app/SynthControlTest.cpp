#include "app/SynthControl.h"
#include "app/EngineEventSender.h"

#include "engine/DrumKitServer.h"
#include "kit/app/Looper.h"
#include "kit/app/MainLoop.h"
#include "kit/app/Message.h"
#include "rack/MessageCodes.h"
#include "rack/PatternExtension.h"
#include "rack/RackDefaults.h"
#include "rack/RecordFields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

class Recorder : public BLooper {
public:
    explicit Recorder(std::vector<BMessage>* log) : BLooper("recorder"), log_(log) {}
    void MessageReceived(BMessage* message) override { log_->push_back(*message); }

private:
    std::vector<BMessage>* log_;
};

// The looper that runs the control, as the application does in an instance.
class ControlLooper : public BLooper {
public:
    explicit ControlLooper(SynthControl& control) : BLooper("instance"), control_(control) {}
    void MessageReceived(BMessage* message) override { control_.HandleMessage(message); }

private:
    SynthControl& control_;
};

// The block in which global step j (pass j / 16, step j % 16) of a take at 120 BPM starts.
int64_t StepStartBlock(int j) {
    return (int64_t(j) * 5512 + 63) / 64;
}

std::unique_ptr<MemoryDrumKit> SilentKit() {
    std::array<std::vector<int16_t>, kKitInstrumentCount> instruments;
    for (auto& samples : instruments)
        samples = {0};
    return std::make_unique<MemoryDrumKit>(instruments);
}

// Instance 1 of a rack: its control, its synthesizer, and recorders for the hub and the MIDI
// note output, all on one hand-pumped loop.
class SynthControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        hub_ = new Recorder(&toHub_);
        hub_->RunOn(loop_);
        midi_ = new Recorder(&toMidi_);
        midi_->RunOn(loop_);
        control_.SetHub(BMessenger(hub_));
        control_.SetMidiOut(BMessenger(midi_));
        instance_ = new ControlLooper(control_);
        instance_->RunOn(loop_);
        sender_ = std::make_unique<EngineEventSender>(1, BMessenger(hub_), BMessenger(midi_),
                                                      BMessenger(instance_));
    }
    void TearDown() override {
        hub_->Quit();
        midi_->Quit();
        instance_->Quit();
        loop_.RunUntilIdle();
    }

    // Handles the message, renders a block so the synthesizer takes the commands, and
    // delivers what was sent.
    void Handle(BMessage message) {
        ASSERT_TRUE(control_.HandleMessage(&message)) << FourCCText(message.what);
        Render(1);
    }
    void Render(int64_t blocks) {
        int16_t buffer[128];
        for (int64_t i = 0; i < blocks; ++i) {
            std::memset(buffer, 0, sizeof buffer);
            synth_.Generate(buffer);
        }
        rendered_ += blocks;
        loop_.RunUntilIdle();
    }
    void RenderTo(int64_t block) { Render(block - rendered_); }
    // Sends the engine's events and delivers them.
    void Drain() {
        sender_->Drain(synth_);
        loop_.RunUntilIdle();
    }
    // A live take from the start of recording: during the second pass, key 40 + n is played
    // (and let go again) just before step n starts, for the first `keys` steps. Stops
    // rendering when the block in which step `next` of the second pass starts is next.
    void PlayTake(int keys, int next) {
        Handle(BMessage(msg::frec));
        for (int n = 0; n < keys; ++n) {
            const int64_t start = StepStartBlock(16 + n);
            RenderTo(start - 20);
            BMessage on(msg::rxon);
            on.AddInt32(field::note, 40 + n);
            on.AddInt32(field::vel, 60 + n);
            Handle(on);
            RenderTo(start - 5);
            BMessage off(msg::rxof);
            off.AddInt32(field::note, 40 + n);
            Handle(off);
        }
        RenderTo(StepStartBlock(16 + next));
    }
    // The records the control filed with the hub, in order.
    std::vector<BMessage> Filed() const {
        std::vector<BMessage> out;
        for (const BMessage& m : toHub_)
            if (m.what == msg::disp && m.HasData(field::sequenceData, B_RAW_TYPE))
                out.push_back(m);
        return out;
    }
    static SequenceRecord SequenceIn(const BMessage& m) {
        SequenceRecord record{};
        const void* data = nullptr;
        ssize_t size = 0;
        if (m.FindData(field::sequenceData, B_RAW_TYPE, &data, &size) == B_OK &&
            size == ssize_t(sizeof record))
            std::memcpy(&record, data, sizeof record);
        return record;
    }
    std::vector<std::string> Statuses() const {
        std::vector<std::string> out;
        for (const BMessage& m : toHub_) {
            std::string status;
            if (m.what == msg::disp && m.FindString(field::status, &status) == B_OK)
                out.push_back(status);
        }
        return out;
    }

    std::unique_ptr<MemoryDrumKit> kit_ = SilentKit();
    TB303WithDelay synth_{*kit_, 5};
    SynthControl control_{1, synth_};
    ManualMainLoop loop_;
    Recorder* hub_ = nullptr;
    Recorder* midi_ = nullptr;
    ControlLooper* instance_ = nullptr;
    std::vector<BMessage> toHub_, toMidi_;
    int64_t rendered_ = 0;
    std::unique_ptr<EngineEventSender> sender_;
};

TEST_F(SynthControlTest, ParametersWithoutAValueMeanOne) {
    Handle(BMessage(msg::cutf));
    EXPECT_FLOAT_EQ(control_.Sliders().cutoff, 1.0f);
    BMessage retrigger(msg::lf2s);
    retrigger.AddFloat(field::controlValue, 0.0f);
    Handle(retrigger);
    EXPECT_EQ(control_.Sliders().lfoRetrigger[1], 0);
    retrigger.ReplaceFloat(field::controlValue, 0.25f);
    Handle(retrigger);
    EXPECT_EQ(control_.Sliders().lfoRetrigger[1], 1);
    Handle(BMessage(msg::setw)); // no "mode": saw
    EXPECT_EQ(control_.Sliders().waveform, 0);
    EXPECT_EQ(synth_.Voice().Mode(), 0);
}

TEST_F(SynthControlTest, LoadAppliesRecordsAndThePan) {
    SliderRecord sliders = DefaultSliderRecord(0, 1);
    sliders.pan = 0.5f;
    sliders.amplitude = 0.3f;
    BMessage load(msg::load);
    load.AddData(field::sliderData, B_RAW_TYPE, &sliders, sizeof sliders);
    SequenceRecord sequence = DefaultSequenceRecord(4);
    load.AddData(field::sequenceData, B_RAW_TYPE, &sequence, sizeof sequence);
    Handle(load);
    EXPECT_FLOAT_EQ(synth_.Pan(), 0.5f);
    EXPECT_FLOAT_EQ(synth_.Volume(), 0.3f);
    EXPECT_EQ(control_.Sequence().notes[1], 34);

    DrumMapRecord before = synth_.DrumMap();
    BMessage keep(msg::load);
    keep.AddInt32(field::drummute, 255);
    Handle(keep);
    EXPECT_EQ(std::memcmp(&before, &synth_.DrumMap(), sizeof before), 0);

    // A record field shorter than its record is ignored, not read past its end.
    BMessage shortRecord(msg::load);
    shortRecord.AddData(field::sliderData, B_RAW_TYPE, &sliders, 20);
    Handle(shortRecord);
    EXPECT_FLOAT_EQ(control_.Sliders().pan, 0.5f);
}

TEST_F(SynthControlTest, LivingPatternsArePlayedReportedAndSentOutStrikeByStrike) {
    // Step 0 of the built-in pattern 4 strikes three times; step 1 never plays.
    SequenceExtension chances = DefaultSequenceExtension();
    chances.ratchet[0] = 3;
    chances.probability[1] = 0;
    DrumMapExtension drumChances = DefaultDrumMapExtension();
    drumChances.probability[0][4] = 35;
    BMessage load(msg::load);
    const SequenceRecord sequence = DefaultSequenceRecord(4);
    AddRecord(load, field::sequenceData, sequence);
    AddRecord(load, field::sequenceExtension, chances);
    AddRecord(load, field::drummapExtension, drumChances);
    Handle(load);
    EXPECT_TRUE(control_.SequenceChances() == chances);
    EXPECT_TRUE(control_.DrumChances() == drumChances);
    EXPECT_TRUE(synth_.Player().Extension() == chances);
    EXPECT_TRUE(synth_.DrumChances() == drumChances);

    // A load without them, or with values no step can take, leaves them.
    BMessage plain(msg::load);
    AddRecord(plain, field::sequenceData, sequence);
    SequenceExtension damaged = chances;
    damaged.ratchet[2] = 7;
    AddRecord(plain, field::sequenceExtension, damaged);
    Handle(plain);
    EXPECT_TRUE(control_.SequenceChances() == chances);

    // Reported with the records on 'sett'.
    Handle(BMessage(msg::sett));
    ASSERT_FALSE(toHub_.empty());
    const void* data = nullptr;
    ssize_t size = 0;
    ASSERT_EQ(toHub_[0].FindData(field::sequenceExtension, B_RAW_TYPE, &data, &size), B_OK);
    ASSERT_EQ(size, ssize_t(sizeof chances));
    EXPECT_EQ(std::memcmp(data, &chances, sizeof chances), 0);
    ASSERT_EQ(toHub_[0].FindData(field::drummapExtension, B_RAW_TYPE, &data, &size), B_OK);
    EXPECT_EQ(std::memcmp(data, &drumChances, sizeof drumChances), 0);

    // The MIDI out sends each strike as it plays: three notes 36 in step 0, none for step 1,
    // then step 2's note.
    BMessage channel(msg::mdtx);
    channel.AddInt32(field::channel, 3);
    Handle(channel);
    Handle(BMessage(msg::flon));
    toMidi_.clear();
    Render(StepStartBlock(2) + 1);
    Drain();
    std::vector<int32_t> notes, lasts;
    for (const BMessage& m : toMidi_)
        if (m.what == msg::txon) {
            notes.push_back(m.FindInt32(field::note));
            lasts.push_back(m.FindInt32(field::last));
        }
    EXPECT_EQ(notes, (std::vector<int32_t>{36, 36, 36, 39}));
    EXPECT_EQ(lasts, (std::vector<int32_t>{-1, 36, 36, 36}));
}

TEST_F(SynthControlTest, SongCountsNeverExceedTheStepsThatCame) {
    SongInfo info{};
    info.stepCount = 40;
    SongStep steps[2] = {{-1, 0xFF, 0, 1, 0, -1, 0, -1}, {-1, 0xFF, 0, 2, 0, -1, 0, -1}};
    BMessage load(msg::load);
    load.AddData(field::songData, B_RAW_TYPE, steps, sizeof steps);
    load.AddData(field::songInfo, B_RAW_TYPE, &info, sizeof info);
    Handle(load);
    EXPECT_EQ(control_.SongHeader().stepCount, 2);
    EXPECT_EQ(control_.SongSteps().size(), 2u);
}

TEST_F(SynthControlTest, StopWhileStoppedOnlyReportsTheStatus) {
    Handle(BMessage(msg::flof));
    ASSERT_EQ(toHub_.size(), 1u);
    std::string status, label;
    toHub_[0].FindString(field::status, &status);
    toHub_[0].FindString(field::label, &label);
    EXPECT_EQ(status, "Stop");
    EXPECT_EQ(label, "Start");
    EXPECT_EQ(toHub_[0].FindInt32(field::which303), 1);
    EXPECT_TRUE(toMidi_.empty());
}

TEST_F(SynthControlTest, PlayAndStopReportAndSendTheLastNoteOff) {
    BMessage channel(msg::mdtx);
    channel.AddInt32(field::channel, 3);
    Handle(channel);
    Handle(BMessage(msg::flon));
    EXPECT_TRUE(control_.Playing());
    EXPECT_TRUE(synth_.Player().Playing());
    Render(4);
    Handle(BMessage(msg::flof));
    EXPECT_FALSE(synth_.Player().Playing());
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Play", "Stop"}));
    ASSERT_EQ(toMidi_.size(), 1u);
    EXPECT_EQ(toMidi_[0].what, msg::txof);
    EXPECT_EQ(toMidi_[0].FindInt32(field::note), 36);
    EXPECT_EQ(toMidi_[0].FindInt32(field::channel), 3);
}

TEST_F(SynthControlTest, AFollowerWaitsForItsLeader) {
    BMessage follow(msg::setm);
    follow.AddInt32(field::which303, 1);
    follow.AddInt32(field::master, 0);
    Handle(follow);
    EXPECT_TRUE(control_.SyncFollower());
    Handle(BMessage(msg::flon));
    Render(200);
    EXPECT_EQ(synth_.State().step.load(), 0); // still waiting for its first step
    BMessage sync(msg::flon);
    sync.AddInt32(field::sync, 0);
    Handle(sync);
    EXPECT_EQ(synth_.State().step.load(), 1); // the sync started step 0 at once
}

TEST_F(SynthControlTest, StepRecordingFromTwelveRecordsFourNotesThenEnds) {
    BMessage record(msg::frec);
    record.AddInt32(field::step, 12);
    Handle(record);
    EXPECT_TRUE(control_.StepRecording());
    const int notes[] = {40, 41, 43, 45, 47};
    for (int i = 0; i < 5; ++i) {
        BMessage on(msg::rxon);
        on.AddInt32(field::note, notes[i]);
        on.AddInt32(field::vel, 100);
        if (i == 2) { // played while the previous key is still held: a slide
            Handle(on);
            continue;
        }
        Handle(on);
        BMessage off(msg::rxof);
        off.AddInt32(field::note, notes[i]);
        Handle(off);
    }
    EXPECT_FALSE(control_.StepRecording());
    EXPECT_EQ(control_.Sequence().notes[12], 40);
    EXPECT_EQ(control_.Sequence().notes[15], 45);
    EXPECT_EQ(control_.Sequence().velocities[13], 100);
    EXPECT_EQ(control_.Sequence().velocities[14], 100);
    EXPECT_EQ(control_.Sequence().velocities[15], 0); // 45 came while 43 was held
    EXPECT_EQ(control_.Sequence().notes[0], 36);      // nothing past the bound
    EXPECT_EQ(synth_.Player().Notes()[15], 45);
    int reports = 0;
    for (const BMessage& m : toHub_)
        reports += m.what == msg::disp && m.HasData(field::sequenceData, B_RAW_TYPE);
    EXPECT_EQ(reports, 4);
}

// A 'temp' with "followed" (the MIDI clock's tempo) plays like the user's and is kept in the
// record, and the hub hears of it as a 'tfol', the tempo this 303 follows; bad values are
// clamped or dropped. The user's own tempo is no followed one; ReportFollowedTempo alone
// keeps and reports the tempo without touching the engine.
TEST_F(SynthControlTest, AFollowedTempoPlaysAndIsReportedToTheHub) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        float sent;
        float played;
        bool reported;
    } cases[] = {
        {"in the range", 137.25f, 137.25f, true}, {"above it", 900.0f, 300.0f, true},
        {"below it", 3.0f, 10.0f, true},          {"zero", 0.0f, 10.0f, false},
        {"not a number", nan, 10.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        toHub_.clear();
        BMessage followed(msg::temp);
        followed.AddFloat(field::controlValue, c.sent);
        followed.AddInt32(field::followed, 1);
        Handle(followed);
        EXPECT_EQ(synth_.Player().Tempo(), c.played);
        EXPECT_EQ(control_.Sequence().tempo, c.played);
        if (!c.reported) {
            EXPECT_TRUE(toHub_.empty());
            continue;
        }
        ASSERT_EQ(toHub_.size(), 1u);
        EXPECT_EQ(toHub_[0].what, msg::tfol);
        EXPECT_EQ(toHub_[0].FindInt32(field::which303), 1);
        EXPECT_EQ(toHub_[0].FindFloat(field::tempo), c.played);
    }

    toHub_.clear();
    BMessage own(msg::temp);
    own.AddFloat(field::controlValue, 99.0f);
    Handle(own);
    EXPECT_EQ(synth_.Player().Tempo(), 99.0f);
    EXPECT_TRUE(toHub_.empty());

    control_.ReportFollowedTempo(150.0f);
    Render(1);
    EXPECT_EQ(synth_.Player().Tempo(), 99.0f);
    EXPECT_EQ(control_.Sequence().tempo, 150.0f);
    ASSERT_EQ(toHub_.size(), 1u);
    EXPECT_EQ(toHub_[0].what, msg::tfol);
    EXPECT_EQ(toHub_[0].FindFloat(field::tempo), 150.0f);
}

TEST_F(SynthControlTest, SettReportsTheRecordsWithoutAnIndex) {
    Handle(BMessage(msg::sett));
    ASSERT_EQ(toHub_.size(), 2u);
    EXPECT_TRUE(toHub_[0].HasData(field::sequenceData, B_RAW_TYPE));
    EXPECT_TRUE(toHub_[0].HasData(field::drummapData, B_RAW_TYPE));
    EXPECT_TRUE(toHub_[1].HasData(field::sliderData, B_RAW_TYPE));
    EXPECT_TRUE(toHub_[1].HasInt32(field::noSongData));
    EXPECT_FALSE(toHub_[0].HasInt32(field::which303));
    EXPECT_FALSE(toHub_[1].HasInt32(field::which303));
}

TEST_F(SynthControlTest, EngineEventsBecomeMessages) {
    EngineEventSender sender(1, BMessenger(hub_), BMessenger(midi_), BMessenger(instance_));
    BMessage channel(msg::mdtx);
    channel.AddInt32(field::channel, 2);
    Handle(channel);
    BMessage song(msg::shfl);
    song.AddInt32(field::mode, kPlayRandomAll);
    Handle(song);
    Handle(BMessage(msg::flon));
    toHub_.clear();
    Render(1400); // one pass of sixteen 5512-sample steps, and the next pass begins
    sender.Drain(synth_);
    loop_.RunUntilIdle();
    std::vector<uint32_t> codes;
    for (const BMessage& m : toHub_)
        if (m.what != msg::tick || codes.empty() || codes.back() != msg::tick)
            codes.push_back(m.what);
    EXPECT_EQ(codes, (std::vector<uint32_t>{msg::tick, msg::note, msg::bits, msg::tick}));
    EXPECT_EQ(toHub_.front().FindInt32(field::which303), 1);
    EXPECT_EQ(toHub_.front().FindInt32(field::seqind), 0);
    // The tie of steps 0 and 1 sends one note; every later step sends its own.
    ASSERT_GE(toMidi_.size(), 2u);
    EXPECT_EQ(toMidi_[0].what, msg::txon);
    EXPECT_EQ(toMidi_[0].FindInt32(field::last), -1);
    EXPECT_EQ(toMidi_[1].FindInt32(field::last), 36);
    EXPECT_EQ(toMidi_[0].FindInt32(field::channel), 2);
}

// Start or stop while a live take records: the take ends where it is and is filed with the
// notes the engine recorded; Start goes on playing the new pattern, Stop stops.
struct TakeEnd {
    uint32_t request;
    bool playsOn;
    const char* status; // of the filed report; "" for none
};

void PrintTo(const TakeEnd& c, std::ostream* out) {
    *out << FourCCText(c.request);
}

class TakeEndTest : public SynthControlTest, public ::testing::WithParamInterface<TakeEnd> {};

TEST_P(TakeEndTest, EndsTheTakeAndFilesIt) {
    const TakeEnd c = GetParam();
    PlayTake(6, 6);
    Drain();
    ASSERT_TRUE(control_.Recording());
    toHub_.clear();
    Handle(BMessage(c.request));
    Drain();

    EXPECT_FALSE(control_.Recording());
    EXPECT_FALSE(synth_.Player().Recording());
    const std::vector<BMessage> filed = Filed();
    ASSERT_EQ(filed.size(), 1u);
    std::string status;
    filed[0].FindString(field::status, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(filed[0].FindInt32(field::which303), 1);
    EXPECT_FALSE(filed[0].HasData(field::takeNotes, B_RAW_TYPE));
    const SequenceRecord take = SequenceIn(filed[0]);
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(take.notes[n], n < 6 ? 40 + n : 36) << "step " << n;
        EXPECT_EQ(control_.Sequence().notes[n], take.notes[n]) << "step " << n;
        EXPECT_EQ(take.velocities[n], synth_.Player().Velocities()[size_t(n)]) << "step " << n;
    }

    // Three more passes: the player neither records again nor stops itself.
    toHub_.clear();
    Render(3 * StepStartBlock(16));
    Drain();
    EXPECT_EQ(synth_.Player().Playing(), c.playsOn);
    EXPECT_EQ(control_.Playing(), c.playsOn);
    EXPECT_FALSE(synth_.Player().Recording());
    EXPECT_TRUE(Filed().empty());
    for (const BMessage& m : toHub_)
        EXPECT_NE(m.what, msg::flof);
    EXPECT_EQ(std::memcmp(synth_.Player().Notes().data(), take.notes, 16), 0);
}

INSTANTIATE_TEST_SUITE_P(StartAndStop, TakeEndTest,
                         ::testing::Values(TakeEnd{msg::flon, true, "Play"},
                                           TakeEnd{msg::flof, false, ""}),
                         [](const auto& info) { return FourCCText(info.param.request); });

// The engine ends a take by itself after its second pass. Here the take's last block is cut
// short: the player has ticked (the last step is recorded and the end of the take posted)
// but the block has not finished, so nothing of it is published yet, as when the audio
// thread is preempted on a loaded machine. The take filed must still hold all 16 steps.
TEST_F(SynthControlTest, ATakeEndedMidBlockHoldsAllSixteenSteps) {
    PlayTake(16, 15);
    int16_t step = 0;
    float fraction = 0.0f;
    synth_.Player().Tick(step, fraction); // the block's first part, on the "audio thread"
    ASSERT_EQ(step, 15);
    ASSERT_FALSE(synth_.Player().Recording());
    toHub_.clear();
    Drain();
    // The hub passes the engine's 'flof' to its selected 303, this one.
    ASSERT_FALSE(toHub_.empty());
    BMessage stop = toHub_.back();
    ASSERT_EQ(stop.what, msg::flof);
    ASSERT_TRUE(control_.HandleMessage(&stop));
    loop_.RunUntilIdle();

    const std::vector<BMessage> filed = Filed();
    ASSERT_EQ(filed.size(), 1u);
    const SequenceRecord take = SequenceIn(filed[0]);
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(take.notes[n], 40 + n) << "step " << n;
        EXPECT_EQ(take.velocities[n], synth_.Player().Velocities()[size_t(n)]) << "step " << n;
    }
    EXPECT_FALSE(control_.Recording());
    EXPECT_FALSE(control_.Playing());
    EXPECT_TRUE(toMidi_.empty()) << "a take's end sends no note-off";
}

} // namespace
