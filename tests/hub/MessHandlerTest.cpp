#include "hub/MessHandler.h"

#include "kit/app/MainLoop.h"
#include "kit/app/Message.h"
#include "rack/MessageCodes.h"
#include "rack/Parameters.h"
#include "rack/PatternGenerator.h"
#include "rack/RecordFields.h"
#include "testsupport/RecordingAlertSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// An instance as the hub sees it: a looper that keeps what it receives.
class FakeInstance : public BLooper {
public:
    // The log is borrowed, so the vector has to outlive the looper. A test that makes an instance
    // of its own quits it before its vector goes out of scope.
    explicit FakeInstance(std::vector<BMessage>* log) : BLooper("instance"), log_(log) {}
    void MessageReceived(BMessage* message) override { log_->push_back(*message); }
    // A quit request is logged, not obeyed: the test owns the looper.
    bool QuitRequested() override {
        // The request is entered in the same log as the other messages, so a test can tell that
        // the hub asked for a quit. Returning false keeps the looper running until TearDown ends
        // it.
        log_->push_back(BMessage(B_QUIT_REQUESTED));
        return false;
    }

private:
    std::vector<BMessage>* log_;
};

// Turns each call into a line of text, so one comparison of the vector checks which calls came, in
// what order and with what numbers. SetSequence and SetDrumMap log their name alone and keep the
// extension they were given beside the log.
struct EditorLog : PatternEditorSink {
    std::vector<std::string> calls;
    void SetSequence(const SequenceRecord&, const SequenceExtension& extension) override {
        calls.push_back("SetSequence");
        sequenceExtension = extension;
    }
    void SetDrumMap(const DrumMapRecord&, const DrumMapExtension& extension) override {
        calls.push_back("SetDrumMap");
        drumMapExtension = extension;
    }
    void SetStepChance(int32_t s, int32_t p, int32_t r) override {
        calls.push_back("SetStepChance " + std::to_string(s) + " " + std::to_string(p) + " " +
                        std::to_string(r));
    }
    void SetDrumChance(int32_t k, int32_t s, int32_t p) override {
        calls.push_back("SetDrumChance " + std::to_string(k) + " " + std::to_string(s) + " " +
                        std::to_string(p));
    }
    SequenceExtension sequenceExtension{};
    DrumMapExtension drumMapExtension{};
    void SetStepNote(int32_t s, int32_t n, int32_t v) override {
        calls.push_back("SetStepNote " + std::to_string(s) + " " + std::to_string(n) + " " +
                        std::to_string(v));
    }
    void SetDrumBeat(int32_t k, int32_t s, int32_t v, int32_t r) override {
        calls.push_back("SetDrumBeat " + std::to_string(k) + " " + std::to_string(s) + " " +
                        std::to_string(v) + " " + std::to_string(r));
    }
    void SetDrumInstrument(int32_t k, int32_t d) override {
        calls.push_back("SetDrumInstrument " + std::to_string(k) + " " + std::to_string(d));
    }
    void SetDrumFlags(uint8_t bits) override {
        calls.push_back("SetDrumFlags " + std::to_string(bits));
    }
    void SetDrumLevel(int32_t k, float v) override { calls.push_back(Named("SetDrumLevel", k, v)); }
    void SetDrumPan(int32_t k, float v) override { calls.push_back(Named("SetDrumPan", k, v)); }
    void SetDrumTune(int32_t k, float v) override { calls.push_back(Named("SetDrumTune", k, v)); }
    static std::string Named(const char* call, int32_t k, float v) {
        char text[64];
        snprintf(text, sizeof text, "%s %d %g", call, int(k), double(v));
        return text;
    }
    // A tempo belongs to no drum line, so a constant 0 fills the place of the line number.
    void SetTempo(float tempo) override { calls.push_back(Named("SetTempo", 0, tempo)); }
    void SetRange(int16_t s, int16_t e, float b) override {
        calls.push_back("SetRange " + std::to_string(s) + " " + std::to_string(e) + " " +
                        std::to_string(b));
    }
};

// Plays all the windows at once. The bank window has a single row here, named by rowBank and
// rowSlot, and a mirrored call for any other row is dropped, so a test has to place the row on a
// record before it can expect calls in rowEditor.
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
    // Identity is the address alone. A message whose source field points at mainEditorTag counts
    // as coming from the main panel's editor, and one without that pointer as coming from
    // elsewhere; the tag's value is not read.
    bool IsMainEditor(const void* source) override { return source == &mainEditorTag; }
    bool IsMainEditorControl(const void* source) override { return source == &mainEditorTag; }
    void MirrorToMainEditor(EditorCall call) override { call(mainEditor); }
    void MirrorToRowEditor(int32_t bank, int32_t slot, EditorCall call) override {
        if (bank == rowBank && slot == rowSlot)
            call(rowEditor);
    }
    // These two return the addresses of different members, which makes them non-null and distinct
    // from each other and from the editor tag.
    const void* PanControlView() override { return &panel; }
    const void* RowPanReadout(int32_t) override { return &mix; }
    void ShowConfigEditor() override { shown.push_back("config"); }
    void ShowMixWindow() override { shown.push_back("mix"); }
    void ShowBankWindow() override { shown.push_back("bank"); }
    void ShowGenerator(int32_t bank, int32_t slot) override {
        shown.push_back("generator " + std::to_string(bank) + " " + std::to_string(slot));
    }
    void ConfigReplaced() override { shown.push_back("config replaced"); }
    void ToggleMenuMark(const void*) override { shown.push_back("toggle"); }
    void ShowUndo(const std::string& undo, const std::string& redo) override {
        undoLabel = undo;
        redoLabel = redo;
    }
    std::string undoLabel, redoLabel;
    void ShowLoadPanel(const BMessage&) override { shown.push_back("load panel"); }
    void ShowSavePanel(const BMessage&) override { shown.push_back("save panel"); }
    void QuitWindows() override { shown.push_back("quit"); }
};

// Keeps the last configuration, count and selection it was told and logs the rest. Values pass
// through std::to_string, which prints six decimals, so a cutoff of 0.5 sent on channel 3 appears
// as "3 cutf 0.500000".
struct MidiLog : NoMidi {
    std::vector<std::string> sent;
    std::vector<std::string> channels; // "slot transmit receive" per SetChannels
    int32_t count = 1, selected = 0;
    ConfigRecord config{};
    void SetConfig(const ConfigRecord& c) override { config = c; }
    void SetCount(int32_t c) override { count = c; }
    void SetSelected(int32_t s) override { selected = s; }
    void SetChannels(int32_t slot, uint16_t transmit, uint16_t receive) override {
        channels.push_back(std::to_string(slot) + " " + std::to_string(transmit) + " " +
                           std::to_string(receive));
    }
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
    void ArmLearn(uint32_t code) override { armed.push_back(code); }
    std::vector<uint32_t> armed;
};

// A rack in one thread: the hub and three instances on a hand-pumped loop.
class HubTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes that run side by side out of each
        // other's folder.
        saveDir_ = std::filesystem::temp_directory_path() /
                   ("brume62-hub-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process with the same id may have left files behind, and some tests check the
        // folder's content exactly.
        std::filesystem::remove_all(saveDir_);
        for (int i = 0; i < 3; ++i) {
            instances_[i] = new FakeInstance(&received_[i]);
            instances_[i]->RunOn(loop_);
        }
        MessHandler::Setup setup;
        setup.windows = &windows_;
        setup.midi = &midi_;
        // Instance 0 is the master and holds slot 0 without asking. The two others ask for
        // admission below, which brings the count to three.
        setup.masterApp = BMessenger(instances_[0]);
        setup.saveDirectory = saveDir_.string();
        // A fixed seed gives the random notes and beats the same outcome on each run.
        setup.randomSeed = 7;
        // The hub reads now_ at the time of each call, so a test moves the clock by adding to it.
        // Until then all messages carry the same time.
        setup.clock = [this] { return now_; };
        hub_ = new MessHandler("MyMess", 120, setup);
        hub_->RunOn(loop_);
        for (int i = 1; i < 3; ++i) {
            BMessage request(msg::reqw);
            request.AddInt32(field::which303, i);
            // The messenger tells the hub which looper to address for the new slot. The hub takes
            // the looper as given, which lets a test admit slot 3 through instance 1.
            request.AddMessenger(field::mainAppLoop, BMessenger(instances_[i]));
            Post(request);
        }
        // Admission fills the logs with records and configuration; they are dropped so that the
        // counts in the tests begin at zero.
        Clear();
    }
    void TearDown() override {
        hub_->Quit();
        for (FakeInstance* instance : instances_)
            instance->Quit();
        loop_.RunUntilIdle();
        std::filesystem::remove_all(saveDir_);
    }

    // Returns when nothing is left to do, which covers the hub's handling and also the instances'
    // receipt of what the hub sent on. A test that needs two messages waiting together posts to
    // hub_ directly and pumps the loop itself.
    void Post(const BMessage& message) {
        hub_->PostMessage(&message);
        loop_.RunUntilIdle();
    }
    // Empties the logs of traffic and nothing else. The undo and redo labels, the armed codes, the
    // MIDI side's configuration and selection, the records and the clock stay as they are, so a
    // check of those sees the last value set, even from before the call.
    void Clear() {
        for (auto& log : received_)
            log.clear();
        windows_.panel.clear();
        windows_.mix.clear();
        windows_.mainEditor.calls.clear();
        windows_.rowEditor.calls.clear();
        windows_.shown.clear();
        midi_.sent.clear();
        midi_.channels.clear();
    }
    // The codes each instance received, in order.
    std::vector<uint32_t> Codes(int instance) const {
        std::vector<uint32_t> codes;
        for (const BMessage& m : received_[instance])
            codes.push_back(m.what);
        return codes;
    }
    std::string StatusIn(const BMessage& m) const {
        std::string status;
        m.FindString(field::status, &status);
        return status;
    }
    // In the records and in a message's bank field alike, bank 0 is the running bank and bank 1 is
    // bank A.
    const RackBank& Running() const { return hub_->State().banks[0]; }
    const RackBank& BankA() const { return hub_->State().banks[1]; }

    template <typename Record>
    static Record RecordIn(const BMessage& message, const char* name) {
        // The bytes are copied out, so the record needs no particular alignment inside the
        // message. A missing field fails the test at once; a field of another size gives a
        // value-initialised record, and the caller's comparison then decides.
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
    // Indexed by instance, not by slot. The two agree until a test admits slot 3 through instance
    // 1, whose log then holds the messages for both slots.
    std::vector<BMessage> received_[3];
    WindowLog windows_;
    MidiLog midi_;
    RecordingAlertSink alerts_;
    MessHandler* hub_ = nullptr;
    std::filesystem::path saveDir_;
    int64_t now_ = 0; // the hub's clock, microseconds
};

// Each argument after the code is a function that adds something to the message: the result of Int
// or Float, or a lambda written in the test. The comma fold runs them from left to right.
template <typename... Fields>
BMessage Make(uint32_t what, Fields... fields) {
    BMessage message(what);
    (fields(message), ...);
    return message;
}
auto Int(const char* name, int32_t value) {
    return [=](BMessage& m) { m.AddInt32(name, value); };
}
auto Float(const char* name, float value) {
    return [=](BMessage& m) { m.AddFloat(name, value); };
}

