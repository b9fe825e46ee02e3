/*
 * Runs the configuration editor against a real hub and MIDI controller, and checks both what its
 * rows show and what the hub's configuration 0 holds. A test types into a row, lets the edit reach
 * the hub and the answer come back, then compares the two sides. Injected MIDI bytes follow the
 * edited mapping and end as messages in a recording looper, so a row counts as working only if
 * playing it has the right effect. The loops advance only when a helper runs them, so results are
 * read after Settle().
 */
#include "ui/config/CfgEditWin.h"
#include "WidgetTestSupport.h"
#include "hub/MessHandler.h"
#include "kit/app/MainLoop.h"
#include "kit/midi/MemoryMidiService.h"
#include "midi/MidiControl.h"
#include "rack/MessageCodes.h"
#include "rack/RackDefaults.h"
#include "ui/widgets/NumCtrl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// 303 0: the master's own application, as a looper that keeps what it receives.
class Instance : public BLooper {
public:
    // Keeps a copy, so the fields can still be read after the handler has returned.
    void MessageReceived(BMessage* message) override { received.push_back(*message); }
    std::vector<BMessage> received;
};

// Parameter row numbers. The same number indexes ConfigRecord::outgoing, so cutoff's output is
// outgoing[3].
constexpr int32_t kPan = 0;
constexpr int32_t kCutoff = 3;
constexpr int32_t kTempo = 5;

// Compares as std::string, since == on two C strings would compare addresses. An unknown name
// fails the test but still gives row 0, so the caller goes on with a valid index. Command names
// start with a space, as in " start".
int32_t RowNamed(const char* name) {
    for (int32_t row = 0; row < CfgEditWin::kRowCount; ++row)
        if (std::string(CfgEditWin::RowName(row)) == name)
            return row;
    ADD_FAILURE() << "no row " << name;
    return 0;
}

// The editor on configuration 0 of a real hub, whose MIDI controller is a real MidiControl on
// the in-memory MIDI service. The controller's own thread stays off, so events injected at
// "midi1" are handled on the test's thread.
class CfgEditTest : public ::testing::Test {
protected:
    // The application looper comes first because both setups take a messenger to it. The
    // controller comes before the hub, which takes its pointer, and SetHub() then closes the
    // circle.
    void SetUp() override {
        instance_ = new Instance;
        instance_->RunOn(loop_);
        MidiControl::Setup midiSetup;
        midiSetup.service = &service_;
        midiSetup.masterApp = BMessenger(instance_);
        midi_ = std::make_unique<MidiControl>(midiSetup);
        MessHandler::Setup setup;
        setup.midi = midi_.get();
        setup.masterApp = BMessenger(instance_);
        hub_ = new MessHandler("MyMess", 120, setup);
        hub_->RunOn(loop_);
        midi_->SetHub(BMessenger(hub_));
        midi_->InputPort()->Start();
        // MIDI on channel 1 reaches the selected 303.
        BMessage global(msg::mdrx);
        global.AddInt32(field::glob, 1);
        global.AddInt32(field::mode, 1);
        hub_->PostMessage(&global);

        // As the owner opens it: with the copy the hub hands out.
        ConfigRecord copy{};
        // The callback fills the local copy. Running the loop to idle before the editor is built
        // makes sure it starts from the hub's configuration and not from the zeroed record; the
        // same run delivers the message posted above.
        hub_->RequestConfig([&copy](const ConfigRecord& config) { copy = config; });
        loop_.RunUntilIdle();
        editor_ = new CfgEditWin(copy, hub_, [this] { closed_ = true; });
        Pump();
    }
    // closed_ and a null hub_ mark what a test has already ended itself, so neither is quit twice.
    void TearDown() override {
        if (!closed_)
            editor_->Quit();
        Pump();
        midi_.reset();
        if (hub_)
            hub_->Quit();
        instance_->Quit();
        loop_.RunUntilIdle();
    }
    // The hub and the application run on loop_, the window on what Pump() drives. An edit crosses
    // from one to the other and its answer crosses back, so the two alternate, and the last Pump()
    // lets the window handle what the hub sent last.
    void Settle() {
        for (int i = 0; i < 3; ++i) {
            Pump();
            loop_.RunUntilIdle();
        }
        Pump();
    }
    // Types into the field and presses Enter, as a user would.
    void Enter(NumCtrl* field, const char* text) {
        BView* view = field->TextView();
        view->MakeFocus(true);
        // Selects the old text so that typing replaces it; otherwise a 7 typed into a field
        // showing 16 would join the old digits.
        Key(view, Qt::Key_A, Qt::ControlModifier);
        Type(view, text);
        Key(view, Qt::Key_Return);
        Settle();
    }
    // Takes raw MIDI bytes, such as 0xB0, 7, 127 for controller 7 at full value on channel 1.
    // Clearing first means Received() tells only what these bytes caused.
    void Play(std::initializer_list<uint8_t> bytes) {
        instance_->received.clear();
        service_.Inject("midi1", bytes);
        Settle();
    }
    const ConfigRecord& Live() const { return hub_->State().configs[0]; }
    // Lists in ascending order the controllers that carry a code; an empty list means the
    // parameter has no input.
    std::vector<int32_t> ControllersOf(uint32_t code) const {
        std::vector<int32_t> controllers;
        for (int32_t c = 0; c < kControllerCount; ++c)
            if (Live().controllerMap[c] == int32_t(code))
                controllers.push_back(c);
        return controllers;
    }
    // Each message adds its code and a space, so comparing with "cutf " also proves that nothing
    // else arrived, and "" that nothing did.
    std::string Received() const {
        std::string text;
        for (const BMessage& m : instance_->received)
            text += FourCCText(m.what) + " ";
        return text;
    }

