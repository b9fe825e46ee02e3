#include "hub/MessHandler.h"

#include "kit/app/MainLoop.h"
#include "kit/app/Message.h"
#include "rack/MessageCodes.h"
#include "testsupport/RecordingAlertSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// An instance as the hub sees it: a looper that keeps what it receives.
class FakeInstance : public BLooper {
public:
    explicit FakeInstance(std::vector<BMessage>* log) : BLooper("instance"), log_(log) {}
    void MessageReceived(BMessage* message) override { log_->push_back(*message); }
    // A quit request is logged, not obeyed: the test owns the looper.
    bool QuitRequested() override {
        log_->push_back(BMessage(B_QUIT_REQUESTED));
        return false;
    }

private:
    std::vector<BMessage>* log_;
};

struct EditorLog : PatternEditorSink {
    std::vector<std::string> calls;
    void SetSequence(const SequenceRecord&) override { calls.push_back("SetSequence"); }
    void SetDrumMap(const DrumMapRecord&) override { calls.push_back("SetDrumMap"); }
    void SetStepNote(int32_t s, int32_t n, int32_t v) override {
        calls.push_back("SetStepNote " + std::to_string(s) + " " + std::to_string(n) + " " +
                        std::to_string(v));
    }
    void SetDrumBeat(int32_t k, int32_t s, int32_t v, int32_t r) override {
        calls.push_back("SetDrumBeat " + std::to_string(k) + " " + std::to_string(s) + " " +
                        std::to_string(v) + " " + std::to_string(r));
    }
    void SetDrumInstrument(int32_t, int32_t) override { calls.push_back("SetDrumInstrument"); }
    void SetDrumFlags(uint8_t) override { calls.push_back("SetDrumFlags"); }
    void SetDrumLevel(int32_t, float) override { calls.push_back("SetDrumLevel"); }
    void SetDrumPan(int32_t, float) override { calls.push_back("SetDrumPan"); }
    void SetDrumTune(int32_t, float) override { calls.push_back("SetDrumTune"); }
    void SetTempo(float) override { calls.push_back("SetTempo"); }
    void SetRange(int16_t s, int16_t e, float b) override {
        calls.push_back("SetRange " + std::to_string(s) + " " + std::to_string(e) + " " +
                        std::to_string(b));
    }
};

struct WindowLog : HubWindows {
    std::vector<BMessage> panel, mix;
    EditorLog mainEditor;
    EditorLog rowEditor;
    int rowBank = 1, rowSlot = 0; // the bank window row that exists
    std::vector<std::string> shown;
    int mainEditorTag = 0;

    void PostToPanel(const BMessage& m) override { panel.push_back(m); }
    void PostToMixWindow(const BMessage& m) override { mix.push_back(m); }
    bool MainWindowHasFocus() override { return true; }
    bool IsMainEditor(const void* source) override { return source == &mainEditorTag; }
    bool IsMainEditorControl(const void* source) override { return source == &mainEditorTag; }
    void MirrorToMainEditor(EditorCall call) override { call(mainEditor); }
    void MirrorToRowEditor(int32_t bank, int32_t slot, EditorCall call) override {
        if (bank == rowBank && slot == rowSlot)
            call(rowEditor);
    }
    const void* PanControlView() override { return &panel; }
    const void* RowPanReadout(int32_t) override { return &mix; }
    void ShowConfigEditor() override { shown.push_back("config"); }
    void ShowMixWindow() override { shown.push_back("mix"); }
    void ShowBankWindow() override { shown.push_back("bank"); }
    void ConfigReplaced() override { shown.push_back("config replaced"); }
    void ToggleMenuMark(const void*) override { shown.push_back("toggle"); }
    void ShowLoadPanel(const BMessage&) override { shown.push_back("load panel"); }
    void ShowSavePanel(const BMessage&) override { shown.push_back("save panel"); }
    void QuitWindows() override { shown.push_back("quit"); }
};

struct MidiLog : NoMidi {
    std::vector<std::string> sent;
    int32_t count = 1, selected = 0;
    ConfigRecord config{};
    void SetConfig(const ConfigRecord& c) override { config = c; }
    void SetCount(int32_t c) override { count = c; }
    void SetSelected(int32_t s) override { selected = s; }
    void SendControl(uint8_t channel, uint32_t code, float value) override {
        sent.push_back(std::to_string(channel) + " " + FourCCText(code) + " " +
                       std::to_string(value));
    }
    void SendSliders(uint8_t channel, const SliderRecord&) override {
        sent.push_back(std::to_string(channel) + " sliders");
    }
    void SendTempo(uint8_t channel, const SequenceRecord&) override {
        sent.push_back(std::to_string(channel) + " tempo");
    }
};