TEST_F(HubTest, AdmissionSendsTheSlotsRecordsAndTheConfiguration) {
    EXPECT_EQ(hub_->Count(), 3);
    EXPECT_EQ(midi_.count, 3);
    BMessage request(msg::reqw);
    request.AddMessenger(field::mainAppLoop, BMessenger(instances_[1]));
    // Written into the running record before the request, so the 99 found in the answer can only
    // come from slot 3's record; a new rack has 120 there.
    hub_->MutableState().banks[0].sequences[3].tempo = 99.0f;
    Post(request); // slot 3, addressed through instance 1's looper
    // The order matters: the new slot's records come first and the configuration second. The
    // assertion guards the two indexed reads below.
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

// Whenever configuration 0 is replaced, every running 303 is told its transmit channel, as
// its row's selector would tell it, so that it sends its notes where its row says.
TEST_F(HubTest, EveryNewConfigurationGivesEachRunning303ItsTransmitChannel) {
    // The transmit channels each 303 was told, in order: instance looper i also runs slot 3.
    auto told = [this](int instance, int32_t slot) {
        std::vector<int32_t> channels;
        for (const BMessage& m : received_[instance])
            if (m.what == msg::mdtx && m.FindInt32(field::which303) == slot) {
                // The message names the channel twice, as mode and as channel, and the two must
                // agree.
                EXPECT_EQ(m.FindInt32(field::mode), m.FindInt32(field::channel));
                channels.push_back(m.FindInt32(field::channel));
            }
        return channels;
    };
    // Gives slot i the channel first + i. With neighbouring slots one apart, a channel sent to the
    // wrong slot shows up as a wrong number.
    auto setChannels = [this](int bank, int16_t first) {
        for (int i = 0; i < kSlotCount; ++i)
            hub_->MutableState().configs[bank].channels[i].transmit = uint16_t(first + i);
    };
    const std::string path = hub_->SaveDirectory() + "/channels";
    // The file is written while the live channels start at 9, which is what the second case
    // expects to read back from it.
    setChannels(0, 9);
    BMessage save(msg::stog);
    save.AddString(field::name, "channels");
    save.AddRef(field::directory, hub_->SaveDirectory().c_str());
    Post(save);

    // The joining case has to stand last: it raises the number of running 303s from three to four,
    // and the count stays there.
    const struct {
        const char* trigger;
        std::function<void()> change;
        int16_t first; // slot i's transmit channel is first + i
        int count;     // running 303s afterwards
    } cases[] = {
        {"a copy from bank A",
         [&] {
             setChannels(1, 2);
             BMessage load(msg::load);
             load.AddInt32(field::config, 0);
             Post(load);
         },
         2, 3},
        {"a rack file's configuration",
         [&] {
             BMessage load(msg::lodg);
             load.AddInt32(field::config, 0);
             load.AddRef(field::refs, path.c_str());
             Post(load);
         },
         9, 3},
        {"a 303 joining",
         [&] {
             setChannels(0, 5);
             BMessage request(msg::reqw);
             request.AddMessenger(field::mainAppLoop, BMessenger(instances_[1]));
             Post(request); // slot 3, through instance 1's looper
         },
         5, 4},
    };
    for (const auto& c : cases) {
        // Starts each case from channels 0, 1, 2 and so on, which match none of the expected rows,
        // so a channel left over from before the change cannot pass.
        setChannels(0, 0);
        Clear();
        c.change();
        // Comparing with a vector of one element also demands that the 303 was told once and not
        // twice. For the rack file, 303 2 must have been told 9 + 2 = 11. Slot 3 is looked up in
        // the log of instance 1, which runs it.
        for (int32_t slot = 0; slot < c.count; ++slot)
            EXPECT_EQ(told(slot == 3 ? 1 : slot, slot), std::vector<int32_t>{c.first + slot})
                << c.trigger << ", 303 " << slot;
    }
    EXPECT_EQ(alerts_.Count(), 0u);
}

TEST_F(HubTest, TransposeClampsToTheMidiRange) {
    SequenceRecord& seq = hub_->MutableState().banks[0].sequences[0];
    // Upwards, 100 + 50 = 150 stops at 127, while note 1 goes from its initial 36 to 86.
    // Downwards, 30 - 50 = -20 stops at 0 and note 1 returns from 86 to 36. The limit works on
    // each note alone, so the others still move by the full amount.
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
    // The 303 gets the transposed pattern as a load and the panel gets it as a display message.
    ASSERT_FALSE(received_[0].empty());
    EXPECT_EQ(received_[0].back().what, msg::load);
    EXPECT_EQ(windows_.panel.back().what, msg::disp);
}

TEST_F(HubTest, LoopRangeFromABankRowChangesBankANotTheSelected303) {
    BMessage cycs(msg::cycs);
    // Slot 0 is also the selected 303, so a hub that overlooked the bank field would change the
    // running pattern, which the checks below would notice.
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
    // The row and the main panel now show the same record, slot 0 of the running bank. An edit
    // from one of them must reach the other and must not return to its sender.
    windows_.rowSlot = 0;
    BMessage note(msg::edsq);
    note.AddInt32(field::note, 3);
    note.AddInt32(field::change, 41);
    note.AddPointer(field::source, &windows_.mainEditorTag);
    Post(note);
    EXPECT_EQ(Running().sequences[0].notes[3], 41);
    // The edit named a step and a note; the 80 at the end is the velocity that step already had.
    EXPECT_EQ(windows_.rowEditor.calls, std::vector<std::string>{"SetStepNote 3 41 80"});
    EXPECT_TRUE(windows_.mainEditor.calls.empty());
    ASSERT_EQ(received_[0].size(), 1u);
    EXPECT_EQ(received_[0][0].FindInt32(field::sequence), 0);

    // From a bank row: the main panel's editor follows for the selected running record.
    BMessage beat(msg::edsq);
    // No source pointer is added, so the beat counts as coming from a row. The main editor follows
    // because 303 0 is the selected one and bank 0 the running bank.
    beat.AddInt32(field::which303, 0);
    beat.AddInt32(field::bank, 0);
    beat.AddInt32(field::drumBeat, 5);
    beat.AddInt32(field::pattern, 2);
    beat.AddInt32(field::change, 60);
    Post(beat);
    EXPECT_EQ(Running().drumMaps[0].patterns[2].velocity[5], 60);
    // The edit names no roll, yet the record holds 1 and the mirrored call passes that 1 on as its
    // last number.
    EXPECT_EQ(Running().drumMaps[0].patterns[2].roll[5], 1);
    EXPECT_EQ(windows_.mainEditor.calls, std::vector<std::string>{"SetDrumBeat 2 5 60 1"});
}

TEST_F(HubTest, ProbabilityAndRatchetEditsReachThe303AndMirrorIntoTheOtherEditor) {
    // Adds the number fields in the order listed and the source pointer just when there is one,
    // since a row's edit carries none.
    auto edpr = [](std::vector<std::pair<const char*, int32_t>> fields, const void* source) {
        BMessage m(msg::edpr);
        for (const auto& [name, value] : fields)
            m.AddInt32(name, value);
        if (source)
            m.AddPointer(field::source, source);
        return m;
    };
    const void* mainEditor = &windows_.mainEditorTag;
    // SetStepChance carries step, probability and ratchet together, although an edit changes one
    // of them. A probability of 50 for step 3 is therefore mirrored with the held ratchet 1, and a
    // ratchet of 3 for step 2 with the held probability 100. The edit in bank A reaches no 303,
    // and the row shown belongs to the running bank, so both editors stay silent too.
    const struct {
        const char* name;
        BMessage edit;
        int told; // the instance sent the pattern or drum map with its extension; -1 none
        std::vector<std::string> mainCalls, rowCalls;
    } cases[] = {
        {"a probability from the main panel",
         edpr({{field::probability, 3}, {field::change, 50}}, mainEditor),
         0,
         {},
         {"SetStepChance 3 50 1"}},
        {"a ratchet from the running bank's row",
         edpr({{field::which303, 0}, {field::bank, 0}, {field::ratchet, 2}, {field::change, 3}},
              nullptr),
         0,
         {"SetStepChance 2 100 3"},
         {}},
        {"a drum hit of bank A",
         edpr({{field::which303, 0},
               {field::bank, 1},
               {field::drumProbability, 5},
               {field::pattern, 1},
               {field::change, 0}},
              nullptr),
         -1,
         {},
         {}},
    };
    windows_.rowBank = 0;
    windows_.rowSlot = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        Post(c.edit);
        EXPECT_EQ(windows_.mainEditor.calls, c.mainCalls);
        EXPECT_EQ(windows_.rowEditor.calls, c.rowCalls);
        // Exactly one message for the 303 named and none for its neighbours; an instance told
        // twice fails as well.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(received_[i].size(), i == c.told ? 1u : 0u) << i;
    }
    EXPECT_EQ(Running().sequenceExtensions[0].probability[3], 50);
    EXPECT_EQ(Running().sequenceExtensions[0].ratchet[2], 3);
    EXPECT_EQ(BankA().drumMapExtensions[0].probability[1][5], 0);
    // The 303 gets the whole drum map with its extension, as a step edit sends it.
    Clear();
    Post(edpr({{field::which303, 2},
               {field::drumProbability, 15},
               {field::pattern, 3},
               {field::change, 85}},
              nullptr));
    ASSERT_EQ(received_[2].size(), 1u);
    EXPECT_EQ(received_[2][0].FindInt32(field::drummap), 2);
    EXPECT_EQ(
        RecordIn<DrumMapExtension>(received_[2][0], field::drummapExtension).probability[3][15],
        85);

    // Values no step can take, and steps and lines that are not there, change nothing.
    const std::string before = hub_->RackFileBytes();
    const size_t steps = hub_->History().UndoCount();
    Clear();
    for (const BMessage& refused :
         {edpr({{field::probability, 3}, {field::change, 42}}, nullptr),
          edpr({{field::probability, 3}, {field::change, 105}}, nullptr),
          edpr({{field::ratchet, 3}, {field::change, 0}}, nullptr),
          edpr({{field::ratchet, 3}, {field::change, 5}}, nullptr),
          edpr({{field::ratchet, 16}, {field::change, 2}}, nullptr),
          edpr({{field::probability, 3}}, nullptr),
          edpr({{field::drumProbability, 3}, {field::pattern, 4}, {field::change, 5}}, nullptr)})
        Post(refused);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole rack images.
    EXPECT_TRUE(hub_->RackFileBytes() == before);
    EXPECT_EQ(hub_->History().UndoCount(), steps);
    for (const auto& log : received_)
        EXPECT_TRUE(log.empty());
}

TEST_F(HubTest, BankLoadsStoresExchangesAndReportsCarryTheLivingPatterns) {
    RackState& state = hub_->MutableState();
    // Unusual values are planted in bank A's slot 4 and in 303 0's pattern, so that each copy
    // below can be followed by its number: ratchet 2, probability 30 and probability 70.
    state.banks[1].sequenceExtensions[4].ratchet[6] = 2;
    state.banks[1].drumMapExtensions[4].probability[0][1] = 30;
    state.banks[0].sequenceExtensions[0].probability[9] = 70;

    // Bank A slot 4's pattern and drums into 303 1.
    Post(Make(msg::load, Int(field::which303, 1), Int(field::sequence, 4), Int(field::drummap, 4)));
    EXPECT_TRUE(Running().sequenceExtensions[1] == BankA().sequenceExtensions[4]);
    EXPECT_TRUE(Running().drumMapExtensions[1] == BankA().drumMapExtensions[4]);
    // Pattern and drums asked for in one request travel to the 303 in one message.
    ASSERT_EQ(received_[1].size(), 1u);
    EXPECT_EQ(RecordIn<SequenceExtension>(received_[1][0], field::sequenceExtension).ratchet[6], 2);
    EXPECT_EQ(
        RecordIn<DrumMapExtension>(received_[1][0], field::drummapExtension).probability[0][1], 30);

    // 303 0's pattern stored in bank A slot 6.
    Post(Make(msg::stor, Int(field::sequence, 6)));
    EXPECT_EQ(BankA().sequenceExtensions[6].probability[9], 70);

    // An exchange swaps them with their records.
    Clear();
    Post(Make(msg::exch));
    // The whole banks change places. The 70 of running slot 0 goes to bank A's slot 0, the copy
    // stored in slot 6 comes back to running slot 6, and running slot 0 receives bank A's default.
    // The 303 is told that default too; otherwise it would play on with its old chances.
    EXPECT_EQ(BankA().sequenceExtensions[0].probability[9], 70);
    EXPECT_EQ(Running().sequenceExtensions[6].probability[9], 70);
    EXPECT_TRUE(IsDefault(Running().sequenceExtensions[0]));
    ASSERT_FALSE(received_[0].empty());
    EXPECT_TRUE(IsDefault(RecordIn<SequenceExtension>(received_[0][0], field::sequenceExtension)));

    // A 303's own report keeps its extension in the records, a damaged one does not.
    SequenceExtension reported = DefaultSequenceExtension();
    reported.ratchet[0] = 4;
    BMessage report(msg::disp);
    report.AddInt32(field::which303, 2);
    AddRecord(report, field::sequenceExtension, reported);
    Post(report);
    EXPECT_EQ(Running().sequenceExtensions[2].ratchet[0], 4);
    // A ratchet goes up to 4, so the extension with a 9 is refused and the 4 from the report
    // before it stays.
    reported.ratchet[0] = 9;
    BMessage damaged(msg::disp);
    damaged.AddInt32(field::which303, 2);
    AddRecord(damaged, field::sequenceExtension, reported);
    Post(damaged);
    EXPECT_EQ(Running().sequenceExtensions[2].ratchet[0], 4);
}