    ManualMainLoop loop_;
    MemoryMidiService service_;
    // The running loopers and the window are ended with Quit(), so they are plain pointers, unlike
    // the controller.
    Instance* instance_ = nullptr;
    std::unique_ptr<MidiControl> midi_;
    MessHandler* hub_ = nullptr;
    CfgEditWin* editor_ = nullptr;
    bool closed_ = false;
};

TEST_F(CfgEditTest, TheDefaultConfigurationAsShown) {
    EXPECT_STREQ(editor_->Title(), "kestrel Config Editor");
    EXPECT_EQ(editor_->Bounds(), BRect(0, 0, 160, 620));
    EXPECT_FALSE(editor_->IsHidden());
    const ConfigRecord defaults = DefaultConfigRecord();
    for (int32_t row = 0; row < CfgEditWin::kParameterRows; ++row) {
        SCOPED_TRACE(CfgEditWin::RowName(row));
        int32_t controller = -1;
        // Counting down leaves the lowest match: a code on 16 and 40 would give 16.
        for (int32_t c = kControllerCount - 1; c >= 0; --c)
            if (defaults.controllerMap[c] == int32_t(CfgEditWin::RowCode(row)))
                controller = c;
        EXPECT_EQ(editor_->ReceiveField(row)->Text(), std::to_string(controller));
        EXPECT_EQ(editor_->TransmitField(row)->Text(), std::to_string(defaults.outgoing[row]));
        EXPECT_EQ(editor_->ReceiveField(row)->Label(),
                  std::string(CfgEditWin::RowName(row)) + " Rx");
        // Rows are stacked 20 high, so row 3 spans 60 to 80, and the two fields meet at 105 and
        // fill the window's width of 160.
        EXPECT_EQ(editor_->ReceiveField(row)->Frame(), BRect(0, 20 * row, 105, 20 * row + 20));
        EXPECT_EQ(editor_->TransmitField(row)->Frame(), BRect(105, 20 * row, 160, 20 * row + 20));
    }
    EXPECT_STREQ(editor_->ReceiveField(kCutoff)->Text(), "16");
    EXPECT_STREQ(editor_->TransmitField(kCutoff)->Text(), "16");
    EXPECT_STREQ(editor_->ReceiveField(kTempo)->Text(), "18");
    // Command rows are input only, so they have no transmit field at all.
    for (int32_t row = CfgEditWin::kParameterRows; row < CfgEditWin::kRowCount; ++row) {
        EXPECT_STREQ(editor_->ReceiveField(row)->Text(), "Off") << CfgEditWin::RowName(row);
        EXPECT_EQ(editor_->TransmitField(row), nullptr);
    }
}

TEST_F(CfgEditTest, MovingCutoffInputToController7) {
    Enter(editor_->ReceiveField(kCutoff), "7");
    EXPECT_EQ(Live().controllerMap[16], -1);
    EXPECT_EQ(Live().controllerMap[7], int32_t(msg::cutf));
    EXPECT_EQ(Live().outgoing[3], 16) << "output stays on 16";
    EXPECT_STREQ(editor_->ReceiveField(kCutoff)->Text(), "7");
    EXPECT_STREQ(editor_->TransmitField(kCutoff)->Text(), "16");
    // Compares the whole record, so a change to an entry this test doesn't name would show as
    // well.
    EXPECT_EQ(std::memcmp(&editor_->Config(), &Live(), sizeof(ConfigRecord)), 0);

    // At once for MIDI input: controller 7 turns the cutoff, 16 does nothing.
    Play({0xB0, 7, 127});
    ASSERT_EQ(Received(), "cutf ");
    EXPECT_FLOAT_EQ(instance_->received[0].FindFloat(field::controlValue), 1.0f);
    Play({0xB0, 16, 127});
    EXPECT_EQ(Received(), "");
}