// A rack in one thread: the hub and three instances on a hand-pumped loop.
class HubTest : public ::testing::Test {
protected:
    void SetUp() override {
        saveDir_ = std::filesystem::temp_directory_path() /
                   ("brume62-hub-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(saveDir_);
        for (int i = 0; i < 3; ++i) {
            instances_[i] = new FakeInstance(&received_[i]);
            instances_[i]->RunOn(loop_);
        }
        MessHandler::Setup setup;
        setup.windows = &windows_;
        setup.midi = &midi_;
        setup.masterApp = BMessenger(instances_[0]);
        setup.saveDirectory = saveDir_.string();
        setup.randomSeed = 7;
        hub_ = new MessHandler("MyMess", 120, setup);
        hub_->RunOn(loop_);
        for (int i = 1; i < 3; ++i) {
            BMessage request(msg::reqw);
            request.AddInt32(field::which303, i);
            request.AddMessenger(field::mainAppLoop, BMessenger(instances_[i]));
            Post(request);
        }
        Clear();
    }
    void TearDown() override {
        hub_->Quit();
        for (FakeInstance* instance : instances_)
            instance->Quit();
        loop_.RunUntilIdle();
        std::filesystem::remove_all(saveDir_);
    }

    void Post(const BMessage& message) {
        hub_->PostMessage(&message);
        loop_.RunUntilIdle();
    }
    void Clear() {
        for (auto& log : received_)
            log.clear();
        windows_.panel.clear();
        windows_.mix.clear();
        windows_.mainEditor.calls.clear();
        windows_.rowEditor.calls.clear();
        midi_.sent.clear();
    }
    const RackBank& Running() const { return hub_->State().banks[0]; }
    const RackBank& BankA() const { return hub_->State().banks[1]; }

    template <typename Record>
    static Record RecordIn(const BMessage& message, const char* name) {
        const void* data = nullptr;
        ssize_t size = 0;
        Record record{};
        EXPECT_EQ(message.FindData(name, B_RAW_TYPE, &data, &size), B_OK) << name;
        if (data && size == ssize_t(sizeof record))
            std::memcpy(&record, data, sizeof record);
        return record;
    }

    ManualMainLoop loop_;
    FakeInstance* instances_[3] = {};
    std::vector<BMessage> received_[3];
    WindowLog windows_;
    MidiLog midi_;
    RecordingAlertSink alerts_;
    MessHandler* hub_ = nullptr;
    std::filesystem::path saveDir_;
};

TEST_F(HubTest, AdmissionSendsTheSlotsRecordsAndTheConfiguration) {
    EXPECT_EQ(hub_->Count(), 3);
    EXPECT_EQ(midi_.count, 3);
    BMessage request(msg::reqw);
    request.AddMessenger(field::mainAppLoop, BMessenger(instances_[1]));
    hub_->MutableState().banks[0].sequences[3].tempo = 99.0f;
    Post(request); // slot 3, addressed through instance 1's looper
    ASSERT_GE(received_[1].size(), 2u);
    const BMessage& load = received_[1][0];
    EXPECT_EQ(load.what, msg::load);
    EXPECT_EQ(load.FindInt32(field::sequence), 3);
    EXPECT_FLOAT_EQ(RecordIn<SequenceRecord>(load, field::sequenceData).tempo, 99.0f);
    EXPECT_TRUE(load.HasData(field::songInfo, B_RAW_TYPE));
    EXPECT_EQ(received_[1][1].what, msg::setm); // BroadcastConfig reaches every 303
    ASSERT_EQ(windows_.mix.size(), 1u);
    EXPECT_EQ(windows_.mix[0].FindInt32(field::which303), 3);
    EXPECT_EQ(windows_.panel.front().what, msg::reqw);
}

TEST_F(HubTest, TransposeClampsToTheMidiRange) {
    SequenceRecord& seq = hub_->MutableState().banks[0].sequences[0];
    seq.notes[0] = 100;
    BMessage up(msg::tran);
    up.AddInt32(field::trans, 50);
    Post(up);
    EXPECT_EQ(Running().sequences[0].notes[0], 127);
    EXPECT_EQ(Running().sequences[0].notes[1], 86);

    seq.notes[0] = 30;
    BMessage down(msg::tran);
    down.AddInt32(field::trans, -50);
    Post(down);
    EXPECT_EQ(Running().sequences[0].notes[0], 0);
    EXPECT_EQ(Running().sequences[0].notes[1], 36);
    ASSERT_FALSE(received_[0].empty());
    EXPECT_EQ(received_[0].back().what, msg::load);
    EXPECT_EQ(windows_.panel.back().what, msg::disp);
}

TEST_F(HubTest, LoopRangeFromABankRowChangesBankANotTheSelected303) {
    BMessage cycs(msg::cycs);
    cycs.AddInt32(field::which303, 0);
    cycs.AddInt32(field::bank, 1);
    cycs.AddInt32(field::start, 4);
    cycs.AddInt32(field::end, 7);
    cycs.AddFloat(field::begin, 2.5f);
    Post(cycs);
    EXPECT_EQ(BankA().sequences[0].start, 4);
    EXPECT_EQ(BankA().sequences[0].end, 7);
    EXPECT_EQ(Running().sequences[0].start, 0);
    EXPECT_TRUE(received_[0].empty()); // bank A edits reach no instance
    EXPECT_TRUE(windows_.mainEditor.calls.empty());
}

TEST_F(HubTest, EditsMirrorIntoTheOtherEditor) {
    // From the main panel's editor: the bank window row that shows the record follows.
    windows_.rowBank = 0;
    windows_.rowSlot = 0;
    BMessage note(msg::edsq);
    note.AddInt32(field::note, 3);
    note.AddInt32(field::change, 41);
    note.AddPointer(field::source, &windows_.mainEditorTag);
    Post(note);
    EXPECT_EQ(Running().sequences[0].notes[3], 41);
    EXPECT_EQ(windows_.rowEditor.calls, std::vector<std::string>{"SetStepNote 3 41 80"});
    EXPECT_TRUE(windows_.mainEditor.calls.empty());
    ASSERT_EQ(received_[0].size(), 1u);
    EXPECT_EQ(received_[0][0].FindInt32(field::sequence), 0);

    // From a bank row: the main panel's editor follows for the selected running record.
    BMessage beat(msg::edsq);
    beat.AddInt32(field::which303, 0);
    beat.AddInt32(field::bank, 0);
    beat.AddInt32(field::drumBeat, 5);
    beat.AddInt32(field::pattern, 2);
    beat.AddInt32(field::change, 60);
    Post(beat);
    EXPECT_EQ(Running().drumMaps[0].patterns[2].velocity[5], 60);
    EXPECT_EQ(Running().drumMaps[0].patterns[2].roll[5], 1);
    EXPECT_EQ(windows_.mainEditor.calls, std::vector<std::string>{"SetDrumBeat 2 5 60 1"});
}

TEST_F(HubTest, AutomaticLoadsKeepSongModeAndStoredSongModeIsNotCopied) {
    hub_->MutableState().banks[0].sequences[1].playMode = kPlaySong;
    hub_->MutableState().banks[1].sequences[4].playMode = kPlayShuffle;
    BMessage automatic(msg::load);
    automatic.AddInt32(field::which303, 1);
    automatic.AddInt32(field::autoLoad, 1);
    automatic.AddInt32(field::step, 2);
    automatic.AddInt32(field::sequence, 4);
    Post(automatic);
    EXPECT_EQ(Running().sequences[1].playMode, kPlaySong);
    EXPECT_EQ(std::memcmp(Running().sequences[1].notes, BankA().sequences[4].notes, 16), 0);
    ASSERT_EQ(received_[1].size(), 1u);
    EXPECT_TRUE(received_[1][0].HasData(field::sequenceData, B_RAW_TYPE));
    ASSERT_FALSE(windows_.panel.empty());
    std::string status;
    windows_.panel.back().FindString(field::status, &status);
    EXPECT_EQ(status, "Step 2");

    hub_->MutableState().banks[1].sequences[6].playMode = kPlaySong;
    hub_->MutableState().banks[0].sequences[2].playMode = kPlayRandomNote;
    BMessage manual(msg::load);
    manual.AddInt32(field::which303, 2);
    manual.AddInt32(field::sequence, 6);
    Post(manual);
    EXPECT_EQ(Running().sequences[2].playMode, kPlayRandomNote);
}

TEST_F(HubTest, StoreWithoutA303CopiesTheSelectedRunningPatternAndSendsNothing) {
    hub_->MutableState().banks[0].sequences[0].notes[7] = 55;
    BMessage stor(msg::stor);
    stor.AddInt32(field::sequence, 3);
    Post(stor);
    EXPECT_EQ(BankA().sequences[3].notes[7], 55);
    for (const auto& log : received_)
        EXPECT_TRUE(log.empty());
}

TEST_F(HubTest, CrossfaderDrivesAssigned303sOnly) {
    int8_t assign[8] = {-1, 1, 0, 0, 0, 0, 0, 0};
    BMessage xfad(msg::xfad);
    xfad.AddFloat(field::controlValue, -0.5f);
    xfad.AddFloat(field::peak, 0.7f);
    xfad.AddInt32(field::param, int32_t(msg::ampl));
    xfad.AddData(field::assign, B_RAW_TYPE, assign, 8);
    Post(xfad);
    ASSERT_EQ(received_[0].size(), 1u);
    ASSERT_EQ(received_[1].size(), 1u);
    EXPECT_TRUE(received_[2].empty());
    EXPECT_EQ(received_[0][0].what, msg::ampl);
    EXPECT_FLOAT_EQ(received_[0][0].FindFloat(field::controlValue), 0.7f);
    EXPECT_FLOAT_EQ(received_[1][0].FindFloat(field::controlValue), 0.35f);
    EXPECT_EQ(windows_.mix.size(), 2u);
    EXPECT_FLOAT_EQ(Running().sliders[0].amplitude, 0.7f); // records are not changed

    BMessage broken(msg::xfad);
    broken.AddData(field::assign, B_RAW_TYPE, assign, 7);
    Post(broken);
    EXPECT_EQ(alerts_.Texts(), std::vector<std::string>{"chronic miss xfade assignment"});
}

TEST_F(HubTest, LoopStartTickRestartsOnlyTheFollowersOfThatLeader) {
    hub_->MutableState().configs[0].syncMaster[1] = 2;
    hub_->MutableState().configs[0].syncMaster[0] = 1;
    BMessage tick(msg::tick);
    tick.AddInt32(field::which303, 2);
    tick.AddInt32(field::seqind, 0);
    Post(tick);
    ASSERT_EQ(received_[1].size(), 1u);
    EXPECT_EQ(received_[1][0].what, msg::flon);
    EXPECT_TRUE(received_[1][0].HasInt32(field::sync));
    EXPECT_TRUE(received_[0].empty());
    EXPECT_EQ(windows_.panel.back().what, msg::tick); // the metronome is on at start

    BMessage later(msg::tick);
    later.AddInt32(field::which303, 2);
    later.AddInt32(field::seqind, 5);
    Post(later);
    EXPECT_EQ(received_[1].size(), 1u);
}

TEST_F(HubTest, SelectingA303BeyondTheCountIsIgnored) {
    BMessage sett(msg::sett);
    sett.AddInt32(field::which303, 3);
    Post(sett);
    EXPECT_EQ(hub_->Selected(), 0);
    EXPECT_TRUE(windows_.panel.empty());
    sett.ReplaceInt32(field::which303, 2);
    Post(sett);
    EXPECT_EQ(hub_->Selected(), 2);
    EXPECT_EQ(midi_.selected, 2);
    ASSERT_EQ(received_[2].size(), 1u);
    std::string id;
    windows_.panel.back().FindString(field::id, &id);
    EXPECT_EQ(id, "2 ");
}

TEST_F(HubTest, KnobsAreStoredForwardedAndSentOverMidi) {
    hub_->MutableState().configs[0].channels[1].transmit = 3;
    BMessage cutoff(msg::cutf);
    cutoff.AddInt32(field::which303, 1);
    cutoff.AddFloat(field::controlValue, 0.5f);
    Post(cutoff);
    EXPECT_FLOAT_EQ(Running().sliders[1].cutoff, 0.5f);
    ASSERT_EQ(received_[1].size(), 1u);
    EXPECT_EQ(midi_.sent, std::vector<std::string>{"3 cutf 0.500000"});

    BMessage retrigger(msg::lf2s);
    retrigger.AddFloat(field::controlValue, 0.0f);
    Post(retrigger);
    EXPECT_EQ(Running().sliders[0].lfoRetrigger[1], 0);

    BMessage amplitude(msg::ampl); // from the main panel: the mix window follows
    amplitude.AddFloat(field::controlValue, 0.4f);
    Post(amplitude);
    ASSERT_EQ(windows_.mix.size(), 1u);
    EXPECT_EQ(windows_.mix[0].FindInt32(field::which303), 0);
}

TEST_F(HubTest, RandomNotesStayInTheKeysMajorScale) {
    hub_->MutableState().banks[0].sequences[0].notes[0] = 38; // D
    BMessage note(msg::note);
    Post(note);
    const SequenceRecord& seq = Running().sequences[0];
    const int major[] = {0, 2, 4, 5, 7, 9, 11};
    for (int s = 0; s < 16; ++s) {
        int degree = (seq.notes[s] - 24 - 2) % 12;
        EXPECT_NE(std::find(std::begin(major), std::end(major), degree), std::end(major))
            << "step " << s << " note " << int(seq.notes[s]);
        EXPECT_GE(seq.notes[s], 26);
        EXPECT_LE(seq.notes[s], 24 + 48 + 11 + 2);
    }
    EXPECT_EQ((seq.notes[0] - 2) % 12, 0); // step 0 is the key itself
}

TEST_F(HubTest, SaveLoadAndTheCurrentFile) {
    BMessage current(msg::stog);
    current.AddInt32(field::current, 0);
    Post(current); // nothing saved yet: behaves as "Save as ..."
    EXPECT_EQ(windows_.shown.back(), "save panel");

    hub_->MutableState().banks[0].songs[1].SetSteps({SongStep{-1, 0xFF, 0, 1, 0, 2, 0, 3}});
    BMessage named(msg::stog);
    named.AddString(field::name, "groove");
    named.AddRef(field::directory, hub_->SaveDirectory().c_str());
    Post(named);
    const std::string path = hub_->SaveDirectory() + "/groove";
    EXPECT_EQ(std::filesystem::file_size(path), 8684u + 8);

    // Saving again with a shorter song leaves no trace of the longer one.
    hub_->MutableState().banks[0].songs[1].Clear();
    Post(current);
    EXPECT_EQ(std::filesystem::file_size(path), 8684u);

    hub_->MutableState().banks[0].sequences[2].tempo = 77.0f;
    hub_->MutableState().banks[1].sequences[2].tempo = 66.0f;
    Clear();
    BMessage running(msg::lodg);
    running.AddInt32(field::running, 0);
    running.AddRef(field::refs, path.c_str());
    Post(running);
    EXPECT_FLOAT_EQ(Running().sequences[2].tempo, 120.0f);
    EXPECT_FLOAT_EQ(BankA().sequences[2].tempo, 66.0f); // bank A was skipped
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(received_[i].size(), 1u) << i;
        EXPECT_EQ(received_[i][0].FindInt32(field::slider), i);
    }
    std::string title;
    windows_.panel.back().FindString(field::title, &title);
    EXPECT_EQ(title, "groove");
    EXPECT_EQ(alerts_.Count(), 0u);
}