TEST_F(HubTest, AutomaticLoadsKeepSongModeAndStoredSongModeIsNotCopied) {
    // The two modes differ on purpose: after the load the running record must have bank A's notes
    // and still its own song mode. If the stored mode came along, a load made by the running song
    // would switch that song off.
    hub_->MutableState().banks[0].sequences[1].playMode = kPlaySong;
    hub_->MutableState().banks[1].sequences[4].playMode = kPlayShuffle;
    BMessage automatic(msg::load);
    automatic.AddInt32(field::which303, 1);
    automatic.AddInt32(field::autoLoad, 1);
    automatic.AddInt32(field::step, 2);
    automatic.AddInt32(field::sequence, 4);
    Post(automatic);
    EXPECT_EQ(Running().sequences[1].playMode, kPlaySong);
    // The 16 bytes are the notes of the 16 steps, one byte each.
    EXPECT_EQ(std::memcmp(Running().sequences[1].notes, BankA().sequences[4].notes, 16), 0);
    ASSERT_EQ(received_[1].size(), 1u);
    EXPECT_TRUE(received_[1][0].HasData(field::sequenceData, B_RAW_TYPE));
    ASSERT_FALSE(windows_.panel.empty());
    std::string status;
    windows_.panel.back().FindString(field::status, &status);
    // The number shown is the step field as sent, 2, with nothing added.
    EXPECT_EQ(status, "Step 2");

    // The other half of the rule: a song mode in the stored pattern is not taken over, so the 303
    // keeps the random note mode it had before a manual load.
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
    // The number names the slot in bank A that receives the pattern. The source is the selected
    // 303, because the message names none.
    stor.AddInt32(field::sequence, 3);
    Post(stor);
    EXPECT_EQ(BankA().sequences[3].notes[7], 55);
    for (const auto& log : received_)
        EXPECT_TRUE(log.empty());
}

TEST_F(HubTest, CrossfaderDrivesAssigned303sOnly) {
    // One entry for each slot: -1 and 1 are the two sides of the fader, and 0 leaves a 303 out.
    // With the fader at -0.5 and a peak of 0.7, the side at -1 gets the full 0.7 and the side at 1
    // gets half of it, 0.35.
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
    // One message for each 303 that is driven, and none for 303 2.
    EXPECT_EQ(windows_.mix.size(), 2u);
    EXPECT_FLOAT_EQ(Running().sliders[0].amplitude, 0.7f); // records are not changed

    BMessage broken(msg::xfad);
    // Seven bytes do not cover the eight slots, so the assignment is refused as a whole and an
    // alert says so.
    broken.AddData(field::assign, B_RAW_TYPE, assign, 7);
    Post(broken);
    EXPECT_EQ(alerts_.Texts(), std::vector<std::string>{"chronic miss xfade assignment"});
}

TEST_F(HubTest, LoopStartTickRestartsOnlyTheFollowersOfThatLeader) {
    // A chain of two: 303 1 follows 303 2, and 303 0 follows 303 1. A tick from 303 2 must restart
    // 303 1 alone, since 303 0 waits for the loop start of its own leader.
    hub_->MutableState().configs[0].syncMaster[1] = 2;
    hub_->MutableState().configs[0].syncMaster[0] = 1;
    BMessage tick(msg::tick);
    tick.AddInt32(field::which303, 2);
    // Index 0 is the start of the loop. The tick at index 5 further down restarts nobody, so the
    // count stays at one.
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
    // With three running, the slots are 0, 1 and 2, which makes 3 the first number to be ignored.
    // Neither the selection nor the panel may react to it.
    sett.AddInt32(field::which303, 3);
    Post(sett);
    EXPECT_EQ(hub_->Selected(), 0);
    EXPECT_TRUE(windows_.panel.empty());
    sett.ReplaceInt32(field::which303, 2);
    Post(sett);
    EXPECT_EQ(hub_->Selected(), 2);
    EXPECT_EQ(midi_.selected, 2);
    // Selecting a 303 sends that 303 one message; the panel shows its number padded with a space.
    ASSERT_EQ(received_[2].size(), 1u);
    std::string id;
    windows_.panel.back().FindString(field::id, &id);
    EXPECT_EQ(id, "2 ");
}

TEST_F(HubTest, KnobsAreStoredForwardedAndSentOverMidi) {
    // Channel 3 belongs to 303 1 alone, so the single line in the MIDI log shows both that the
    // knob was sent and which slot's channel was used.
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
    // The code counts the LFOs from 1 and the array from 0, so lf2s ends up at index 1. The
    // message names no 303, so it applies to the selected one.
    EXPECT_EQ(Running().sliders[0].lfoRetrigger[1], 0);

    BMessage amplitude(msg::ampl); // from the main panel: the mix window follows
    amplitude.AddFloat(field::controlValue, 0.4f);
    Post(amplitude);
    ASSERT_EQ(windows_.mix.size(), 1u);
    EXPECT_EQ(windows_.mix[0].FindInt32(field::which303), 0);
}

TEST_F(HubTest, RandomNotesStayInTheKeysMajorScale) {
    // The first note sets the key. D is 38, two above a C, and all the new notes must belong to D
    // major.
    hub_->MutableState().banks[0].sequences[0].notes[0] = 38; // D
    BMessage note(msg::note);
    Post(note);
    const SequenceRecord& seq = Running().sequences[0];
    const int major[] = {0, 2, 4, 5, 7, 9, 11};
    for (int s = 0; s < 16; ++s) {
        // Takes off the 24 of the lowest C and the 2 of the key, leaving the distance from D
        // within the octave: 38 gives 0 and 42 gives 4. A note below 26 could give a negative
        // remainder, which the table of degrees does not contain either.
        int degree = (seq.notes[s] - 24 - 2) % 12;
        EXPECT_NE(std::find(std::begin(major), std::end(major), degree), std::end(major))
            << "step " << s << " note " << int(seq.notes[s]);
        EXPECT_GE(seq.notes[s], 26);
        // The highest note allowed is 85: the base 24, four octaves of 12, the top degree 11 and
        // the key's 2.
        EXPECT_LE(seq.notes[s], 24 + 48 + 11 + 2);
    }
    EXPECT_EQ((seq.notes[0] - 2) % 12, 0); // step 0 is the key itself
}

TEST_F(HubTest, SaveLoadAndTheCurrentFile) {
    BMessage current(msg::stog);
    // Asks for a save to the current file. Before the first named save there is none, so the hub
    // opens the save panel instead.
    current.AddInt32(field::current, 0);
    Post(current); // nothing saved yet: behaves as "Save as ..."
    EXPECT_EQ(windows_.shown.back(), "save panel");

    // A song step takes 8 bytes, so this one step makes the file 8 bytes longer than the 8684 of a
    // rack without songs.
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
    // The named save made "groove" the current file. The second save has to write the shorter rack
    // in full; old bytes left at the end would keep the size at 8692.
    EXPECT_EQ(std::filesystem::file_size(path), 8684u);

    // Both banks are changed after the save. The load asks for the running bank, so its 77 must go
    // back to the file's 120, while the 66 in bank A must stay.
    hub_->MutableState().banks[0].sequences[2].tempo = 77.0f;
    hub_->MutableState().banks[1].sequences[2].tempo = 66.0f;
    Clear();
    BMessage running(msg::lodg);
    // The field's 0 still selects the running bank; the part is not switched off by that value.
    running.AddInt32(field::running, 0);
    running.AddRef(field::refs, path.c_str());
    Post(running);
    EXPECT_FLOAT_EQ(Running().sequences[2].tempo, 120.0f);
    EXPECT_FLOAT_EQ(BankA().sequences[2].tempo, 66.0f); // bank A was skipped
    for (int i = 0; i < 3; ++i) {
        // Each running 303 gets all its records in one message, addressed by its own slot number.
        ASSERT_EQ(received_[i].size(), 1u) << i;
        EXPECT_EQ(received_[i][0].FindInt32(field::slider), i);
    }
    std::string title;
    windows_.panel.back().FindString(field::title, &title);
    // The title is the file's name without its folder.
    EXPECT_EQ(title, "groove");
    EXPECT_EQ(alerts_.Count(), 0u);
}

TEST_F(HubTest, LivingPatternsSurviveASaveAndALoadAndReachThe303s) {
    hub_->MutableState().banks[0].sequenceExtensions[1].probability[0] = 50;
    hub_->MutableState().banks[1].drumMapExtensions[7].probability[2][2] = 15;
    BMessage named(msg::stog);
    named.AddString(field::name, "living");
    named.AddRef(field::directory, hub_->SaveDirectory().c_str());
    Post(named);
    const std::string path = hub_->SaveDirectory() + "/living";
    // Two extensions differ from their defaults, the pattern of running slot 1 and the drum map of
    // bank A's slot 7. They add 100 bytes each, and 8 bytes are added once, so the file has 8684 +
    // 8 + 200 = 8892 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 8684u + 8 + 2 * 100);

    hub_->MutableState().banks[0].sequenceExtensions[1] = DefaultSequenceExtension();
    // Slot 2 had default chances when the file was written. The load has to set it back to them
    // and not leave the ratchet of 3 standing, which the IsDefault check below confirms.
    hub_->MutableState().banks[0].sequenceExtensions[2].ratchet[3] = 3; // not in the file
    hub_->MutableState().banks[1].drumMapExtensions[7] = DefaultDrumMapExtension();
    Clear();
    Post(Make(msg::lodg, Int(field::config, 0), Int(field::running, 0), Int(field::bank, 0),
              [&](BMessage& m) { m.AddRef(field::refs, path.c_str()); }));
    EXPECT_EQ(Running().sequenceExtensions[1].probability[0], 50);
    EXPECT_TRUE(IsDefault(Running().sequenceExtensions[2]));
    EXPECT_EQ(BankA().drumMapExtensions[7].probability[2][2], 15);
    ASSERT_FALSE(received_[1].empty());
    EXPECT_EQ(RecordIn<SequenceExtension>(received_[1][0], field::sequenceExtension).probability[0],
              50);
    EXPECT_EQ(alerts_.Count(), 0u);
    // Undo takes the whole load back, living patterns too.
    Post(BMessage(msg::undo));
    EXPECT_EQ(Running().sequenceExtensions[2].ratchet[3], 3);
    EXPECT_TRUE(IsDefault(Running().sequenceExtensions[1]));
}

TEST_F(HubTest, SaveRefusesNamesThatLeaveTheFolder) {
    // A path to the parent, a path into a subfolder and the parent's bare name. Each one costs an
    // alert and writes nothing.
    for (const char* name : {"../escape", "a/b", ".."}) {
        BMessage named(msg::stog);
        named.AddString(field::name, name);
        named.AddRef(field::directory, hub_->SaveDirectory().c_str());
        Post(named);
    }
    EXPECT_EQ(alerts_.Count(), 3u);
    EXPECT_TRUE(std::filesystem::is_empty(hub_->SaveDirectory()));
    // An empty save folder would not show a file written one level higher, so that place is looked
    // at as well.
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
    // Puts the note back to its initial value, so the 50 found after the load must have come from
    // the file.
    hub_->MutableState().banks[1].sequences[5].notes[0] = 36;
    BMessage everything(msg::lodg);
    // All three parts are requested, so the old format has to return the configuration and both
    // banks from one file.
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
    // Posted as a plain code, the way an outside request to quit arrives, and not through the
    // direct Quit call that TearDown uses.
    hub_->PostMessage(B_QUIT_REQUESTED);
    loop_.RunUntilIdle();
    // The first hub has quit and its pointer must not be used again. TearDown still calls Quit on
    // hub_, so a second hub takes its place; its empty setup does not know the test's windows,
    // which keeps the log below as the first one left it.
    hub_ = new MessHandler("MyMess", 120, MessHandler::Setup{});
    hub_->RunOn(loop_);
    EXPECT_EQ(received_[0].size(), 0u); // 303 0 is the master itself
    // Both slaves refuse to quit, yet the hub asks each of them once and does not wait for their
    // consent.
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
    // The cases stand at the edges of each kind. An incoming controller of 128 is past the last
    // one, 127. An outgoing entry accepts -1 for off but not -2. A command accepts -2, and -3
    // further down, but not -4. Entry numbers 19 and 12 lie behind the ends of their lists, and an
    // edit that names no kind is dropped.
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
        // Each case begins with the same configuration, so the change found is its own.
        hub_->MutableState().configs[0] = before;
        BMessage edit(msg::cfge);
        if (c.kind)
            edit.AddInt32(c.kind, c.which);
        edit.AddFloat(field::value, c.value);
        // Blanks the MIDI side's copy. After an accepted edit it must equal the hub's
        // configuration; after a refused one it stays blank and so differs, which shows that
        // refusals are not passed on.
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
    // Not sent with Post, because the loop must not run yet: the edit and the request wait
    // together, and the request is answered after the edit, so it sees the 40. The callback writes
    // into a local variable, which is still alive because the loop runs inside this test.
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
    // The first value, -3, is accepted; the second, 500, is refused. Both answers then hold -3, so
    // an editor that showed the refused value can correct itself.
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
    // The extra instance writes into a local vector, so it has to be gone before the vector is.
    editor->Quit();
    loop_.RunUntilIdle();
}