// The map is indexed by controller and holds one code each, so giving 16 to pan overwrites cutoff
// there. Pan's former entry 10 is cleared, and cutoff is left without input.
TEST_F(CfgEditTest, PanTakesController16FromCutoff) {
    Enter(editor_->ReceiveField(kPan), "16");
    EXPECT_EQ(Live().controllerMap[16], int32_t(msg::span));
    EXPECT_EQ(Live().controllerMap[10], -1);
    EXPECT_TRUE(ControllersOf(msg::cutf).empty());
    // The rows follow the hub at once.
    EXPECT_STREQ(editor_->ReceiveField(kPan)->Text(), "16");
    EXPECT_STREQ(editor_->ReceiveField(kCutoff)->Text(), "Off");
    Play({0xB0, 16, 0});
    ASSERT_EQ(Received(), "span ");
    // Pan runs from -1, so controller value 0 means -1.0 and not 0.0.
    EXPECT_FLOAT_EQ(instance_->received[0].FindFloat(field::controlValue), -1.0f);
}

TEST_F(CfgEditTest, OffInAReceiveFieldRemovesTheInputMapping) {
    // Stepped down from 1 with the arrow key: reported at once.
    Enter(editor_->ReceiveField(kTempo), "0");
    // Controller 0 is a real mapping, which is why Off lies one step below it.
    EXPECT_EQ(ControllersOf(msg::temp), std::vector<int32_t>{0});
    BView* field = editor_->ReceiveField(kTempo)->TextView();
    field->MakeFocus(true);
    Key(field, Qt::Key_Down);
    Settle();
    EXPECT_STREQ(editor_->ReceiveField(kTempo)->Text(), "Off");
    EXPECT_TRUE(ControllersOf(msg::temp).empty());
    // A code on two controllers (as a loaded file can hold) loses both.
    hub_->MutableState().configs[0].controllerMap[40] = int32_t(msg::cutf);
    // The row still shows 16 because entry 40 was written behind the editor's back. Removal
    // therefore has to go by the code through the whole map, not by the number shown.
    Enter(editor_->ReceiveField(kCutoff), "Off");
    EXPECT_TRUE(ControllersOf(msg::cutf).empty());
    EXPECT_STREQ(editor_->ReceiveField(kCutoff)->Text(), "Off");
    Play({0xB0, 16, 64});
    EXPECT_EQ(Received(), "");
}

TEST_F(CfgEditTest, TransmitOffStores0xFFAndStartOnNoteOnStoresMinus2) {
    Enter(editor_->TransmitField(kPan), "Off");
    // Outputs mark Off with 0xFF, while the input map uses -1.
    EXPECT_EQ(Live().outgoing[0], 0xFF);
    EXPECT_STREQ(editor_->TransmitField(kPan)->Text(), "Off");
    EXPECT_EQ(ControllersOf(msg::span), std::vector<int32_t>{10}) << "input keeps working";

    const int32_t start = RowNamed(" start");
    Enter(editor_->ReceiveField(start), "NOn");
    EXPECT_EQ(Live().commands[1], -2);
    EXPECT_STREQ(editor_->ReceiveField(start)->Text(), "NOn");
    Play({0x90, 36, 100});
    EXPECT_EQ(Received(), "flon ") << "a note-on starts the 303 instead of playing";
    Play({0x80, 36, 0});
    EXPECT_EQ(Received(), "rxof ");
}