TEST_F(HubTest, SaveRefusesNamesThatLeaveTheFolder) {
    for (const char* name : {"../escape", "a/b", ".."}) {
        BMessage named(msg::stog);
        named.AddString(field::name, name);
        named.AddRef(field::directory, hub_->SaveDirectory().c_str());
        Post(named);
    }
    EXPECT_EQ(alerts_.Count(), 3u);
    EXPECT_TRUE(std::filesystem::is_empty(hub_->SaveDirectory()));
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(hub_->SaveDirectory()) / ".." / "escape"));
}

TEST_F(HubTest, OldFormatSavesBothBanksAndLoadsThemBack) {
    hub_->MutableState().banks[1].sequences[5].notes[0] = 50;
    BMessage named(msg::stog);
    named.AddString(field::name, "old");
    named.AddRef(field::directory, hub_->SaveDirectory().c_str());
    named.AddInt32(field::format, int32_t(FourCC("rak1"))); // "1kar" read as a little-endian word
    Post(named);
    hub_->MutableState().banks[1].sequences[5].notes[0] = 36;
    BMessage everything(msg::lodg);
    everything.AddInt32(field::config, 0);
    everything.AddInt32(field::running, 0);
    everything.AddInt32(field::bank, 0);
    everything.AddRef(field::refs, (hub_->SaveDirectory() + "/old").c_str());
    windows_.shown.clear();
    Post(everything);
    EXPECT_EQ(BankA().sequences[5].notes[0], 50);
    EXPECT_EQ(alerts_.Count(), 0u);
    EXPECT_EQ(windows_.shown, std::vector<std::string>{"config replaced"})
        << "an open config editor shows the loaded configuration";
}