// 'mdrx' and 'mdtx': a 303's channels go into configuration 0 and the MIDI controller, and
// only a transmit channel also reaches that 303; "glob" sets the rack's channels instead.
TEST_F(HubTest, ChannelsAreStoredAndTransmitChannelsForwarded) {
    struct Case {
        const char* name;
        uint32_t what;
        bool global;
        int32_t which303;
        int32_t mode;
        int forwardedTo;        // the instance that receives the message, -1 none
        const char* controller; // the MIDI controller's channels afterwards, "" untouched
    };
    // The changes add up from case to case, because the configuration is not reset. The controller
    // text lists slot, transmit and receive: "1 0 5" means that slot 1 sends nowhere and receives
    // on 5. In the last global case the named 303 1 keeps its own channels, because the global
    // flag takes precedence.
    const Case cases[] = {
        {"303 1 receives on 5", msg::mdrx, false, 1, 5, -1, "1 0 5"},
        {"303 2 transmits on 7", msg::mdtx, false, 2, 7, 2, "2 7 0"},
        {"303 2 transmits off", msg::mdtx, false, 2, 0, 2, "2 0 0"},
        {"the rack receives on 3", msg::mdrx, true, 0, 3, -1, ""},
        {"the rack transmits on 9", msg::mdtx, true, 1, 9, -1, ""},
        {"303 8 does not exist", msg::mdtx, false, 8, 4, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        const ConfigRecord before = hub_->State().configs[0];
        const ConfigRecord stored = hub_->State().configs[1];
        BMessage m(c.what);
        if (c.global)
            m.AddInt32(field::glob, 1);
        m.AddInt32(field::which303, c.which303);
        m.AddInt32(field::mode, c.mode);
        Post(m);
        // The expected configuration is a full copy with one channel changed, so the byte
        // comparison also catches a write to any other slot.
        ConfigRecord expected = before;
        if (c.global)
            (c.what == msg::mdrx ? expected.globalReceive : expected.globalTransmit) =
                uint16_t(c.mode);
        else if (c.which303 < kSlotCount)
            (c.what == msg::mdrx ? expected.channels[c.which303].receive
                                 : expected.channels[c.which303].transmit) = uint16_t(c.mode);
        EXPECT_EQ(std::memcmp(&hub_->State().configs[0], &expected, sizeof expected), 0);
        EXPECT_EQ(std::memcmp(&hub_->State().configs[1], &stored, sizeof stored), 0)
            << "the stored configuration stays";
        for (int i = 0; i < 3; ++i) {
            if (i == c.forwardedTo) {
                ASSERT_EQ(Codes(i), std::vector<uint32_t>{c.what}) << i;
                EXPECT_EQ(received_[i][0].FindInt32(field::mode), c.mode);
            } else {
                EXPECT_TRUE(received_[i].empty()) << i;
            }
        }
        EXPECT_EQ(midi_.channels, *c.controller ? std::vector<std::string>{c.controller}
                                                : std::vector<std::string>{});
        // Slot 8 is refused, so the MIDI side is not expected to have received anything for that
        // case.
        if (c.which303 < kSlotCount) {
            EXPECT_EQ(std::memcmp(&midi_.config, &expected, sizeof expected), 0);
        }
    }
}

// A 303's report of its records dumps its knobs and tempo on the rack's transmit channel
// before its own; a knob or tempo change goes out on the 303's own channel before the rack's.
TEST_F(HubTest, ReportsPreferTheRacksTransmitChannelKnobsThe303s) {
    struct Case {
        uint16_t own, global;
        std::vector<std::string> report, knob, tempo;
    };
    // Channel 0 means that no channel is set, and the other one steps in. With own channel 3 and
    // the rack's 9, the report goes out on 9 but the knob and the tempo on 3. With one of them at
    // 0, all three use the one that is left, and with both at 0 nothing is sent.
    const Case cases[] = {
        {3, 9, {"9 sliders", "9 tempo"}, {"3 cutf 0.250000"}, {"3 temp 130.000000"}},
        {3, 0, {"3 sliders", "3 tempo"}, {"3 cutf 0.250000"}, {"3 temp 130.000000"}},
        {0, 9, {"9 sliders", "9 tempo"}, {"9 cutf 0.250000"}, {"9 temp 130.000000"}},
        {0, 0, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.own) + " " + std::to_string(c.global));
        ConfigRecord& config = hub_->MutableState().configs[0];
        config.channels[1].transmit = c.own;
        config.globalTransmit = c.global;

        Clear();
        // The report carries no records at all; it still makes the hub send out what it holds for
        // that 303.
        BMessage report(msg::disp);
        report.AddInt32(field::which303, 1);
        Post(report);
        EXPECT_EQ(midi_.sent, c.report);

        Clear();
        BMessage knob(msg::cutf);
        knob.AddInt32(field::which303, 1);
        knob.AddFloat(field::controlValue, 0.25f);
        Post(knob);
        EXPECT_EQ(midi_.sent, c.knob);

        Clear();
        BMessage tempo(msg::temp);
        tempo.AddInt32(field::which303, 1);
        tempo.AddInt32(field::bank, 0);
        tempo.AddFloat(field::controlValue, 130.0f);
        Post(tempo);
        EXPECT_EQ(midi_.sent, c.tempo);
    }
}

// 'tfol': the tempo a 303 follows is kept in its running record and shown in the editors
// of that record, but it is no edit: it goes neither back to the 303 nor out over MIDI,
// though the 303 has a transmit channel. Bad values are clamped or dropped.
TEST_F(HubTest, AFollowedTempoIsKeptAndShownButNotSentOn) {
    // With both channels set, silence in the MIDI log can only come from the rule and not from the
    // lack of a channel.
    hub_->MutableState().configs[0].channels[1].transmit = 3;
    hub_->MutableState().configs[0].globalTransmit = 4;
    windows_.rowBank = 0; // the bank window shows 303 1's running records
    windows_.rowSlot = 1;
    BMessage select(msg::sett);
    select.AddInt32(field::which303, 1);
    Post(select);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        int32_t which303;
        float tempo; // NaN with `missing`: no field
        bool missing;
        float stored; // 303 1's running tempo afterwards
        std::vector<std::string> rowEditor, mainEditor;
    };
    // The order of the cases matters, since the tempo is not reset between them. 450 is cut to 300
    // and 2 is raised to 10. The cases after that are dropped or concern another slot, so 303 1
    // stays at 10 and its editors hear nothing; zero and negative values are dropped and not
    // raised to 10.
    const Case cases[] = {
        {"the selected 303", 1, 133.5f, false, 133.5f, {"SetTempo 0 133.5"}, {"SetTempo 0 133.5"}},
        {"above the range", 1, 450.0f, false, 300.0f, {"SetTempo 0 300"}, {"SetTempo 0 300"}},
        {"below the range", 1, 2.0f, false, 10.0f, {"SetTempo 0 10"}, {"SetTempo 0 10"}},
        {"zero", 1, 0.0f, false, 10.0f, {}, {}},
        {"negative", 1, -120.0f, false, 10.0f, {}, {}},
        {"not a number", 1, nan, false, 10.0f, {}, {}},
        {"no tempo", 1, nan, true, 10.0f, {}, {}},
        {"a 303 that is not running", 5, 99.0f, false, 10.0f, {}, {}},
        {"another 303", 2, 99.0f, false, 10.0f, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        BMessage followed(msg::tfol);
        followed.AddInt32(field::which303, c.which303);
        if (!c.missing)
            followed.AddFloat(field::tempo, c.tempo);
        Post(followed);
        EXPECT_EQ(Running().sequences[1].tempo, c.stored);
        EXPECT_EQ(windows_.rowEditor.calls, c.rowEditor);
        EXPECT_EQ(windows_.mainEditor.calls, c.mainEditor);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(received_[i].empty()) << "303 " << i << " got a message";
        EXPECT_TRUE(midi_.sent.empty());
    }
    // The last case was accepted, but no editor shows 303 2: the row stands on slot 1 and the
    // panel on the selected 303 1.
    EXPECT_EQ(Running().sequences[2].tempo, 99.0f); // "another 303" kept its own
}

// 'setm': the Load Sync selector (no "which303": 303 0) and the panel's rows set a sync
// master in configuration 0, and every running 303 hears of it; a "load" other than 0 or a
// 303 past the slots changes nothing.
TEST_F(HubTest, SyncMastersAreStoredAndToldToEvery303) {
    struct Case {
        const char* name;
        int32_t load;
        int32_t which303; // -1: no field
        int32_t mode;
        int stored; // the slot whose master becomes "mode", -1 none
    };
    // The mode is the number of the 303 to follow, and -2 stands for the MIDI clock. The column
    // "stored" names the slot that must change: the message without a 303 changes slot 0, and the
    // two refused ones change none.
    const Case cases[] = {
        {"303 1 follows 303 2", 0, 1, 2, 1},   {"from the bank window", 0, -1, 2, 0},
        {"follows MIDI clock", 0, 2, -2, 2},   {"a load other than 0", 1, 1, 2, -1},
        {"a 303 past the slots", 0, 8, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        // Set back for each case, so that a master stored by an earlier one is not taken for the
        // result of this one.
        hub_->MutableState().configs[0] = RackState::Defaults().configs[0];
        BMessage m(msg::setm);
        m.AddInt32(field::load, c.load);
        if (c.which303 >= 0)
            m.AddInt32(field::which303, c.which303);
        m.AddInt32(field::mode, c.mode);
        Post(m);
        // All eight slots are compared with the defaults, so a master written to the wrong slot
        // fails as well.
        for (int slot = 0; slot < kSlotCount; ++slot)
            EXPECT_EQ(hub_->State().configs[0].syncMaster[slot],
                      slot == c.stored ? c.mode : RackState::Defaults().configs[0].syncMaster[slot])
                << slot;
        // Each running instance hears of an accepted change exactly once, including those whose
        // own master did not change.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Codes(i),
                      c.stored >= 0 ? std::vector<uint32_t>{msg::setm} : std::vector<uint32_t>{})
                << i;
        if (c.stored >= 0) {
            EXPECT_EQ(midi_.config.syncMaster[c.stored], c.mode);
        }
    }
}

// 'shfl' sets the selected 303's play mode; leaving a mode other than "norm" clears the step
// display of that 303's row.
TEST_F(HubTest, PlayModeOfTheSelected303AndItsClearedStatus) {
    BMessage select(msg::sett);
    select.AddInt32(field::which303, 1);
    Post(select);
    struct Case {
        int32_t mode;
        bool cleared; // the previous mode was not "norm"
    };
    // What counts is the mode being left. Normal to song clears nothing, song to shuffle clears,
    // shuffle to normal clears, and normal to normal does not. The order of the four is therefore
    // part of the test.
    for (const Case c : {Case{kPlaySong, false}, Case{kPlayShuffle, true}, Case{kPlayNorm, true},
                         Case{kPlayNorm, false}}) {
        SCOPED_TRACE(c.mode);
        Clear();
        BMessage m(msg::shfl);
        m.AddInt32(field::mode, c.mode);
        Post(m);
        EXPECT_EQ(Running().sequences[1].playMode, c.mode);
        EXPECT_EQ(Running().sequences[0].playMode, kPlayNorm);
        ASSERT_EQ(Codes(1), std::vector<uint32_t>{msg::shfl});
        EXPECT_EQ(received_[1][0].FindInt32(field::mode), c.mode);
        EXPECT_TRUE(received_[0].empty());
        std::vector<BMessage> statuses;
        for (const BMessage& p : windows_.panel)
            if (p.HasString(field::status))
                statuses.push_back(p);
        ASSERT_EQ(statuses.size(), c.cleared ? 1u : 0u);
        if (c.cleared) {
            // Four spaces overwrite a status such as "Step 2" that the left mode may have put into
            // the row.
            EXPECT_EQ(StatusIn(statuses[0]), "    ");
            EXPECT_EQ(statuses[0].FindInt32(field::which303), 1);
        }
    }
}