TEST_F(CfgEditTest, EveryCommandRowsProgramDoesWhatItsNameSays) {
    RackState& state = hub_->MutableState();
    // These values mark the running pattern and sliders, so that a later store can be recognised
    // in bank 1. The copy is needed because the random commands change the record in place.
    state.banks[0].sequences[0].tempo = 77.0f; // told apart from every bank A pattern
    state.banks[0].sliders[0].cutoff = 0.25f;
    const SequenceRecord runningBefore = state.banks[0].sequences[0];

    struct Case {
        const char* row;
        const char* base; // typed into the row
        uint8_t program;  // played
        std::string received;
        std::function<void()> check;
    };
    // Rows keep their numbers for the cases that follow, so the bases are spread out. Commands
    // with a slot count from their base: with base 40, program 43 stores into sequence 43 - 40 =
    // 3. The stores come before the loads of their kind, which overwrite the running data and its
    // marks.
    const Case cases[] = {
        {" select", "10", 10, "sett ", {}},
        {" start", "20", 20, "flon ", {}},
        {" stop", "21", 21, "flof ", {}},
        {" rec", "22", 22, "frec ",
         [&] { EXPECT_FALSE(instance_->received.at(0).HasInt32(field::step)); }},
        {" mute", "23", 23, "mute ", {}},
        {" steprec", "24", 24, "frec ",
         [&] { EXPECT_EQ(instance_->received.at(0).FindInt32(field::step), 0); }},
        {" rndnote", "25", 25, "load ",
         [&] {
             const SequenceRecord& now = state.banks[0].sequences[0];
             EXPECT_NE(std::memcmp(now.notes, runningBefore.notes, 16), 0);
             EXPECT_EQ(std::memcmp(now.velocities, runningBefore.velocities, 16), 0);
         }},
        {" rndbeat", "26", 26, "load ",
         [&] {
             const SequenceRecord& now = state.banks[0].sequences[0];
             EXPECT_NE(std::memcmp(now.velocities, runningBefore.velocities, 16), 0);
         }},
        {" storeseq", "40", 43, "",
         [&] { EXPECT_FLOAT_EQ(state.banks[1].sequences[3].tempo, 77.0f); }},
        {" loadseq", "30", 32, "load ",
         [&] {
             EXPECT_EQ(std::memcmp(&state.banks[0].sequences[0], &state.banks[1].sequences[2],
                                   sizeof(SequenceRecord)),
                       0);
         }},
        {" storeslid", "60", 65, "",
         [&] { EXPECT_FLOAT_EQ(state.banks[1].sliders[5].cutoff, 0.25f); }},
        {" loadslid", "50", 54, "load ",
         [&] {
             EXPECT_EQ(std::memcmp(&state.banks[0].sliders[0], &state.banks[1].sliders[4],
                                   sizeof(SliderRecord)),
                       0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const int32_t row = RowNamed(c.row);
        Enter(editor_->ReceiveField(row), c.base);
        EXPECT_EQ(Live().commands[CfgEditWin::RowCommandEntry(row)], std::atoi(c.base));
        Play({0xC0, c.program});
        EXPECT_EQ(Received(), c.received);
        // Cases without a check hold an empty function, and calling one would throw.
        if (c.check)
            c.check();
    }
    // Every row edits its own entry.
    std::vector<int32_t> entries;
    for (int32_t row = CfgEditWin::kParameterRows; row < CfgEditWin::kRowCount; ++row)
        entries.push_back(CfgEditWin::RowCommandEntry(row));
    // Row order need not follow entry order. After sorting, entry i must equal i, so a shared
    // entry shows up: 0, 1, 1, 3 fails at index 2.
    std::sort(entries.begin(), entries.end());
    for (int32_t i = 0; i < kCommandCount; ++i)
        EXPECT_EQ(entries[size_t(i)], i);
}

TEST_F(CfgEditTest, ClosingTellsTheOwnerAndRefreshShowsChangesMadeElsewhere) {
    hub_->MutableState().configs[0].controllerMap[5] = int32_t(msg::reso);
    hub_->MutableState().configs[0].controllerMap[1] = 0;
    hub_->MutableState().configs[0].commands[7] = 99;
    // The writes above went straight into the hub's state, so the rows are out of date until the
    // refresh has been answered.
    editor_->Refresh();
    Settle();
    EXPECT_STREQ(editor_->ReceiveField(1)->Text(), "5");
    EXPECT_STREQ(editor_->ReceiveField(RowNamed(" mute"))->Text(), "99");

    // Taken before closing, because editor_ must not be used once the window is gone; the
    // messenger can still be asked.
    const BMessenger window(editor_);
    editor_->PostMessage(B_QUIT_REQUESTED);
    Pump();
    EXPECT_TRUE(closed_);
    EXPECT_FALSE(window.IsValid());
}

TEST_F(CfgEditTest, AnEditorLeftOpenWhenTheHubQuitsSendsNowhere) {
    hub_->Quit();
    loop_.RunUntilIdle();
    hub_ = nullptr;
    Enter(editor_->ReceiveField(kCutoff), "7");
    editor_->Refresh();
    Settle();
    // The field keeps its typed text, but the editor's record changes only with the hub's answer,
    // so controller 16 still holds cutoff. Live() can't be used here, as it reads through hub_.
    EXPECT_STREQ(editor_->ReceiveField(kCutoff)->Text(), "7");
    EXPECT_EQ(editor_->Config().controllerMap[16], int32_t(msg::cutf)) << "nothing came back";
}

} // namespace