TEST_F(HubTest, QuitAsksEverySlaveToQuit) {
    hub_->PostMessage(B_QUIT_REQUESTED);
    loop_.RunUntilIdle();
    hub_ = new MessHandler("MyMess", 120, MessHandler::Setup{});
    hub_->RunOn(loop_);
    EXPECT_EQ(received_[0].size(), 0u); // 303 0 is the master itself
    ASSERT_EQ(received_[1].size(), 1u);
    EXPECT_EQ(received_[1][0].what, B_QUIT_REQUESTED);
    ASSERT_EQ(received_[2].size(), 1u);
    EXPECT_EQ(windows_.shown.back(), "quit");
}

TEST_F(HubTest, ConfigEditsChangeConfigurationZeroAndReachTheMidiController) {
    const ConfigRecord before = hub_->State().configs[0];
    struct Case {
        const char* name;
        const char* kind; // field::ctl, field::outgoing or field::command
        int32_t which;    // param code or entry
        float value;
        bool applied;
    };
    const Case cases[] = {
        {"cutoff in on 7.9", field::ctl, int32_t(msg::cutf), 7.9f, true},
        {"controller past 127", field::ctl, int32_t(msg::cutf), 128, false},
        {"code none", field::ctl, 0, 5, false},
        {"an unknown name", field::ctl, int32_t(msg::cutf), -100000000.0f, false},
        {"pan out off", field::outgoing, 0, -1, true},
        {"outgoing entry 19 is never read", field::outgoing, 19, 5, false},
        {"outgoing below off", field::outgoing, 1, -2, false},
        {"start on note on", field::command, 1, -2, true},
        {"command entry 12", field::command, 12, 5, false},
        {"command below note off", field::command, 3, -4, false},
        {"no kind", nullptr, 0, 5, false},
    };
    for (const Case& c : cases) {
        hub_->MutableState().configs[0] = before;
        BMessage edit(msg::cfge);
        if (c.kind)
            edit.AddInt32(c.kind, c.which);
        edit.AddFloat(field::value, c.value);
        midi_.config = ConfigRecord{};
        Post(edit);
        const bool changed =
            std::memcmp(&hub_->State().configs[0], &before, sizeof(ConfigRecord)) != 0;
        EXPECT_EQ(changed, c.applied) << c.name;
        EXPECT_EQ(std::memcmp(&midi_.config, &hub_->State().configs[0], sizeof(ConfigRecord)) == 0,
                  c.applied)
            << c.name;
        EXPECT_EQ(std::memcmp(&hub_->State().configs[1], &before, sizeof(ConfigRecord)), 0)
            << "the stored configuration stays: " << c.name;
    }
    hub_->MutableState().configs[0] = before;

    // The copy handed out comes after the edits posted before the request.
    BMessage edit(msg::cfge);
    edit.AddInt32(field::command, 10);
    edit.AddFloat(field::value, 40);
    hub_->PostMessage(&edit);
    int8_t seen = 0;
    hub_->RequestConfig([&seen](const ConfigRecord& config) { seen = config.commands[10]; });
    loop_.RunUntilIdle();
    EXPECT_EQ(seen, 40);
    EXPECT_TRUE(received_[0].empty()) << "configuration edits are not forwarded to a 303";

    // With "reply to" the hub answers with what it holds, after an edit or a refusal alike.
    std::vector<BMessage> replies;
    FakeInstance* editor = new FakeInstance(&replies);
    editor->RunOn(loop_);
    const float values[] = {-3, 500};
    for (float value : values) {
        BMessage ask(msg::cfge);
        ask.AddInt32(field::command, 10);
        ask.AddFloat(field::value, value);
        ask.AddMessenger(field::replyTo, BMessenger(editor));
        Post(ask);
    }
    ASSERT_EQ(replies.size(), 2u);
    for (const BMessage& reply : replies) {
        EXPECT_EQ(reply.what, msg::disp);
        EXPECT_EQ(RecordIn<ConfigRecord>(reply, field::configData).commands[10], -3);
    }
    editor->Quit();
    loop_.RunUntilIdle();
}

} // namespace