// 'seqr' replaces the selected 303's song with the steps of "song data" (whole steps only)
// and forwards it to that 303 as 'load'; "no song data" empties the song.
TEST_F(HubTest, SongReplacementGoesToTheSelected303) {
    BMessage select(msg::sett);
    select.AddInt32(field::which303, 2);
    Post(select);
    const SongStep steps[3] = {{-1, 0xFF, 0, 1, 0, -1, 0, -1},
                               {-1, 0xFC, 0, 2, 0, 3, 0, -1},
                               {-1, 0xFF, 0, 4, 0, -1, 0, 5}};
    // Three steps of 8 bytes and 5 bytes more make 29, of which three whole steps are taken and
    // the rest is left. 8 bytes give one step, and 5 bytes give none and so an empty song.
    char bytes[sizeof steps + 5] = {};
    std::memcpy(bytes, steps, sizeof steps);
    struct Case {
        const char* name;
        size_t bytes; // of "song data"; 0: "no song data" instead
        int32_t count;
    };
    for (const Case& c :
         {Case{"three steps and a partial one", sizeof bytes, 3}, Case{"one step", 8, 1},
          Case{"less than a step", 5, 0}, Case{"no song data", 0, 0}}) {
        SCOPED_TRACE(c.name);
        Clear();
        BMessage m(msg::seqr);
        if (c.bytes > 0)
            m.AddData(field::songData, B_RAW_TYPE, bytes, ssize_t(c.bytes));
        else
            m.AddInt32(field::noSongData, 0);
        Post(m);
        const RackSong& song = Running().songs[2];
        ASSERT_EQ(song.Count(), c.count);
        EXPECT_EQ(song.info.stepCount, c.count);
        if (c.count > 0) {
            EXPECT_EQ(std::memcmp(song.steps.data(), steps, size_t(c.count) * sizeof(SongStep)), 0);
        }
        EXPECT_EQ(Running().songs[0].Count(), 0);
        ASSERT_EQ(Codes(2), std::vector<uint32_t>{msg::load});
        // The forwarded load repeats the form of the request. The 5 bytes empty the song too, but
        // that message does not carry the mark for no song data.
        EXPECT_EQ(received_[2][0].HasInt32(field::noSongData), c.bytes == 0);
        EXPECT_TRUE(received_[0].empty());
    }
}

// 'bits' draws a new beat for the 303 named (velocities 0 or 80, notes kept), shows it in the
// panel, loads it into the 303 and into a bank row showing that running slot.
TEST_F(HubTest, RandomBeatsReachThe303ThePanelAndTheRow) {
    windows_.rowBank = 0;
    windows_.rowSlot = 2;
    // A copy, not a reference, because the record it comes from changes in the next lines.
    const SequenceRecord before = Running().sequences[2];
    BMessage bits(msg::bits);
    bits.AddInt32(field::which303, 2);
    Post(bits);
    const SequenceRecord& seq = Running().sequences[2];
    int rests = 0;
    for (int s = 0; s < 16; ++s) {
        // A step is either silent or plays at 80; no other loudness is drawn.
        EXPECT_TRUE(seq.velocities[s] == 0 || seq.velocities[s] == 80) << s;
        rests += seq.velocities[s] == 0;
    }
    // At least one rest and at least one hit. The fixed seed keeps this from depending on chance.
    EXPECT_GT(rests, 0);
    EXPECT_LT(rests, 16);
    EXPECT_EQ(std::memcmp(seq.notes, before.notes, sizeof seq.notes), 0);
    ASSERT_EQ(Codes(2), std::vector<uint32_t>{msg::load});
    EXPECT_EQ(received_[2][0].FindInt32(field::sequence), 2);
    const SequenceRecord loaded = RecordIn<SequenceRecord>(received_[2][0], field::sequenceData);
    EXPECT_EQ(std::memcmp(&loaded, &seq, sizeof seq), 0);
    ASSERT_FALSE(windows_.panel.empty());
    const BMessage& shown = windows_.panel.back();
    EXPECT_EQ(shown.what, msg::disp);
    EXPECT_EQ(shown.FindInt32(field::which303), 2);
    EXPECT_EQ(RecordIn<SequenceRecord>(shown, field::sequenceData).velocities[5],
              seq.velocities[5]);
    // The row receives the pattern as a whole, in one call, since many steps may have changed at
    // once.
    EXPECT_EQ(windows_.rowEditor.calls, std::vector<std::string>{"SetSequence"});
    EXPECT_TRUE(received_[0].empty());
}

// The drum line edits change the record of the bank and slot named, reach the 303 only for
// the running bank, and show in the other editor that shows the record.
TEST_F(HubTest, DrumLineEditsStoreForwardAndMirror) {
    struct Case {
        const char* name;
        uint32_t what;
        int32_t bank, which303, pattern;
        bool fromMain;
        int rowBank, rowSlot; // the bank window row that exists
        int forwardedTo;
        const char* mainCall; // "" none
        const char* rowCall;
    };
    // The two editors are paired: an edit marked as coming from the main panel may show in the
    // row, and one from a row may show in the main editor if the record is the selected running
    // one. The pan case puts the row on bank A, so no row follows there. The text 241 is the
    // bitmap 0xF1 in decimal.
    const Case cases[] = {
        {"instrument from the panel", msg::sedi, 0, 0, 2, true, 0, 0, 0, "",
         "SetDrumInstrument 2 7"},
        {"mutes in bank A from a row", msg::sedm, 1, 0, 0, false, 1, 0, -1, "", ""},
        {"mutes of the selected 303 from a row", msg::sedm, 0, 0, 0, false, 0, 0, 0,
         "SetDrumFlags 241", ""},
        {"level of 303 1 from a row", msg::kplv, 0, 1, 3, false, 0, 1, 1, "", ""},
        {"pan of the selected 303 from a row", msg::kpan, 0, 0, 1, false, 1, 0, 0,
         "SetDrumPan 1 0.5", ""},
        {"tune from the panel's knob", msg::kptn, 0, 0, 3, true, 0, 0, 0, "", "SetDrumTune 3 0.5"},
        {"a pattern past the four", msg::kplv, 0, 0, 4, false, 0, 0, -1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole state at once, so each case compares with the defaults.
        hub_->MutableState() = RackState::Defaults();
        Clear();
        windows_.rowBank = c.rowBank;
        windows_.rowSlot = c.rowSlot;
        BMessage m(c.what);
        m.AddInt32(field::which303, c.which303);
        m.AddInt32(field::bank, c.bank);
        m.AddInt32(field::pattern, c.pattern);
        // All the messages carry a drum, a bitmap and a value; the message's code decides which of
        // them applies.
        m.AddInt32(field::drum, 7);
        m.AddInt32(field::bitmap, 0xF1); // line 0 mutes, line 1 plays, lines 2 and 3 keep
        m.AddFloat(field::controlValue, 0.5f);
        if (c.fromMain)
            m.AddPointer(field::source, &windows_.mainEditorTag);
        Post(m);

        // Built from the defaults with one field changed. For the pattern past the four no field
        // is touched, so the record must equal the defaults.
        DrumMapRecord expected = RackState::Defaults().banks[c.bank].drumMaps[c.which303];
        if (c.what == msg::sedm) {
            expected.patterns[0].mute = 1;
            expected.patterns[1].mute = 0;
        } else if (c.pattern < kDrumPatternCount) {
            DrumPattern& line = expected.patterns[c.pattern];
            if (c.what == msg::sedi)
                line.instrument = 7;
            else
                (c.what == msg::kplv   ? line.level
                 : c.what == msg::kpan ? line.pan
                                       : line.tune) = 0.5f;
        }
        const DrumMapRecord& stored = hub_->State().banks[c.bank].drumMaps[c.which303];
        // Compares the complete record, so a change to another line or another field fails too.
        EXPECT_EQ(std::memcmp(&stored, &expected, sizeof expected), 0);
        for (int i = 0; i < 3; ++i) {
            if (i == c.forwardedTo) {
                EXPECT_EQ(Codes(i), std::vector<uint32_t>{c.what}) << i;
            } else {
                EXPECT_TRUE(received_[i].empty()) << i;
            }
        }
        EXPECT_EQ(windows_.mainEditor.calls,
                  *c.mainCall ? std::vector<std::string>{c.mainCall} : std::vector<std::string>{});
        EXPECT_EQ(windows_.rowEditor.calls,
                  *c.rowCall ? std::vector<std::string>{c.rowCall} : std::vector<std::string>{});
    }
}

// A 'load' of drum mutes, of a song or of the MIDI configuration.
TEST_F(HubTest, LoadsOfMutesSongsAndTheConfiguration) {
    // Mutes: applied to the running record, passed to the 303 and, for the selected one, to
    // the panel.
    for (int32_t slot : {0, 1}) {
        SCOPED_TRACE(slot);
        Clear();
        BMessage mutes(msg::load);
        mutes.AddInt32(field::which303, slot);
        mutes.AddInt32(field::drummute, 0x1F1); // only the low byte counts
        Post(mutes);
        EXPECT_EQ(Running().drumMaps[slot].patterns[0].mute, 1);
        EXPECT_EQ(Running().drumMaps[slot].patterns[1].mute, 0);
        ASSERT_EQ(Codes(slot), std::vector<uint32_t>{msg::load});
        EXPECT_EQ(received_[slot][0].FindInt32(field::drummute), 0xF1);
        // The mutes travel alone. Sending the drum map with them would make a small change carry
        // the whole record.
        EXPECT_FALSE(received_[slot][0].HasData(field::drummapData, B_RAW_TYPE));
        ASSERT_FALSE(windows_.panel.empty());
        // Slot 0 is the selected 303, so the panel's drum display follows it; for slot 1 the last
        // panel message has no mutes in it.
        EXPECT_EQ(windows_.panel.back().HasInt32(field::drummute), slot == 0);
    }

    // Songs: bank A slot 3's two steps become 303 0's song; an empty one shows as "no song
    // data" in the panel.
    const std::vector<SongStep> song = {{-1, 0xFF, 0, 1, 0, -1, 0, -1},
                                        {2, 0xF0, 0, 6, 0, 2, 0, 3}};
    hub_->MutableState().banks[1].songs[3].SetSteps(song);
    Clear();
    BMessage songLoad(msg::load);
    songLoad.AddInt32(field::song, 3);
    Post(songLoad);
    ASSERT_EQ(Running().songs[0].Count(), 2);
    // Two steps of 8 bytes make the 16 compared here, and the same 16 are expected as the size of
    // the song data sent.
    EXPECT_EQ(std::memcmp(Running().songs[0].steps.data(), song.data(), 16), 0);
    ASSERT_EQ(Codes(0), std::vector<uint32_t>{msg::load});
    const void* data = nullptr;
    ssize_t size = 0;
    ASSERT_EQ(received_[0][0].FindData(field::songData, B_RAW_TYPE, &data, &size), B_OK);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(RecordIn<SongInfo>(received_[0][0], field::songInfo).stepCount, 2);
    EXPECT_TRUE(windows_.panel.back().HasData(field::songData, B_RAW_TYPE));
    Clear();
    BMessage emptySong(msg::load);
    // Bank A's slot 4 has no steps. Loading it must empty the two-step song that 303 0 has just
    // received, and the panel has to be told so, or it would go on showing the old steps.
    emptySong.AddInt32(field::song, 4);
    Post(emptySong);
    EXPECT_EQ(Running().songs[0].Count(), 0);
    EXPECT_TRUE(windows_.panel.back().HasInt32(field::noSongData));

    // The configuration: bank A's becomes the live one and is broadcast; the other way round
    // only stores it.
    hub_->MutableState().configs[1].syncMaster[2] = 1;
    hub_->MutableState().configs[1].globalTransmit = 11;
    Clear();
    BMessage config(msg::load);
    config.AddInt32(field::config, 0);
    Post(config);
    EXPECT_EQ(
        std::memcmp(&hub_->State().configs[0], &hub_->State().configs[1], sizeof(ConfigRecord)), 0);
    EXPECT_EQ(midi_.config.globalTransmit, 11);
    // A broadcast brings more than one kind of message, so the sync message is looked up by its
    // code and not by its place.
    const auto setm = std::find_if(received_[2].begin(), received_[2].end(),
                                   [](const BMessage& m) { return m.what == msg::setm; });
    ASSERT_NE(setm, received_[2].end());
    EXPECT_EQ(setm->FindInt32(field::master), 1);
    EXPECT_TRUE(windows_.panel.back().HasData(field::configData, B_RAW_TYPE));

    hub_->MutableState().configs[0].globalReceive = 4;
    Clear();
    BMessage store(msg::load);
    store.AddInt32(field::config, 0);
    // Source and destination turn the copy round, from the live configuration into bank A. The
    // live one does not change, so no 303 has to be told and no open editor has to be refreshed.
    store.AddInt32(field::source, 0);
    store.AddInt32(field::dest, 1);
    Post(store);
    EXPECT_EQ(hub_->State().configs[1].globalReceive, 4);
    for (const auto& log : received_)
        for (const BMessage& m : log)
            EXPECT_NE(m.what, msg::setm) << "nothing is broadcast";
    EXPECT_TRUE(windows_.shown.empty());
}

// Loading a rack file clears the step display of every 303 that was in a mode other than
// "norm" before the load, and of no other.
TEST_F(HubTest, LoadingAFileClearsTheStatusOfThe303sThatWereInAMode) {
    // The file is written while all the modes are still normal; the modes below are set afterwards
    // and exist in the records alone.
    BMessage named(msg::stog);
    named.AddString(field::name, "modes");
    named.AddRef(field::directory, hub_->SaveDirectory().c_str());
    Post(named);
    hub_->MutableState().banks[0].sequences[1].playMode = kPlaySong;
    hub_->MutableState().banks[0].sequences[2].playMode = kPlayNorm;
    // This slot lies past the three running ones. Its mode is set but it has no status to clear.
    hub_->MutableState().banks[0].sequences[5].playMode = kPlayRandomNote; // not running
    Clear();
    BMessage load(msg::lodg);
    load.AddInt32(field::running, 0);
    load.AddRef(field::refs, (hub_->SaveDirectory() + "/modes").c_str());
    Post(load);
    std::vector<int32_t> cleared;
    for (const BMessage& m : windows_.panel)
        if (StatusIn(m) == "    ")
            cleared.push_back(m.FindInt32(field::which303));
    // One entry for 303 1. 303 2 was in the normal mode and slot 5 is not running.
    EXPECT_EQ(cleared, std::vector<int32_t>{1});
    EXPECT_EQ(Running().sequences[1].playMode, kPlayNorm) << "the file's mode";
}

// --- Undo and redo ---

// Everything an undo must bring back exactly: the rack file's bytes and the mutes.
std::string Records(const MessHandler& hub) {
    std::string bytes = hub.RackFileBytes();
    // Each mute adds one byte after the file's own, so an undo that forgets a mute is seen
    // although the file's bytes are equal.
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        bytes += char(hub.Muted(slot));
    return bytes;
}

class HubUndoTest : public HubTest {
protected:
    // The first message of `what` that instance i received must match the hub's records of
    // its slot: the records a 'load' carries, a mute, a sync master.
    void ExpectTold(int i, uint32_t what) {
        // The first message with the code is taken, since other kinds may come before it.
        auto found = std::find_if(received_[i].begin(), received_[i].end(),
                                  [what](const BMessage& m) { return m.what == what; });
        ASSERT_NE(found, received_[i].end()) << "instance " << i << " got no " << FourCCText(what);
        const BMessage& m = *found;
        // A load carries just the records it concerns, so each kind is checked when its slot
        // number is present. The comparison is made with the hub's records at the moment of the
        // call, which lets the same check serve after an undo and after a redo.
        if (what == msg::load) {
            auto same = [&m](const auto& held, const char* name) {
                // decay_t removes the reference and the const from the type, so that RecordIn can
                // fill a plain copy of the same record.
                const auto sent = RecordIn<std::decay_t<decltype(held)>>(m, name);
                return std::memcmp(&held, &sent, sizeof sent) == 0;
            };
            if (m.HasInt32(field::sequence)) {
                const int32_t slot = m.FindInt32(field::sequence);
                EXPECT_TRUE(same(Running().sequences[slot], field::sequenceData));
                EXPECT_TRUE(same(Running().sequenceExtensions[slot], field::sequenceExtension));
            }
            if (m.HasInt32(field::slider)) {
                EXPECT_TRUE(same(Running().sliders[m.FindInt32(field::slider)], field::sliderData));
            }
            if (m.HasInt32(field::drummap)) {
                const int32_t slot = m.FindInt32(field::drummap);
                EXPECT_TRUE(same(Running().drumMaps[slot], field::drummapData));
                EXPECT_TRUE(same(Running().drumMapExtensions[slot], field::drummapExtension));
            }
            if (m.HasInt32(field::song)) {
                EXPECT_EQ(RecordIn<SongInfo>(m, field::songInfo).stepCount,
                          Running().songs[m.FindInt32(field::song)].Count());
            }
        } else if (what == msg::mute) {
            EXPECT_EQ(m.FindInt32(field::mute), hub_->Muted(m.FindInt32(field::which303)));
        } else if (what == msg::setm) {
            EXPECT_EQ(m.FindInt32(field::master),
                      hub_->State().configs[0].syncMaster[m.FindInt32(field::which303)]);
        }
    }
    // Saves the rack as a named file and returns its path. The save also makes that file the
    // current one and the present state the clean one.
    std::string SavedRack(const char* name) {
        BMessage save(msg::stog);
        save.AddString(field::name, name);
        save.AddRef(field::directory, hub_->SaveDirectory().c_str());
        Post(save);
        return hub_->SaveDirectory() + "/" + name;
    }
};

TEST_F(HubUndoTest, EveryKindOfEditIsUndoneAndRedoneThroughTheLoadPaths) {
    const SongStep steps[2] = {{-1, 0xFF, 0, 1, 0, 2, 0, 3}, {-1, 0xFF, 0, 4, 0, 5, 0, 6}};
    // Copied before the cases run, with note 9 set to 70 to make the recording differ from the
    // pattern it replaces.
    SequenceRecord recorded = Running().sequences[0];
    recorded.notes[9] = 70;
    // Labels count steps from 1 while the fields count from 0, so note 4 is labelled "Step 5" and
    // probability 3 "Probability 4". An edit in bank A has told at -1, because no instance plays
    // that bank.
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::function<BMessage()> edit;
        std::string label;
        int told;      // the instance told on undo and redo; -1: none
        uint32_t what; // what it is told
    } cases[] = {
        {"a note", nullptr,
         [] { return Make(msg::edsq, Int(field::note, 4), Int(field::change, 50)); }, "Step 5", 0,
         msg::load},
        {"a generated pattern", nullptr,
         [] {
             GeneratorSettings settings;
             settings.seed = 42;
             BMessage m = Make(msg::gnpt, Int(field::which303, 1));
             AddRecord(m, field::generatorSettings, settings);
             return m;
         },
         "Generate Pattern", 1, msg::load},
        {"a step's probability", nullptr,
         [] { return Make(msg::edpr, Int(field::probability, 3), Int(field::change, 45)); },
         "Probability 4", 0, msg::load},
        {"a ratchet in bank A", nullptr,
         [] {
             return Make(msg::edpr, Int(field::bank, 1), Int(field::which303, 2),
                         Int(field::ratchet, 0), Int(field::change, 3));
         },
         "Ratchet 1", -1, 0},
        {"a drum hit's probability", nullptr,
         [] {
             return Make(msg::edpr, Int(field::which303, 1), Int(field::drumProbability, 7),
                         Int(field::pattern, 2), Int(field::change, 0));
         },
         "Drum Probability 8", 1, msg::load},
        {"a velocity in bank A", nullptr,
         [] {
             return Make(msg::edsq, Int(field::bank, 1), Int(field::which303, 0),
                         Int(field::vel, 2), Int(field::change, 0));
         },
         "Step 3", -1, 0},
        {"a drum roll", nullptr,
         [] {
             return Make(msg::serl, Int(field::which303, 1), Int(field::drumBeat, 7),
                         Int(field::pattern, 1), Int(field::change, 90), Int(field::rollValue, 3));
         },
         "Roll 8", 1, msg::load},
        {"a drum instrument", nullptr,
         [] {
             return Make(msg::sedi, Int(field::which303, 2), Int(field::pattern, 0),
                         Int(field::drum, 5));
         },
         "Drum Instrument", 2, msg::load},
        {"drum mutes", nullptr, [] { return Make(msg::sedm, Int(field::bitmap, 0x02)); },
         "Drum Mutes", 0, msg::load},
        {"a drum level", nullptr,
         [] { return Make(msg::kplv, Int(field::pattern, 3), Float(field::controlValue, 0.2f)); },
         "Drum Level", 0, msg::load},
        {"the loop range", nullptr,
         [] {
             return Make(msg::cycs, Int(field::start, 2), Int(field::end, 9),
                         Float(field::begin, 1.5f));
         },
         "Loop Range", 0, msg::load},
        {"the tempo", nullptr, [] { return Make(msg::temp, Float(field::controlValue, 140.0f)); },
         "Tempo", 0, msg::load},
        {"a transpose", nullptr, [] { return Make(msg::tran, Int(field::trans, 5)); }, "Transpose",
         0, msg::load},
        {"random notes", nullptr, [] { return Make(msg::note, Int(field::which303, 1)); },
         "Random Notes", 1, msg::load},
        {"the play mode", nullptr, [] { return Make(msg::shfl, Int(field::mode, 2)); }, "Mode", 0,
         msg::load},
        {"the oscillator", nullptr, [] { return Make(msg::setw, Int(field::mode, 3)); }, "Osc", 0,
         msg::load},
        {"the song", nullptr,
         [&steps] {
             BMessage song(msg::seqr);
             song.AddData(field::songData, B_RAW_TYPE, steps, sizeof steps);
             return song;
         },
         "Song", 0, msg::load},
        {"a mute", nullptr,
         [] { return Make(msg::mute, Int(field::which303, 1), Int(field::mute, 1)); }, "Mute", 1,
         msg::mute},
        {"a receive channel", nullptr,
         [] { return Make(msg::mdrx, Int(field::which303, 2), Int(field::mode, 4)); }, "Rx Channel",
         2, msg::setm},
        {"a sync master", nullptr,
         [] {
             return Make(msg::setm, Int(field::which303, 1), Int(field::mode, 0),
                         Int(field::load, 0));
         },
         "Sync", 1, msg::setm},
        {"a config editor edit", nullptr,
         [] {
             return Make(msg::cfge, Int(field::ctl, int32_t(msg::cutf)),
                         Float(field::value, 30.0f));
         },
         "MIDI Config", 0, msg::setm},
        {"a knob", nullptr,
         [] { return Make(msg::cutf, Int(field::which303, 1), Float(field::controlValue, 0.9f)); },
         "Cutoff", 1, msg::load},
        {"a knob turned from MIDI", nullptr,
         [] {
             return Make(msg::rxcc, Int(field::which303, 2), Int(field::param, int32_t(msg::reso)),
                         Float(field::controlValue, 0.1f));
         },
         "Resonance", 2, msg::load},
        {"an LFO retrigger",
         [this] { hub_->MutableState().banks[0].sliders[0].lfoRetrigger[2] = 0; },
         [] { return Make(msg::lf3s, Float(field::controlValue, 1)); }, "LFO 3 Retrigger", 0,
         msg::load},
        {"a bank load",
         [this] {
             hub_->MutableState().banks[1].sequences[4].notes[0] = 99;
             hub_->MutableState().banks[1].sequenceExtensions[4].ratchet[6] = 2;
         },
         [] {
             return Make(msg::load, Int(field::which303, 1), Int(field::sequence, 4),
                         Int(field::slider, 4));
         },
         "Bank Load", 1, msg::load},
        {"a bank store", [this] { hub_->MutableState().banks[0].sequences[0].notes[1] = 98; },
         [] { return Make(msg::stor, Int(field::sequence, 6)); }, "Bank Store", -1, 0},
        {"an exchange", [this] { hub_->MutableState().banks[1].sliders[2].cutoff = 0.01f; },
         [] { return Make(msg::exch); }, "Exchange", 2, msg::load},
        {"a recording", nullptr,
         [&recorded] {
             BMessage take(msg::disp);
             take.AddInt32(field::which303, 0);
             take.AddInt32(field::recd, 1);
             AddRecord(take, field::sequenceData, recorded);
             return take;
         },
         "Record", 0, msg::load},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs before the first snapshot, so its direct changes to the records are part of what
        // the undo must return to.
        if (c.prepare)
            c.prepare();
        const std::string before = Records(*hub_);
        Post(c.edit());
        const std::string after = Records(*hub_);
        // Guards the rest of the case: if the edit changed nothing, undo and redo would compare
        // equal without having shown anything.
        ASSERT_NE(after, before);
        EXPECT_EQ(windows_.undoLabel, c.label);
        // A fresh edit leaves nothing to redo.
        EXPECT_EQ(windows_.redoLabel, "");

        Clear();
        Post(BMessage(msg::undo));
        // Not only the field that was edited is compared but the whole rack, so an undo that
        // restores too much fails too.
        EXPECT_EQ(Records(*hub_), before);
        EXPECT_EQ(windows_.redoLabel, c.label);
        if (c.told >= 0)
            ExpectTold(c.told, c.what);

        Clear();
        Post(BMessage(msg::redo));
        // The case ends with its edit in force again. That is why the history holds one step for
        // each case at the end, and why the cases build on each other's changes.
        EXPECT_EQ(Records(*hub_), after);
        EXPECT_EQ(windows_.undoLabel, c.label);
        if (c.told >= 0)
            ExpectTold(c.told, c.what);
        // Advances the clock by a second, so that two cases touching the same control, such as two
        // edits of a step, do not merge.
        now_ += 1000000; // each case its own step
    }
    EXPECT_EQ(hub_->History().UndoCount(), std::size(cases));
    EXPECT_EQ(alerts_.Count(), 0u);
}

// What an undo tells the windows: the panel shows the selected 303's records, the bank row
// that shows one its pattern, the mix window the level, MIDI out the knobs.
TEST_F(HubUndoTest, AnUndoReachesThePanelTheRowsTheMixWindowAndMidiOut) {
    hub_->MutableState().configs[0].channels[0].transmit = 5;
    windows_.rowBank = 0;
    windows_.rowSlot = 0;
    // The clock does not move between these two edits. They are still two steps, because they
    // concern different controls.
    Post(Make(msg::ampl, Float(field::controlValue, 0.2f)));
    Post(Make(msg::edsq, Int(field::note, 0), Int(field::change, 40)));
    Clear();
    Post(BMessage(msg::undo)); // the note
    ASSERT_FALSE(windows_.panel.empty());
    const BMessage& shown = windows_.panel.back();
    EXPECT_EQ(RecordIn<SequenceRecord>(shown, field::sequenceData).notes[0],
              Running().sequences[0].notes[0]);
    // Although one note went back, the row is given its pattern and its drum map anew.
    EXPECT_EQ(windows_.rowEditor.calls, (std::vector<std::string>{"SetSequence", "SetDrumMap"}));
    // The kind of record restored decides what goes out: the pattern sends its tempo here, and the
    // knobs further down send the sliders. Both use channel 5 of 303 0.
    EXPECT_EQ(midi_.sent, std::vector<std::string>{"5 tempo"});

    Clear();
    Post(BMessage(msg::undo)); // the level
    ASSERT_EQ(windows_.mix.size(), 1u);
    EXPECT_FLOAT_EQ(windows_.mix[0].FindFloat(field::controlValue), Running().sliders[0].amplitude);
    EXPECT_EQ(midi_.sent, std::vector<std::string>{"5 sliders"});
    EXPECT_EQ(windows_.undoLabel, "");
    EXPECT_EQ(windows_.redoLabel, "Level");

    Clear();
    // With the history empty the message must pass without any effect, so neither the panel nor
    // the 303 is told again.
    Post(BMessage(msg::undo)); // nothing left: nothing happens
    EXPECT_TRUE(windows_.panel.empty());
    EXPECT_TRUE(received_[0].empty());
}

// The generator writes into the selected 303's running pattern (or a bank row's), and the
// pattern travels as any pattern edit does: to the 303, which plays it at once, the panel
// and the bank row that show it.
TEST_F(HubUndoTest, AGeneratedPatternReachesThe303ThePanelAndTheRow) {
    GeneratorSettings settings;
    settings.seed = 9;
    settings.density = 1.0f;
    // The same settings, run outside the hub, give the pattern to expect; the seed makes the two
    // runs equal.
    const GeneratedPattern expected = GeneratePattern(settings);
    // The settings are captured by reference, so the changes made to them further down apply to
    // the later messages.
    auto generate = [&settings](std::initializer_list<std::pair<const char*, int32_t>> fields) {
        BMessage m(msg::gnpt);
        for (const auto& [name, value] : fields)
            m.AddInt32(name, value);
        AddRecord(m, field::generatorSettings, settings);
        return m;
    };
    // A copy for the final comparison after both undos; the name below is a reference that follows
    // the running record.
    const SequenceRecord old = Running().sequences[0];
    windows_.rowBank = 0;
    windows_.rowSlot = 0;
    Post(generate({})); // the selected 303, 0
    const SequenceRecord& now = Running().sequences[0];
    EXPECT_EQ(std::memcmp(now.notes, expected.notes, sizeof now.notes), 0);
    EXPECT_EQ(std::memcmp(now.velocities, expected.velocities, sizeof now.velocities), 0);
    // The generator replaces notes, velocities and drums, but the tempo belongs to the player and
    // stays.
    EXPECT_EQ(now.tempo, old.tempo);
    EXPECT_EQ(Running().drumMaps[0].patterns[2].velocity[4], expected.drums[2][4]);
    ExpectTold(0, msg::load);
    ASSERT_FALSE(windows_.panel.empty());
    EXPECT_EQ(RecordIn<SequenceRecord>(windows_.panel.back(), field::sequenceData).notes[3],
              expected.notes[3]);
    EXPECT_EQ(windows_.rowEditor.calls, (std::vector<std::string>{"SetSequence", "SetDrumMap"}));

    // Into bank A from a bank row, drums left alone: no 303 hears of it.
    Clear();
    windows_.rowBank = 1;
    // With the drums switched off, the drum map of the slot must keep its bytes, although the same
    // message replaces its notes.
    settings.drums = 0;
    settings.seed = 10;
    const DrumMapRecord drums = BankA().drumMaps[2];
    Post(generate({{field::bank, 1}, {field::which303, 2}}));
    EXPECT_EQ(BankA().sequences[2].notes[5], GeneratePattern(settings).notes[5]);
    EXPECT_EQ(std::memcmp(&BankA().drumMaps[2], &drums, sizeof drums), 0);
    for (const auto& log : received_)
        EXPECT_TRUE(log.empty());
    EXPECT_EQ(hub_->History().UndoCount(), 2u);

    // Without settings, or for a slot that is no slot, nothing happens.
    const std::string before = Records(*hub_);
    // One message without settings, one for slot 8 and one for bank 2. All are refused, so the
    // count stays at two and the two undos below meet the two accepted patterns.
    Post(Make(msg::gnpt));
    Post(generate({{field::which303, 8}}));
    Post(generate({{field::bank, 2}}));
    EXPECT_EQ(Records(*hub_), before);
    EXPECT_EQ(hub_->History().UndoCount(), 2u);

    Post(BMessage(msg::undo));
    Post(BMessage(msg::undo));
    EXPECT_EQ(std::memcmp(&Running().sequences[0], &old, sizeof old), 0);
}

TEST_F(HubTest, TheGeneratorOpensForTheSelected303OrARow) {
    // With neither a bank nor a slot the window is asked for -1 and -1, which stand for the
    // selected 303.
    BMessage plain(msg::glob);
    plain.AddInt32(field::generator, 0);
    Post(plain);
    BMessage row(plain);
    row.AddInt32(field::bank, 1);
    row.AddInt32(field::which303, 3);
    Post(row);
    // A pattern that is not there (a bank or a slot out of range, one without the other)
    // leaves the window on the selected 303.
    for (const auto& [bank, slot] : {std::pair{2, 3}, {1, 8}, {-5, 0}, {0, -2}}) {
        BMessage bad(plain);
        bad.AddInt32(field::bank, bank);
        bad.AddInt32(field::which303, slot);
        Post(bad);
    }
    // A slot without a bank does not name a pattern, so even the valid slot 2 falls back to the
    // selected 303.
    BMessage slotOnly(plain);
    slotOnly.AddInt32(field::which303, 2);
    Post(slotOnly);
    // Seven requests give seven entries, in order; the row's request for bank 1 and slot 3 is the
    // one that names a pattern.
    EXPECT_EQ(windows_.shown,
              (std::vector<std::string>{"generator -1 -1", "generator 1 3", "generator -1 -1",
                                        "generator -1 -1", "generator -1 -1", "generator -1 -1",
                                        "generator -1 -1"}));
}

TEST_F(HubUndoTest, TheSequencersOwnChangesAreNoEdits) {
    hub_->MutableState().banks[1].sequences[3].notes[0] = 99;
    SequenceRecord reported = Running().sequences[1];
    reported.notes[2] = 66;
    BMessage report(msg::disp); // a 303 answering 'sett'
    report.AddInt32(field::which303, 1);
    AddRecord(report, field::sequenceData, reported);
    // What these share is that no user edited a record: notes, beats and a load marked as
    // automatic, a 303's report without the recording mark, and messages about playing, selecting
    // and bending.
    const BMessage messages[] = {
        Make(msg::note, Int(field::which303, 1), Int(field::autoLoad, 1)),
        Make(msg::bits, Int(field::which303, 1), Int(field::autoLoad, 1)),
        Make(msg::load, Int(field::which303, 1), Int(field::autoLoad, 1), Int(field::step, 1),
             Int(field::sequence, 3)),
        report,
        Make(msg::tick, Int(field::which303, 0), Int(field::seqind, 0)),
        Make(msg::sett, Int(field::which303, 1)),
        Make(msg::bend, Float(field::controlValue, 0.5f)),
        Make(msg::flon),
    };
    const std::string before = Records(*hub_);
    for (const BMessage& message : messages)
        Post(message);
    // Proves that the test is not empty. The records did move, and still there is no undo step and
    // the rack does not count as unsaved.
    EXPECT_NE(Records(*hub_), before); // the records did change
    EXPECT_EQ(hub_->History().UndoCount(), 0u);
    EXPECT_FALSE(hub_->Dirty());
}

TEST_F(HubUndoTest, ADragOrABurstOfOneControlIsOneStep) {
    const float original = Running().sliders[0].cutoff;
    // Each value comes 300 ms after the one before, and the MIDI value follows the last of them by
    // the same distance, so all five join into one step. The pause of 600 ms that follows is long
    // enough to begin a second step, and the other knob begins a third although just 100 ms have
    // passed.
    for (float value : {0.1f, 0.2f, 0.3f, 0.4f}) {
        Post(Make(msg::cutf, Float(field::controlValue, value)));
        now_ += 300000; // 300 ms apart: one drag
    }
    // The same knob turned from MIDI goes on with it.
    Post(Make(msg::rxcc, Int(field::which303, 0), Int(field::param, int32_t(msg::cutf)),
              Float(field::controlValue, 0.45f)));
    now_ += 600000; // a pause
    Post(Make(msg::cutf, Float(field::controlValue, 0.5f)));
    now_ += 100000;
    Post(Make(msg::reso, Float(field::controlValue, 0.9f))); // another knob
    EXPECT_EQ(hub_->History().UndoCount(), 3u);

    // Two undos take back the resonance and the 0.5, which leaves the last value of the drag,
    // 0.45. The third takes back the whole drag at once, to the value before its first movement.
    Post(BMessage(msg::undo));
    Post(BMessage(msg::undo));
    EXPECT_FLOAT_EQ(Running().sliders[0].cutoff, 0.45f);
    Post(BMessage(msg::undo));
    EXPECT_FLOAT_EQ(Running().sliders[0].cutoff, original);
    EXPECT_FALSE(hub_->Dirty());
}

TEST_F(HubUndoTest, ABurstOfChancesForOneStepIsOneStepAsStepEditsAre) {
    // The three values lie 200 ms apart and concern the same step, so they become one undo step.
    // The ratchet of that step and the probability of the next one are other controls and get
    // their own, which makes three.
    for (int32_t percent : {90, 70, 40}) {
        Post(Make(msg::edpr, Int(field::probability, 5), Int(field::change, percent)));
        now_ += 200000;
    }
    Post(Make(msg::edpr, Int(field::ratchet, 5), Int(field::change, 2))); // another control
    now_ += 200000;
    Post(Make(msg::edpr, Int(field::probability, 6), Int(field::change, 10))); // another step
    EXPECT_EQ(hub_->History().UndoCount(), 3u);
    // After the two newest steps are undone, step 5 has the last of its three probabilities, 40,
    // and its ratchet is 1 again.
    Post(BMessage(msg::undo));
    Post(BMessage(msg::undo));
    EXPECT_EQ(Running().sequenceExtensions[0].probability[5], 40);
    EXPECT_EQ(Running().sequenceExtensions[0].ratchet[5], 1);
    Post(BMessage(msg::undo));
    EXPECT_TRUE(IsDefault(Running().sequenceExtensions[0]));
}

TEST_F(HubUndoTest, TwoHundredStepsAndMoreGoBackToTheStart) {
    const std::string start = Records(*hub_);
    constexpr int kEdits = 250;
    for (int i = 0; i < kEdits; ++i) {
        // Each of the 250 edits changes something, as the count below needs. A slot and step pair
        // returns after 48 edits, and the value is then another one: edit 0 writes 40 and edit 48
        // writes 88 to the same note. The values begin at 40, above the initial note of 36.
        Post(Make(msg::edsq, Int(field::which303, i % 3), Int(field::note, i % 16),
                  Int(field::change, 40 + i % 50)));
        now_ += 1000000;
    }
    ASSERT_EQ(hub_->History().UndoCount(), size_t(kEdits));
    // Records are small: each step holds the two copies of a 56-byte pattern.
    EXPECT_LT(hub_->History().Bytes(), size_t(kEdits) * 1024);
    for (int i = 0; i < kEdits; ++i)
        Post(BMessage(msg::undo));
    // Comparing with the snapshot from the start shows that no early step was dropped to make
    // room.
    EXPECT_EQ(Records(*hub_), start);
    EXPECT_FALSE(hub_->Dirty());
    // The last step undone was the first edit, which set note 0 and is therefore labelled "Step
    // 1".
    EXPECT_EQ(windows_.redoLabel, "Step 1");
}

TEST_F(HubUndoTest, ALoadIsOneStepAndALoadedRackIsClean) {
    // One mark in each part of the file: the running bank, bank A and the configuration. Together
    // they show whether the load, its undo and its redo cover all three.
    hub_->MutableState().banks[0].sequences[1].tempo = 150.0f;
    hub_->MutableState().banks[1].sliders[4].cutoff = 0.33f;
    hub_->MutableState().configs[0].syncMaster[2] = 1;
    const std::string file = SavedRack("loaded");
    // Returns to the defaults without a message, so the history does not learn of it; the cutoff
    // that follows is the one unsaved edit.
    hub_->MutableState() = RackState::Defaults();
    Post(Make(msg::cutf, Float(field::controlValue, 0.77f)));
    EXPECT_TRUE(hub_->Dirty());
    const std::string before = Records(*hub_);

    BMessage everything =
        Make(msg::lodg, Int(field::config, 0), Int(field::running, 0), Int(field::bank, 0));
    everything.AddRef(field::refs, file.c_str());
    Post(everything);
    EXPECT_FLOAT_EQ(Running().sequences[1].tempo, 150.0f);
    EXPECT_EQ(windows_.undoLabel, "Load Everything");
    // The records now equal a file, so nothing is unsaved, although the load itself is a step that
    // can be undone.
    EXPECT_FALSE(hub_->Dirty());

    Clear();
    Post(BMessage(msg::undo));
    EXPECT_EQ(Records(*hub_), before);
    // The undo leads back to the unsaved cutoff edit, so the rack counts as changed again.
    EXPECT_TRUE(hub_->Dirty());
    ExpectTold(0, msg::load); // the cutoff
    ExpectTold(1, msg::load); // the tempo
    ExpectTold(2, msg::setm); // configuration 0 went back too; slot 2's records stayed
    // Slot 2's records were the same before and after the load, so this 303 hears of the
    // configuration alone: its sync master and then its transmit channel.
    EXPECT_EQ(Codes(2), (std::vector<uint32_t>{msg::setm, msg::mdtx}));
    EXPECT_NE(std::find(windows_.shown.begin(), windows_.shown.end(), "config replaced"),
              windows_.shown.end());
    EXPECT_EQ(windows_.undoLabel, "Cutoff");

    Post(BMessage(msg::redo));
    EXPECT_FALSE(hub_->Dirty());
    EXPECT_FLOAT_EQ(BankA().sliders[4].cutoff, 0.33f);

    // A restored autosave is unsaved work, whose current file is the one it came from.
    BMessage restore(everything);
    // The origin makes the same load behave differently: the rack counts as unsaved although it
    // was just read, and later saves to the current file are aimed at the origin and not at the
    // file that was read.
    restore.AddString(field::origin, "/somewhere/groove.b62rack");
    Post(restore);
    EXPECT_TRUE(hub_->Dirty());
    EXPECT_EQ(hub_->CurrentFilePath(), "/somewhere/groove.b62rack");
}

TEST_F(HubUndoTest, DirtyFollowsEditsSavesUndoAndRedo) {
    std::vector<bool> told;
    hub_->SetDirtyObserver([&told](bool dirty) { told.push_back(dirty); });
    loop_.RunUntilIdle();
    Post(Make(msg::temp, Float(field::controlValue, 99.0f)));
    SavedRack("clean");
    Post(Make(msg::temp, Float(field::controlValue, 98.0f))); // merges into no saved step
    EXPECT_EQ(hub_->History().UndoCount(), 2u);
    Post(BMessage(msg::undo));
    Post(BMessage(msg::undo));
    Post(BMessage(msg::redo));
    // In order: the first tempo makes the rack dirty and the save clean; the second tempo makes it
    // dirty and its undo returns to the saved state, so clean. Undoing past the save makes it
    // dirty again, and the redo arrives back at the saved state. The observer hears of changes
    // only, not of each message.
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false, true, false}));

    // The snapshot is the file a save writes; a session save replaces "Save to current file".
    std::string rack;
    uint64_t position = 0;
    // The request is answered when the loop runs, and the values needed later are copied out of
    // the snapshot. The position names the state the snapshot was taken from.
    hub_->RequestSnapshot([&](const HubSession::Snapshot& snapshot) {
        rack = snapshot.rackFile;
        position = snapshot.position;
        EXPECT_FALSE(snapshot.dirty);
        EXPECT_EQ(snapshot.count, 3);
    });
    loop_.RunUntilIdle();
    std::ifstream in(hub_->SaveDirectory() + "/clean", std::ios::binary);
    EXPECT_EQ(rack, std::string(std::istreambuf_iterator<char>(in), {}));
    int sessionSaves = 0;
    hub_->SetSessionSave([&sessionSaves] { ++sessionSaves; });
    Post(Make(msg::temp, Float(field::controlValue, 97.0f)));
    Post(Make(msg::stog, Int(field::current, 0)));
    // With a session save set, saving to the current file calls it. The rack stays dirty, because
    // the hub learns of a finished save through MarkSaved.
    EXPECT_EQ(sessionSaves, 1);
    EXPECT_TRUE(hub_->Dirty());
    // The position is from before the last tempo change. Marking it as saved must not hide that
    // this change has not been written yet.
    hub_->MarkSaved(position); // an older state: still dirty
    loop_.RunUntilIdle();
    EXPECT_TRUE(hub_->Dirty());
    hub_->MarkSaved(hub_->History().Position());
    loop_.RunUntilIdle();
    EXPECT_FALSE(hub_->Dirty());
}

// MIDI learn: arming only reaches the MIDI controller; a learned controller and a forgotten one
// are edits of configuration 0 that the MIDI controller and the config editor get, and that
// undo and redo take back and make again.
TEST_F(HubTest, LearnedAndForgottenControllersAreUndoableConfigEdits) {
    const ConfigRecord before = hub_->State().configs[0];
    const auto param = [](uint32_t what, uint32_t code) {
        BMessage message(what);
        message.AddInt32(field::param, int32_t(code));
        return message;
    };
    Clear();
    // Arming hands the code to the MIDI side, 0 included, and leaves the configuration and the
    // history alone.
    Post(param(msg::lrna, msg::cutf));
    Post(param(msg::lrna, 0));
    EXPECT_EQ(midi_.armed, (std::vector<uint32_t>{msg::cutf, 0}));
    EXPECT_EQ(std::memcmp(&hub_->State().configs[0], &before, sizeof before), 0);
    EXPECT_EQ(windows_.undoLabel, "");

    // Cutoff learns controller 1, which resonance had both ways.
    BMessage learned = param(msg::lrnd, msg::cutf);
    learned.AddInt32(field::controller, 1);
    Post(learned);
    // A reference to the live configuration, so the checks after each undo and redo see the state
    // of that moment. The copies named before, sent and now are fixed points to compare with.
    const ConfigRecord& config = hub_->State().configs[0];
    EXPECT_EQ(config.controllerMap[1], int32_t(msg::cutf));
    // Controller 16 must have no knob left. The number 1 now belongs to cutoff in both directions,
    // so resonance loses its outgoing entry as well and two knobs do not send on one controller.
    EXPECT_EQ(config.controllerMap[16], -1);
    EXPECT_EQ(config.outgoing[3], 1);
    EXPECT_EQ(config.outgoing[1], kNoController) << "resonance no longer sends on 1";
    EXPECT_EQ(std::memcmp(&midi_.config, &config, sizeof config), 0);
    EXPECT_EQ(windows_.undoLabel, "Learn MIDI controller");
    EXPECT_NE(std::find(windows_.shown.begin(), windows_.shown.end(), "config replaced"),
              windows_.shown.end());
    ASSERT_FALSE(windows_.panel.empty());
    EXPECT_EQ(windows_.panel.back().what, msg::lrnd);

    Post(param(msg::lrnf, msg::cutf));
    // Counts over the whole map, so forgetting has to clear each controller that led to the
    // cutoff, not just the one learned last.
    EXPECT_EQ(std::count(std::begin(config.controllerMap), std::end(config.controllerMap),
                         int32_t(msg::cutf)),
              0);
    EXPECT_EQ(config.outgoing[3], kNoController);
    EXPECT_EQ(windows_.undoLabel, "Forget MIDI controller");

    // The first undo takes back the forgetting and the second the learning, each with the MIDI
    // side kept in step.
    Post(BMessage(msg::undo));
    EXPECT_EQ(config.controllerMap[1], int32_t(msg::cutf));
    EXPECT_EQ(windows_.undoLabel, "Learn MIDI controller");
    Post(BMessage(msg::undo));
    EXPECT_EQ(std::memcmp(&config, &before, sizeof before), 0) << "the defaults are back";
    EXPECT_EQ(std::memcmp(&midi_.config, &before, sizeof before), 0);
    Post(BMessage(msg::redo));
    EXPECT_EQ(config.controllerMap[1], int32_t(msg::cutf));

    // A knob that is never sent is only received on what it learns.
    const ConfigRecord sent = config;
    BMessage attack = param(msg::lrnd, msg::attf);
    attack.AddInt32(field::controller, 7);
    Post(attack);
    EXPECT_EQ(config.controllerMap[7], int32_t(msg::attf));
    EXPECT_EQ(std::memcmp(config.outgoing, sent.outgoing, sizeof sent.outgoing), 0);

    // Nothing to learn: a code that is no knob, a controller out of range. No edit is filed.
    const ConfigRecord now = config;
    BMessage noKnob = param(msg::lrnd, msg::flon);
    noKnob.AddInt32(field::controller, 5);
    BMessage outOfRange = param(msg::lrnd, msg::reso);
    outOfRange.AddInt32(field::controller, 128);
    // The first code is no knob, and controller 128 lies one past the last. The third asks to
    // forget a code for which nothing changes. The label stays that of the last accepted edit,
    // which shows that no step was filed.
    for (const BMessage& message : {noKnob, outOfRange, param(msg::lrnf, msg::lf1s)}) {
        Post(message);
        EXPECT_EQ(std::memcmp(&config, &now, sizeof now), 0) << FourCCText(message.what);
        EXPECT_EQ(windows_.undoLabel, "Learn MIDI controller");
    }
}

// A step edit outside the pattern changes nothing, so it is no step of the edit history
// either (its label would have counted past the largest step number).
TEST_F(HubTest, StepEditsOutsideThePatternLeaveNoUndoStep) {
    const std::string before = Records(*hub_);
    for (const char* kind : {field::note, field::vel, field::drumBeat})
        for (int32_t step : {-1, int32_t(kStepCount), std::numeric_limits<int32_t>::max()}) {
            BMessage edit(msg::edsq);
            edit.AddInt32(field::which303, 0);
            edit.AddInt32(field::bank, 0);
            edit.AddInt32(kind, step);
            edit.AddInt32(field::change, 60);
            Post(edit);
        }
    EXPECT_EQ(Records(*hub_), before);
    EXPECT_EQ(hub_->History().UndoCount(), 0u);
    EXPECT_EQ(windows_.undoLabel, "");
}

} // namespace
