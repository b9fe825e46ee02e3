/*
 * Drives the main control panel inside a real window and checks what it shows and what it sends.
 * Tests act from both ends: messages posted to the panel play the hub's part in updating it, while
 * clicks, menu choices and keys play the user's and end up as messages at a recording looper. That
 * looper runs on its own thread, so its messages are fetched behind a marker that travels the same
 * queue, while the window's own work is run by Pump(). A scripted tracker answers the pop-up
 * menus, and the selected 303 is a number the test sets.
 */
#include "ui/panel/CControlsView.h"
#include "WidgetTestSupport.h"
#include "kit/interface/Button.h"
#include "kit/interface/PopUpMenu.h"
#include "kit/interface/StringView.h"
#include "rack/MessageCodes.h"
#include "rack/PatternExtension.h"
#include "rack/RackDefaults.h"
#include "rack/RackRecords.h"
#include "rack/RecordFields.h"
#include "testsupport/RecordingAlertSink.h"
#include "ui/metronome/MetroGnome.h"
#include "ui/panel/COnlyWindow.h"
#include "ui/pattern/SeqEdit.h"
#include "ui/song/SongEdit.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/ModeCtrl.h"
#include "ui/widgets/MyButton.h"
#include "ui/widgets/NumCtrl.h"
#include "ui/widgets/ParamControl.h"
#include "ui/widgets/Slider.h"
#include "ui/widgets/TPot.h"

#include <QTest>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Sent only by Take() and counted instead of stored, so it does not show up among the panel's
// messages.
constexpr uint32_t kSyncMark = FourCC("zsyn");

const ValueName kKit[] = {{"kick", 0}, {"snare", 1}};

// Stands in for the hub: a looper on its own thread that keeps what it receives.
class HubStandIn : public BLooper {
public:
    HubStandIn() : BLooper("hub stand-in") {}

    // Runs on this looper's own thread. The stored copy outlives the call, and the notification
    // wakes Take(), which rechecks its mark count whatever arrived.
    void MessageReceived(BMessage* message) override {
        std::lock_guard<std::mutex> hold(mutex_);
        if (message->what == kSyncMark)
            ++marks_;
        else
            messages_.push_back(*message);
        arrived_.notify_all();
    }

    // Everything the hub has been sent up to now, taken out. Sends a mark behind it and
    // waits for the mark, so what the panel posted earlier has surely arrived.
    std::vector<BMessage> Take() {
        std::unique_lock<std::mutex> hold(mutex_);
        // The mark counter only grows, so the target is the present count plus one: with two marks
        // seen, the wait ends when the third arrives. The lock is dropped while posting and again
        // inside the wait, otherwise MessageReceived() could not count the mark.
        const int32_t wanted = marks_ + 1;
        hold.unlock();
        PostMessage(kSyncMark);
        hold.lock();
        const bool marked =
            arrived_.wait_for(hold, std::chrono::seconds(10), [&] { return marks_ >= wanted; });
        // On a timeout the test is marked failed but goes on with what has arrived, rather than
        // hanging.
        EXPECT_TRUE(marked) << "the hub stand-in stopped answering";
        std::vector<BMessage> taken;
        // Swapping leaves the store empty, so the next call reports only newer messages.
        taken.swap(messages_);
        return taken;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<BMessage> messages_;
    int32_t marks_ = 0;
};

// Stands in for the application: keeps the quit requests instead of quitting.
class AppStandIn : public BLooper {
public:
    AppStandIn() : BLooper("app stand-in") {}
    // Refusing keeps this looper running after the request, so the test can still ask it something
    // and end it itself.
    bool QuitRequested() override {
        ++quitRequests;
        return false;
    }
    // Written on the looper's thread and read on the test's.
    std::atomic<int32_t> quitRequests{0};
};

// Gives each test a panel with one row, a recording hub behind it and 303 0 selected. The window
// holds the panel and is quit by the fixture; tests set selected_ to change which 303's updates
// the panel accepts.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        hub_ = new HubStandIn;
        hub_->Run();
        SetMenuTracker(&menus_);
        // Both rectangles are 438 high; attaching the panel builds row 0 and adds its 21 pixels to
        // each.
        window_ = new COnlyWindow(BRect(20, 20, 670, 458), "Brume62 Ul-1.00", nullptr);
        panel_ = new CControlsView(BRect(0, 0, 650, 438), "controlsview", ValueNameTable(kKit, 2));
        window_->AddChild(panel_);
        // The same looper is passed for both targets, so one Take() sees what goes to either.
        panel_->SetTargets(hub_, hub_);
        // Read through a closure so that a test can change the selection without a message to the
        // panel.
        panel_->SetSelectedSource([this] { return selected_.load(); });
        window_->Show();
        window_->Activate();
        Pump();
    }
    // The window goes before the hub because its controls send there; each looper is locked before
    // Quit().
    void TearDown() override {
        SetMenuTracker(nullptr);
        window_->Lock();
        window_->Quit();
        Pump();
        hub_->Lock();
        hub_->Quit();
    }

    // The panel has handled the message when this returns, but anything it sent on may still be on
    // its way to the hub; Take() waits for that.
    void Post(const BMessage& message) {
        window_->PostMessage(&message, panel_);
        Pump();
    }
    // The index is passed on unchecked, so tests can ask for a row that exists or is out of range.
    void RequestRow(int32_t which303) {
        BMessage request(msg::reqw);
        request.AddInt32(field::which303, which303);
        Post(request);
    }
    // The key goes straight to the panel's widget, so it arrives whichever control has the focus.
    void FunctionKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(panel_->Widget(), key, modifiers);
        Pump();
    }
    // The index counts menu entries from 0, which is not always the value sent: in the sync menu
    // entry 3 is "Off", value -1.
    void Choose(ModeCtrl* selector, int32_t index) {
        menus_.ChooseIndex(index);
        Click(selector->Field(), BPoint(5, 5));
    }
    // The single message the hub got since the last look.
    BMessage TakeOne() {
        // An empty message is returned when none came, so that the caller's checks fail instead of
        // reading from an empty vector. The messages are consumed: a test has to take each one
        // before it looks for the next.
        std::vector<BMessage> got = hub_->Take();
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? BMessage() : got.front();
    }
    static BMessage Tick(int32_t which303, int32_t step, int32_t recorded = 0, int32_t note = 0,
                         int32_t vel = 0) {
        BMessage tick(msg::tick);
        tick.AddInt32(field::which303, which303);
        tick.AddInt32(field::seqind, step);
        tick.AddInt32(field::recd, recorded);
        tick.AddInt32(field::note, note);
        tick.AddInt32(field::vel, vel);
        return tick;
    }

    HubStandIn* hub_ = nullptr;
    COnlyWindow* window_ = nullptr;
    CControlsView* panel_ = nullptr;
    ScriptedMenuTracker menus_;
    std::atomic<int32_t> selected_{0};
};

TEST_F(PanelTest, AttachingBuildsRowZeroAndGrowsByOneRow) {
    EXPECT_EQ(panel_->CountRows(), 1);
    // Height is bottom minus top: the 438 the panel was made with plus 21 for a row gives 459, and
    // the window follows.
    EXPECT_FLOAT_EQ(panel_->Bounds().Height(), 459);
    EXPECT_FLOAT_EQ(window_->Frame().Height(), 459);
    EXPECT_EQ(panel_->RowSelect(0)->Frame(), BRect(11, 431, 65, 447));
    EXPECT_STREQ(panel_->RowSelect(0)->Label(), "TB0");
    EXPECT_STREQ(panel_->RowStart(0)->Label(), "Start");
    EXPECT_STREQ(panel_->RowStatus(0)->Text(), "Stop");
    EXPECT_STREQ(panel_->RowPanReadout(0)->Text(), "0.0");
    EXPECT_EQ(panel_->RowMetronome(0)->Frame(), BRect(465, 433, 546, 447));
    EXPECT_STREQ(panel_->RowSync(0)->Field()->Text(), "Off");
    EXPECT_STREQ(panel_->RowReceive(0)->Field()->Text(), "Off");
    EXPECT_EQ(panel_->RowSelect(1), nullptr);
    // Row 0's readout shows the pan control's value.
    EXPECT_EQ(panel_->PanControl()->Slider()->ValueLabel(), panel_->RowPanReadout(0));
    EXPECT_STREQ(panel_->PanControl()->Field()->Text(), "0");
    // Purple on the panel and its children, row 0 included.
    EXPECT_EQ(panel_->ViewColor(), palette::purple);
    EXPECT_EQ(panel_->RowStatus(0)->ViewColor(), palette::purple);
    EXPECT_EQ(panel_->Knob(0)->ViewColor(), palette::purple);
    EXPECT_EQ(panel_->Knob(13)->Frame(), BRect(10, 405, 452, 421));
    EXPECT_EQ(panel_->LfoControlFor(msg::lf4d)->Frame(), BRect(622, 185, 645, 401));
    EXPECT_STREQ(panel_->OscillatorSelector()->Field()->Text(), "saw");
    EXPECT_STREQ(panel_->InputPortSelector()->Field()->Text(), "midi1");
    EXPECT_STREQ(panel_->SelectedNumber()->Text(), "0");
}

// What a knob or LFO control shows and where its field stays: the panel as it has always
// been, written out here so that a change to the table of parameters that would change the
// panel shows up as a failure.
struct ControlCase {
    uint32_t code;
    const char* name;
    const char* label; // the field's label of a knob, the caption of an LFO control
    const char* text;
    float minimum;
    float home;
    float maximum;
    float step;
};

// Text and home are separate expectations: a field can start at a value other than the one it
// returns to, as Cutoff does with "0.0" and 0.5.
void ExpectField(const NumCtrl* field, const ControlCase& c) {
    EXPECT_STREQ(field->Text(), c.text);
    EXPECT_FLOAT_EQ(field->TextView()->Minimum(), c.minimum);
    EXPECT_FLOAT_EQ(field->TextView()->Home(), c.home);
    EXPECT_FLOAT_EQ(field->TextView()->Maximum(), c.maximum);
    EXPECT_FLOAT_EQ(field->TextView()->Step(), c.step);
}

void ExpectKnob(const ParamControl* knob, const ControlCase& c) {
    // A fatal assertion leaves only this helper, which is enough to avoid the null pointer below;
    // the caller goes on to the next knob.
    ASSERT_NE(knob, nullptr);
    EXPECT_STREQ(knob->Name(), c.name);
    EXPECT_STREQ(knob->Field()->Label(), c.label);
    EXPECT_EQ(knob->Slider()->Message()->what, c.code);
    ExpectField(knob->Field(), c);
}

TEST_F(PanelTest, KnobsShowTheirNamesTextsRangesAndSteps) {
    // Top to bottom.
    const ControlCase knobs[CControlsView::kKnobCount] = {
        {msg::cutf, "Cutoff", "CutOff", "0.0", 0, 0.5f, 1, 0.1f},
        {msg::reso, "Resonance", "Res", "0.3", 0, 0.3f, 1, 0.1f},
        {msg::envm, "Envelope Mod", "Env", "0.2", 0, 0.2f, 1, 0.1f},
        {msg::attf, "F-Attack", "F-Attack", "0.0", 0, 0.2f, 1, 0.1f},
        {msg::decf, "F-Decay", "F-Decay", "0.4", 0, 0.4f, 1, 0.1f},
        {msg::feed, "Feedback", "Feedback", "0.0", 0, 0, 1, 0.1f},
        {msg::dtfa, "Delay", "Delay", "1", 0.01f, 1, 1, 0.1f},
        {msg::glid, "Glide", "Glide", "0.997", 0.996f, 0.997f, 1, 0.001f},
        {msg::atta, "A-Attack", "A-Attack", "0.0", 0, 0.2f, 1, 0.1f},
        {msg::deca, "A-Decay", "A-Decay", "0.6", 0, 0.6f, 1, 0.1f},
        {msg::synl, "Synth Amp", "Synth Lvl", "1.0", 0, 0.5f, 1, 0},
        {msg::kitl, "Kit Amp", "Kit Lvl", "1.0", 0, 0.5f, 1, 0},
        {msg::ampl, "Total Amp", "Mix Lvl", "0.7", 0, 0.7f, 1, 0.1f},
        {msg::span, "Pan", "Pan", "0", -1, 0, 1, 0.1f},
    };
    for (int k = 0; k < CControlsView::kKnobCount; ++k) {
        SCOPED_TRACE(knobs[k].name);
        ExpectKnob(panel_->Knob(k), knobs[k]);
        // The lookup by message code has to end at the same object as the lookup by position.
        EXPECT_EQ(panel_->KnobFor(knobs[k].code), panel_->Knob(k));
    }
    SCOPED_TRACE("Tempo");
    // Tempo belongs to the pattern editor and is not among the kKnobCount knobs, so it is checked
    // on its own.
    ExpectKnob(panel_->PatternEditor()->TempoControl(),
               {msg::temp, "Tempo", "Tempo", "120", 10, 120, 300, 1});
}

TEST_F(PanelTest, LfoControlsShowTheirNamesTextsRangesAndSteps) {
    struct Case {
        ControlCase shown; // an LFO field returns to its minimum
        float left;        // left to right: rate then depth of LFO 1, then of LFO 2, ...
    };
    // Neighbours are 23 pixels apart, so control k, counted from 0, starts at 461 + 23 × k: the
    // depth of LFO 4, k = 7, is at 622. Only the rates of LFO 1 and LFO 3 carry a caption.
    const Case lfos[] = {
        {{msg::lf1r, "LF1", "Osc", "0.1", 0.01f, 0.01f, 16, 0.1f}, 461},
        {{msg::lf1d, "LD1", "", "0", 0, 0, 5, 0.1f}, 484},
        {{msg::lf2r, "LF2", "", "0.1", 0.01f, 0.01f, 16, 0.1f}, 507},
        {{msg::lf2d, "LD2", "", "0", 0, 0, 0.5f, 0.1f}, 530},
        {{msg::lf3r, "LF3", "Pan", "0.1", 0.1f, 0.1f, 8, 0.1f}, 553},
        {{msg::lf3d, "LD3", "", "0", 0, 0, 1, 0.1f}, 576},
        {{msg::lf4r, "LF4", "", "0.1", 0.01f, 0.01f, 16, 0.1f}, 599},
        {{msg::lf4d, "LD4", "", "0", 0, 0, 0.4f, 0.1f}, 622},
    };
    for (const Case& c : lfos) {
        SCOPED_TRACE(c.shown.name);
        const VParamControl* lfo = panel_->LfoControlFor(c.shown.code);
        ASSERT_NE(lfo, nullptr);
        EXPECT_FLOAT_EQ(lfo->Frame().left, c.left);
        EXPECT_STREQ(lfo->Name(), c.shown.name);
        EXPECT_STREQ(lfo->Caption()->Text(), c.shown.label);
        EXPECT_STREQ(lfo->Field()->Label(), "");
        EXPECT_EQ(lfo->Slider()->Message()->what, c.shown.code);
        ExpectField(lfo->Field(), c.shown);
    }
    const uint32_t retriggers[] = {msg::lf1s, msg::lf2s, msg::lf3s, msg::lf4s};
    // LFO numbers start at 1 here while the array starts at 0.
    for (int n = 1; n <= CControlsView::kLfoCount; ++n) {
        EXPECT_STREQ(panel_->RetriggerBox(n)->Label(), "RST");
        EXPECT_EQ(panel_->RetriggerBox(n)->Message()->what, retriggers[n - 1]);
    }
}

TEST_F(PanelTest, SelectorsOfferTheirChoicesInOrder) {
    using Offer = std::vector<std::pair<std::string, int32_t>>;
    // Collects each name with its value, because position and value can differ: counted from 0,
    // "sqpulse" is entry 2 of the oscillator menu but has the value 5.
    auto offered = [](const ModeCtrl* selector) {
        Offer offer;
        const ValueNameTable& choices = selector->Field()->Choices();
        for (int16_t i = 0; i < choices.Count(); ++i)
            offer.emplace_back(choices.NameAt(i), choices.ValueAt(i));
        return offer;
    };
    EXPECT_EQ(offered(panel_->PlayModeSelector()), (Offer{{"norm", 0},
                                                          {"rnd note", 1},
                                                          {"rnd beat", 2},
                                                          {"rnd all", 3},
                                                          {"shuffle", 4},
                                                          {"song", 5},
                                                          {"one-shot", 6}}));
    EXPECT_EQ(offered(panel_->OscillatorSelector()), (Offer{{"saw", 0},
                                                            {"square", 1},
                                                            {"sqpulse", 5},
                                                            {"triangle", 4},
                                                            {"sine", 2},
                                                            {"noise", 3},
                                                            {"line in", 6},
                                                            {"sample", 7}}));
    EXPECT_EQ(offered(panel_->EffectSelector()), (Offer{{"fbdelay", 1}}));
    EXPECT_EQ(offered(panel_->FilterSelector()), (Offer{{"cheesy303", 1}}));
    // In this menu the value is the entry's index minus 4, so entry 9 means 303 5.
    EXPECT_EQ(offered(panel_->RowSync(0)), (Offer{{"Link", -4},
                                                  {"Jack", -3},
                                                  {"Clck", -2},
                                                  {"Off", -1},
                                                  {"0", 0},
                                                  {"1", 1},
                                                  {"2", 2},
                                                  {"3", 3},
                                                  {"4", 4},
                                                  {"5", 5},
                                                  {"6", 6},
                                                  {"7", 7}}));
}

TEST_F(PanelTest, RowRequestsBuildTheRowNamedOrTheFirstFree) {
    RequestRow(1);
    BMessage request(msg::reqw);
    request.AddInt32(field::which303, 3);
    request.AddString(field::label, "Bass");
    Post(request);

    // The count reaches up to the highest row built, gaps included, so rows 0, 1 and 3 give 4
    // while row 2 is still null.
    EXPECT_EQ(panel_->CountRows(), 4);
    EXPECT_EQ(panel_->RowSelect(2), nullptr);
    // Rows are 21 pixels apart: row 3 starts at 431 + 3 × 21 = 494.
    EXPECT_EQ(panel_->RowSelect(3)->Frame(), BRect(11, 494, 65, 510));
    EXPECT_EQ(panel_->RowStatus(3)->Frame(), BRect(366, 496, 425, 512));
    EXPECT_STREQ(panel_->RowSelect(3)->Label(), "Bass");
    // The panel holds row 3 whole although row 2 is missing.
    EXPECT_FLOAT_EQ(panel_->Bounds().Height(), 438 + 4 * 21);
    EXPECT_FLOAT_EQ(window_->Frame().Height(), 438 + 4 * 21);
    EXPECT_EQ(panel_->RowStatus(3)->ViewColor(), palette::purple);

    // A request without an index fills the gap; the panel already fits it.
    Post(BMessage(msg::reqw));
    EXPECT_STREQ(panel_->RowSelect(2)->Label(), "TB2");
    EXPECT_EQ(panel_->CountRows(), 4);
    EXPECT_FLOAT_EQ(panel_->Bounds().Height(), 438 + 4 * 21);

    // A row that exists, or one out of range, is not built again.
    const int32_t children = panel_->CountChildren();
    // Counting the children catches a second set of controls that the row count would not show, as
    // for row 1, which exists.
    RequestRow(1);
    RequestRow(8);
    RequestRow(-1);
    EXPECT_EQ(panel_->CountChildren(), children);

    // The new rows' select buttons go to the hub, their start buttons to the panel.
    Click(panel_->RowSelect(3), BPoint(5, 5));
    BMessage select = TakeOne();
    EXPECT_EQ(select.what, msg::sett);
    EXPECT_EQ(select.FindInt32(field::which303), 3);
    // The panel handles the press itself, which is why the status has already changed although the
    // recording hub sends nothing back.
    Click(panel_->RowStart(2), BPoint(5, 5));
    EXPECT_STREQ(panel_->RowStatus(2)->Text(), "Play");
    EXPECT_EQ(TakeOne().FindInt32(field::which303), 2);
}

TEST_F(PanelTest, FourRowsFillThePanelOneRowAtATime) {
    for (int32_t i = 1; i < 4; ++i) {
        RequestRow(i);
        // 459 already includes row 0, so row 3 gives 459 + 63 = 522.
        EXPECT_FLOAT_EQ(panel_->Bounds().Height(), 459 + 21 * i) << i;
        EXPECT_FLOAT_EQ(window_->Frame().Height(), 459 + 21 * i) << i;
    }
}

TEST_F(PanelTest, TheRowsBoxReachesDownToTheLastRow) {
    const rgb_color light = Lighten(palette::purple, 15);
    // The left bevel of the rows box, beside row 0 and beside where row 1 goes.
    EXPECT_EQ(PixelAt(Grab(panel_), 10, 439), light);
    // Row 1 would cover y 452 to 468. Until it is built, the box ends above 455 and the pixel
    // there has the panel's plain colour.
    EXPECT_EQ(PixelAt(Grab(panel_), 10, 455), palette::purple);
    RequestRow(1);
    EXPECT_EQ(PixelAt(Grab(panel_), 10, 455), light);
    // The knob block's box, right of the knobs: filled, then the dark bevel.
    const QImage image = Grab(panel_);
    EXPECT_EQ(PixelAt(image, 453, 300), palette::purple);
    EXPECT_EQ(PixelAt(image, 454, 300), Darken(palette::purple, 30));
}

TEST_F(PanelTest, StartPressedTwiceSendsStartThenStop) {
    Click(panel_->RowStart(0), BPoint(5, 5));
    BMessage first = TakeOne();
    EXPECT_EQ(first.what, msg::flon);
    EXPECT_EQ(first.FindInt32(field::which303), 0);
    EXPECT_STREQ(panel_->RowStatus(0)->Text(), "Play");
    EXPECT_STREQ(panel_->RowStart(0)->Label(), "Stop");

    // The button is a toggle: once its label reads "Stop", the same click sends 'flof'.
    Click(panel_->RowStart(0), BPoint(5, 5));
    BMessage second = TakeOne();
    EXPECT_EQ(second.what, msg::flof);
    EXPECT_EQ(second.FindInt32(field::which303), 0);
    EXPECT_STREQ(panel_->RowStatus(0)->Text(), "Stop");
    EXPECT_STREQ(panel_->RowStart(0)->Label(), "Start");

    // The instance reports that it plays: the next press stops it.
    BMessage report(msg::disp);
    report.AddInt32(field::which303, 0);
    report.AddString(field::status, "Play");
    report.AddString(field::label, "Stop");
    Post(report);
    EXPECT_STREQ(panel_->RowStart(0)->Label(), "Stop");
    // What this press sends follows from the reported state, not from the button's earlier
    // presses: the last press was a stop, yet this one sends another stop.
    Click(panel_->RowStart(0), BPoint(5, 5));
    EXPECT_EQ(TakeOne().what, msg::flof);
    EXPECT_STREQ(panel_->RowStatus(0)->Text(), "Play");
}

TEST_F(PanelTest, SyncMasterIsCheckedAgainstTheRows) {
    RequestRow(1);
    RequestRow(2);
    struct Case {
        int32_t row;
        int32_t choice; // index in the menu: "Link", "Jack", "Clck", "Off", "0" … "7"
        bool sends;
        int32_t mode;
        int32_t master;
        const char* shown;
    };
    // An entry's index is its value plus 4. Row 1 choosing entry 9 asks for 303 5, which has no
    // row, so the choice falls back to "Off" and -1 is sent. Row 2 choosing entry 6 asks for
    // itself: nothing is sent, though the menu shows "2". For row 0 the same entry is valid and 2
    // is sent.
    const Case cases[] = {
        {1, 9, true, -1, -1, "Off"},                                // 303 5 does not run
        {2, 6, false, 0, 0, "2"},                                   // a 303 cannot follow itself
        {0, 6, true, 2, 2, "2"},      {1, 2, true, -2, -2, "Clck"}, // MIDI clock
        {1, 1, true, -3, -3, "Jack"},                               // the JACK transport
        {2, 0, true, -4, -4, "Link"},                               // an Ableton Link session
    };
    for (const Case& c : cases) {
        Choose(panel_->RowSync(c.row), c.choice);
        const std::vector<BMessage> got = hub_->Take();
        EXPECT_STREQ(panel_->RowSync(c.row)->Field()->Text(), c.shown) << c.row;
        // Checked with a fatal assertion because got[0] is read below.
        ASSERT_EQ(got.size(), c.sends ? 1u : 0u) << c.row;
        if (!c.sends)
            continue;
        EXPECT_EQ(got[0].what, msg::setm);
        EXPECT_EQ(got[0].FindInt32(field::which303), c.row);
        EXPECT_EQ(got[0].FindInt32(field::mode), c.mode);
        EXPECT_EQ(got[0].FindInt32(field::master), c.master);
    }
}

TEST_F(PanelTest, ChannelSelectorsAddTheChannel) {
    RequestRow(1);
    Choose(panel_->RowReceive(1), 5);
    BMessage row = TakeOne();
    EXPECT_EQ(row.what, msg::mdrx);
    EXPECT_EQ(row.FindInt32(field::which303), 1);
    EXPECT_EQ(row.FindInt32(field::mode), 5);
    EXPECT_EQ(row.FindInt32(field::channel), 5);

    Choose(panel_->GlobalTransmitSelector(), 16);
    BMessage global = TakeOne();
    EXPECT_EQ(global.what, msg::mdtx);
    // The global selector's message is marked by this field, where a row's carries "which303".
    EXPECT_TRUE(global.HasInt32(field::glob));
    EXPECT_EQ(global.FindInt32(field::channel), 16);

    // A channel message for a row that was never built goes nowhere.
    BMessage stray(msg::mdtx);
    // Rows 0 and 1 exist, so 4 names a slot without controls; the message is dropped instead of
    // being passed to the hub.
    stray.AddInt32(field::which303, 4);
    stray.AddInt32(field::mode, 3);
    Post(stray);
    EXPECT_TRUE(hub_->Take().empty());
}

TEST_F(PanelTest, MuteAndRetriggerBoxesSendTheirValue) {
    // The click is aimed inside the check box's own square, 3 pixels in from its corner.
    Click(panel_->RowMute(0), panel_->RowMute(0)->Box().LeftTop() + BPoint(3, 3));
    BMessage mute = TakeOne();
    EXPECT_EQ(mute.what, msg::mute);
    EXPECT_EQ(mute.FindInt32(field::which303), 0);
    EXPECT_EQ(mute.FindInt32(field::mute), 1);

    Click(panel_->RetriggerBox(2), panel_->RetriggerBox(2)->Box().LeftTop() + BPoint(3, 3));
    BMessage retrigger = TakeOne();
    EXPECT_EQ(retrigger.what, msg::lf2s);
    // A retrigger box reports its state as a float control value, while a mute box uses an integer
    // field.
    EXPECT_FLOAT_EQ(retrigger.FindFloat(field::controlValue), 1.0f);

    // A mute the hub puts back (an undo) shows in the box and is not sent again.
    BMessage undone(msg::disp);
    undone.AddInt32(field::which303, 0);
    undone.AddInt32(field::mute, 0);
    // Setting the box from a message must not count as a click; otherwise an undo would come back
    // to the hub as a new change.
    Post(undone);
    EXPECT_EQ(panel_->RowMute(0)->Value(), 0);
    EXPECT_TRUE(hub_->Take().empty());
}

TEST_F(PanelTest, FunctionKeys) {
    // F3 selects 303 2 whether it runs or not: the hub decides.
    FunctionKey(Qt::Key_F3);
    BMessage select = TakeOne();
    EXPECT_EQ(select.what, msg::sett);
    EXPECT_EQ(select.FindInt32(field::which303), 2);

    // Shift and Control do nothing for a row that does not exist.
    FunctionKey(Qt::Key_F2, Qt::ShiftModifier);
    FunctionKey(Qt::Key_F2, Qt::ControlModifier);
    // F9 would be 303 8, one past the last slot.
    FunctionKey(Qt::Key_F9);
    EXPECT_TRUE(hub_->Take().empty());
    EXPECT_STREQ(panel_->RowStatus(0)->Text(), "Stop");

    // Control + F1 toggles row 0's mute box, as a click would.
    FunctionKey(Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(panel_->RowMute(0)->Value(), 1);
    BMessage mute = TakeOne();
    EXPECT_EQ(mute.what, msg::mute);
    EXPECT_EQ(mute.FindInt32(field::which303), 0);
    EXPECT_EQ(mute.FindInt32(field::mute), 1);
    // Control is tested before Shift.
    FunctionKey(Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
    // A start would leave the box alone; here the mute goes back to 0 and nothing else is sent.
    EXPECT_EQ(panel_->RowMute(0)->Value(), 0);
    EXPECT_EQ(TakeOne().FindInt32(field::mute), 0);

    // Shift + F1 starts row 0 as its Start button does.
    FunctionKey(Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_EQ(TakeOne().what, msg::flon);
    EXPECT_STREQ(panel_->RowStatus(0)->Text(), "Play");
}

TEST_F(PanelTest, QueuedPlayTicksCollapseIntoTheNewest) {
    RequestRow(1);
    SeqEdit* editor = panel_->PatternEditor();
    // No step is shown as -1, so -2 tells a probe that did not run from one that saw no step.
    int16_t seenByProbe = -2;
    // Nothing runs on the window until Pump(): the queue holds everything posted here.
    const BMessage first = Tick(0, 1);
    // Four later ticks of 303 0 wait behind the probe; handling the first takes them out, up to
    // step 5, and leaves 303 1's tick for its own turn.
    window_->PostMessage(&first, panel_);
    window_->PostTask([&] { seenByProbe = editor->PlayStep(); });
    for (int32_t step = 2; step <= 5; ++step) {
        const BMessage tick = Tick(0, step);
        // Each tick dies at the end of its pass while the queue is handled later, so posting
        // relies on the queue holding its own copy.
        window_->PostMessage(&tick, panel_);
    }
    const BMessage other = Tick(1, 9);
    window_->PostMessage(&other, panel_);
    Pump();
    // The first tick was handled as the fifth: the probe queued right behind it saw step 5.
    EXPECT_EQ(seenByProbe, 5);
    EXPECT_EQ(editor->PlayStep(), 5);
    EXPECT_EQ(panel_->RowMetronome(0)->Step(), 5);
    // Another 303's tick is not swallowed, and lights only its own row.
    EXPECT_EQ(panel_->RowMetronome(1)->Step(), 9);
    EXPECT_TRUE(window_->MessageQueue()->IsEmpty());
}

TEST_F(PanelTest, ARecordedTickEndsTheCollapse) {
    SeqEdit* editor = panel_->PatternEditor();
    int16_t seenByProbe = -2;
    std::string noteSeen;
    // Handling the first tick runs ahead through 2 up to the recorded 3 and stops there, so the
    // probe sees step 3 with its note. Running on to 4 would lose the recorded note 60 and
    // velocity 100; step 4 is handled on its own afterwards.
    const BMessage ticks[] = {Tick(0, 1), Tick(0, 2), Tick(0, 3, 1, 60, 100), Tick(0, 4)};
    window_->PostMessage(&ticks[0], panel_);
    window_->PostTask([&] {
        seenByProbe = editor->PlayStep();
        noteSeen = editor->NoteField(3)->Text();
    });
    for (int i = 1; i < 4; ++i)
        window_->PostMessage(&ticks[i], panel_);
    Pump();
    EXPECT_EQ(seenByProbe, 3);
    EXPECT_EQ(noteSeen, "60");
    EXPECT_STREQ(editor->VelocityField(3)->Text(), "100");
    EXPECT_EQ(editor->PlayStep(), 4);
}

TEST_F(PanelTest, TicksOfAnotherThanTheSelected303LightOnlyTheirRow) {
    RequestRow(1);
    // Row 0 still gets its light from its own tick, but the editor belongs to 303 1 now, so
    // neither the play step nor the recorded note may reach it.
    selected_ = 1;
    Post(Tick(0, 6, 1, 50, 90));
    EXPECT_EQ(panel_->RowMetronome(0)->Step(), 6);
    EXPECT_EQ(panel_->PatternEditor()->PlayStep(), -1);
    EXPECT_STRNE(panel_->PatternEditor()->NoteField(6)->Text(), "50");
}

TEST_F(PanelTest, SingleControlUpdatesFollowTheSelected303) {
    RequestRow(1);
    struct Case {
        uint32_t what;
        bool withWhich;
        int32_t which303;
        float value;
        bool shown;
    };
    const Case cases[] = {
        {msg::cutf, true, 1, 0.8f, false}, // another 303's cutoff
        {msg::cutf, true, 0, 0.8f, true},
        {msg::reso, false, 0, 0.4f, true},
        {msg::lf3r, false, 0, 2.5f, true},
    };
    for (const Case& c : cases) {
        ParamControl* knob = panel_->KnobFor(c.what);
        VParamControl* lfo = panel_->LfoControlFor(c.what);
        // KnobFor() gives null for an LFO's code, and then the LFO control is read instead. The
        // branch below for an update that must not show reads the knob alone, so a case with shown
        // = false has to name a knob's code.
        const std::string before = knob ? knob->Field()->Text() : lfo->Field()->Text();
        BMessage update(c.what);
        update.AddFloat(field::controlValue, c.value);
        if (c.withWhich)
            update.AddInt32(field::which303, c.which303);
        Post(update);
        const float shown = knob ? knob->Field()->ParsedValue() : lfo->Field()->ParsedValue();
        if (c.shown)
            EXPECT_FLOAT_EQ(shown, c.value) << FourCCText(c.what);
        else
            EXPECT_EQ(before, knob->Field()->Text()) << FourCCText(c.what);
    }
    BMessage tempo(msg::temp);
    tempo.AddFloat(field::controlValue, 140);
    Post(tempo);
    EXPECT_FLOAT_EQ(panel_->PatternEditor()->TempoControl()->Field()->ParsedValue(), 140);
    BMessage waveform(msg::setw);
    // The number is the waveform's value, not its place in the menu: 4 is "triangle", while entry
    // 4, counted from 0, is "sine".
    waveform.AddInt32(field::lblind, 4);
    Post(waveform);
    EXPECT_STREQ(panel_->OscillatorSelector()->Field()->Text(), "triangle");
    EXPECT_TRUE(hub_->Take().empty()) << "updates are shown, not sent";
}

TEST_F(PanelTest, StatusAndLabelGoToTheRowNamed) {
    RequestRow(1);
    RequestRow(2);
    BMessage status(msg::disp);
    status.AddInt32(field::which303, 2);
    status.AddString(field::status, "Rec");
    Post(status);
    EXPECT_STREQ(panel_->RowStatus(2)->Text(), "Rec");
    EXPECT_STREQ(panel_->RowStatus(1)->Text(), "Stop");
    EXPECT_STREQ(panel_->RowStatus(0)->Text(), "Stop");

    // Without "which303" the texts are row 0's.
    BMessage noRow(msg::disp);
    // Title and number belong to the window and the top strip, so they come through although the
    // message names no row.
    noRow.AddString(field::label, "Stop");
    noRow.AddString(field::title, "Brume62 rack");
    noRow.AddString(field::id, "2 ");
    Post(noRow);
    EXPECT_STREQ(panel_->RowStart(0)->Label(), "Stop");
    EXPECT_STREQ(panel_->RowStart(2)->Label(), "Start");
    EXPECT_STREQ(window_->Title(), "Brume62 rack");
    EXPECT_STREQ(panel_->SelectedNumber()->Text(), "2 ");

    // A row that does not exist is left alone.
    BMessage stray(msg::disp);
    // The lookup of a missing row gives null, so the status has to be dropped before a control is
    // touched.
    stray.AddInt32(field::which303, 6);
    stray.AddString(field::status, "Play");
    Post(stray);
    EXPECT_EQ(panel_->RowStatus(6), nullptr);
}

TEST_F(PanelTest, RecordsShowOnlyForTheSelected303) {
    RequestRow(1);
    SliderRecord sliders{};
    // The members set here get values that the panel does not show at the start, so a control that
    // changes to one of them must have taken it from the record.
    sliders.cutoff = 0.9f;
    sliders.lfo2Depth = 0.3f;
    sliders.lfoRetrigger[3] = 1;
    sliders.waveform = 5;
    SequenceRecord sequence{};
    sequence.tempo = 150;
    sequence.notes[2] = 48;
    sequence.playMode = kPlayShuffle;
    ConfigRecord config{};
    config.channels[1].receive = 7;
    config.channels[1].transmit = 3;
    config.syncMaster[1] = 0;
    config.globalReceive = 12;

    // For 303 1 while 303 0 is selected: only the configuration shows.
    BMessage other(msg::disp);
    other.AddInt32(field::which303, 1);
    AddRecord(other, field::sliderData, sliders);
    AddRecord(other, field::sequenceData, sequence);
    AddRecord(other, field::configData, config);
    Post(other);
    EXPECT_STREQ(panel_->Knob(0)->Field()->Text(), "0.0");
    EXPECT_STRNE(panel_->PatternEditor()->NoteField(2)->Text(), "48");
    // The configuration has an entry for each row besides the global channels, so it is shown
    // whichever 303 the message names.
    EXPECT_EQ(panel_->RowReceive(1)->Value(), 7);
    EXPECT_EQ(panel_->RowTransmit(1)->Value(), 3);
    EXPECT_STREQ(panel_->RowSync(1)->Field()->Text(), "0");
    EXPECT_EQ(panel_->GlobalReceiveSelector()->Value(), 12);

    // A banked record of the selected 303 is not the running one.
    BMessage banked(msg::disp);
    // No "which303" means the selected 303; the bank of 1 is what keeps this record off the panel,
    // as bank 0 is the running one.
    banked.AddInt32(field::bank, 1);
    AddRecord(banked, field::sequenceData, sequence);
    Post(banked);
    EXPECT_STRNE(panel_->PatternEditor()->NoteField(2)->Text(), "48");

    BMessage mine(msg::disp);
    AddRecord(mine, field::sliderData, sliders);
    AddRecord(mine, field::sequenceData, sequence);
    Post(mine);
    EXPECT_FLOAT_EQ(panel_->Knob(0)->Field()->ParsedValue(), 0.9f);
    EXPECT_FLOAT_EQ(panel_->LfoControlFor(msg::lf2d)->Field()->ParsedValue(), 0.3f);
    // lfoRetrigger counts from 0 and the boxes from 1, so element 3 is box 4.
    EXPECT_EQ(panel_->RetriggerBox(4)->Value(), 1);
    EXPECT_EQ(panel_->RetriggerBox(1)->Value(), 0);
    EXPECT_STREQ(panel_->OscillatorSelector()->Field()->Text(), "sqpulse");
    EXPECT_STREQ(panel_->PatternEditor()->NoteField(2)->Text(), "48");
    EXPECT_STREQ(panel_->PlayModeSelector()->Field()->Text(), "shuffle");

    // A song step's automatic load keeps the play mode shown.
    sequence.playMode = kPlayNorm;
    sequence.notes[2] = 50;
    BMessage automatic(msg::disp);
    // The field's presence is what matters; it takes effect even with the value 0.
    automatic.AddInt32(field::autoLoad, 0);
    AddRecord(automatic, field::sequenceData, sequence);
    Post(automatic);
    EXPECT_STREQ(panel_->PatternEditor()->NoteField(2)->Text(), "50");
    EXPECT_STREQ(panel_->PlayModeSelector()->Field()->Text(), "shuffle");

    // Living patterns come beside their records; a record without one keeps what is shown.
    SequenceExtension chances = DefaultSequenceExtension();
    chances.ratchet[2] = 4;
    DrumMapExtension drumChances = DefaultDrumMapExtension();
    drumChances.probability[1][3] = 20;
    BMessage living(msg::disp);
    AddRecord(living, field::sequenceData, sequence);
    AddRecord(living, field::sequenceExtension, chances);
    AddRecord(living, field::drummapData, DefaultDrumMapRecord(2));
    AddRecord(living, field::drummapExtension, drumChances);
    Post(living);
    EXPECT_EQ(panel_->PatternEditor()->Chances().ratchet[2], 4);
    EXPECT_EQ(panel_->PatternEditor()->DrumChances().probability[1][3], 20);
    // This message has a sequence record but no extension, so the ratchet of 4 set above has to
    // survive it.
    Post(mine);
    EXPECT_EQ(panel_->PatternEditor()->Chances().ratchet[2], 4);
}

// "drummap data" and "drummute" reach the pattern editor only for the selected 303's running
// records, the map first and the mutes on top of it.
TEST_F(PanelTest, DrumMapsAndMutesShowOnlyForTheSelectedRunning303) {
    RequestRow(1);
    DrumMapRecord map{};
    map.patterns[0].velocity[3] = 90;
    map.patterns[0].mute = 0;
    map.patterns[1].mute = 1;
    struct Case {
        const char* name;
        int32_t which303, bank; // -1: no field
        bool withMap;
        bool shows;
    };
    const Case cases[] = {
        {"another 303", 1, -1, true, false},
        {"bank A", -1, 1, true, false},
        {"the selected 303", -1, -1, true, true},
        {"named, running and selected", 0, 0, true, true},
        {"mutes alone", -1, -1, false, true},
        {"mutes alone of another 303", 1, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one panel, so each begins with an empty map; otherwise a 90 left by an
        // earlier case would pass for a shown one.
        panel_->PatternEditor()->SetDrumMap(DrumMapRecord{});
        BMessage m(msg::disp);
        if (c.which303 >= 0)
            m.AddInt32(field::which303, c.which303);
        if (c.bank >= 0)
            m.AddInt32(field::bank, c.bank);
        if (c.withMap)
            AddRecord(m, field::drummapData, map);
        m.AddInt32(field::drummute, 0xF1); // line 0 mutes, line 1 plays, 2 and 3 keep
        Post(m);
        const DrumMapRecord& shown = panel_->PatternEditor()->DrumMap();
        // The velocity needs both the map and an accepted message; the mute needs only the latter,
        // so "mutes alone" expects 0 here and a mute of 1 below.
        EXPECT_EQ(shown.patterns[0].velocity[3], c.shows && c.withMap ? 90 : 0);
        EXPECT_STREQ(panel_->PatternEditor()->BeatField(3)->Text(),
                     c.shows && c.withMap ? "90" : "0");
        EXPECT_EQ(shown.patterns[0].mute, c.shows ? 1 : 0);
        EXPECT_EQ(shown.patterns[1].mute, 0);
        EXPECT_EQ(panel_->PatternEditor()->MuteBox()->Value(), c.shows ? 1 : 0);
    }
}

TEST_F(PanelTest, SongsShowWholeOrRaiseAnAlert) {
    RecordingAlertSink alerts;

    // The two steps differ in the fourth value, the sequence number, which is how the check on
    // step 1 tells them apart.
    const SongStep steps[2] = {{-1, 0xFF, 0, 3, 0, -1, 0, -1}, {-1, 0xFF, 0, 4, 0, -1, 0, -1}};
    SongInfo info{};
    info.stepCount = 2;
    BMessage song(msg::disp);
    song.AddData(field::songData, B_RAW_TYPE, steps, sizeof steps);
    AddRecord(song, field::songInfo, info);
    Post(song);
    ASSERT_EQ(panel_->SongEditor()->CountSteps(), 2);
    EXPECT_EQ(panel_->SongEditor()->Steps()[1].sequence, 4);

    // A header that promises more steps than came, or no header at all.
    info.stepCount = 3;
    BMessage tooShort(msg::disp);
    tooShort.AddData(field::songData, B_RAW_TYPE, steps, sizeof steps);
    AddRecord(tooShort, field::songInfo, info);
    Post(tooShort);
    BMessage noHeader(msg::disp);
    noHeader.AddData(field::songData, B_RAW_TYPE, steps, sizeof steps);
    Post(noHeader);
    EXPECT_EQ(panel_->SongEditor()->CountSteps(), 2);
    // One alert for each of the two bad messages; the song shown before stays.
    EXPECT_EQ(alerts.Texts(), std::vector<std::string>(2, "Crappy song data at window"));

    BMessage none(msg::disp);
    // Again presence counts, not the value: the field empties the song.
    none.AddInt32(field::noSongData, 0);
    Post(none);
    EXPECT_EQ(panel_->SongEditor()->CountSteps(), 0);
}

TEST_F(PanelTest, ThePanControlWritesIntoTheSelectedRowsReadout) {
    RequestRow(1);
    BMessage select(msg::disp);
    // These two pointers make the pan control write into row 1's readout; until then it is tied to
    // row 0's, as after attaching.
    select.AddPointer(field::mupview, panel_->PanControl());
    select.AddPointer(field::mupstrview, panel_->RowPanReadout(1));
    Post(select);
    BMessage pan(msg::span);
    pan.AddFloat(field::controlValue, -0.5f);
    Post(pan);
    EXPECT_STREQ(panel_->RowPanReadout(1)->Text(), "-0.5");
    EXPECT_STREQ(panel_->RowPanReadout(0)->Text(), "0.0");

    // Pointers that are not the panel's own views are not followed.
    int notAView = 0;
    BMessage foreign(msg::disp);
    // An int's address plays a pointer from elsewhere: the panel has to compare it with its own
    // views before using it as one.
    foreign.AddPointer(field::mupview, &notAView);
    foreign.AddPointer(field::mupstrview, panel_->RowPanReadout(0));
    Post(foreign);
    BMessage stranger(msg::disp);
    stranger.AddPointer(field::mupview, panel_->PanControl());
    stranger.AddPointer(field::mupstrview, &notAView);
    Post(stranger);
    // Still row 1's: the first message paired a valid readout with a foreign control, the second
    // did the reverse, and both were dropped whole.
    EXPECT_EQ(panel_->PanControl()->Slider()->ValueLabel(), panel_->RowPanReadout(1));
}

TEST_F(PanelTest, AColourMessageRecoloursEveryChild) {
    const uint8_t grey[3] = {210, 210, 210};
    BMessage colour(msg::setc);
    colour.AddData(field::color, B_RAW_TYPE, grey, 3);
    Post(colour);
    EXPECT_EQ(panel_->ViewColor(), palette::grey);
    EXPECT_EQ(panel_->RowStart(0)->ViewColor(), palette::grey);
    // The tempo control belongs to the pattern editor, so the colour has to go down more than one
    // level.
    EXPECT_EQ(panel_->PatternEditor()->TempoControl()->ViewColor(), palette::grey);
    EXPECT_EQ(PixelAt(Grab(panel_), 9, 300), palette::grey);
}

TEST_F(PanelTest, TheMenuLessWindowGivesThePanelTheFocusOnDisplayMessages) {
    // The focus has to be empty first, since the window hands it to the panel only when no view
    // holds it.
    if (BView* focus = window_->CurrentFocus())
        focus->MakeFocus(false);
    ASSERT_EQ(window_->CurrentFocus(), nullptr);
    Post(BMessage(msg::disp));
    EXPECT_TRUE(panel_->IsFocus());
    // With a focused view elsewhere it stays there.
    panel_->Knob(0)->Field()->MakeFocus(true);
    Pump();
    Post(BMessage(msg::disp));
    EXPECT_FALSE(panel_->IsFocus());
}

TEST_F(PanelTest, TheHubRecognisesTheEditorAndItsControls) {
    SeqEdit* editor = panel_->PatternEditor();
    EXPECT_TRUE(panel_->IsEditor(editor));
    EXPECT_FALSE(panel_->IsEditor(editor->TempoControl()));
    // The query takes a bare pointer, so the address must be that of the BControl part: converting
    // a derived object directly to void* could give another address under multiple inheritance.
    const void* controls[] = {static_cast<BControl*>(editor->TempoControl()->Slider()),
                              static_cast<BControl*>(editor->TuneKnob()),
                              static_cast<BControl*>(editor->LevelKnob()),
                              static_cast<BControl*>(editor->PanKnob())};
    for (const void* control : controls)
        EXPECT_TRUE(panel_->IsEditorControl(control));
    EXPECT_FALSE(panel_->IsEditorControl(panel_->Knob(0)->Slider()));
    EXPECT_FALSE(panel_->IsEditorControl(nullptr));
    EXPECT_EQ(panel_->RowPanReadout(5), nullptr);
}

TEST_F(PanelTest, TopStripAndKnobsSendToTheHub) {
    Click(panel_->StopButton(), BPoint(5, 5));
    EXPECT_EQ(TakeOne().what, msg::flof);
    Click(panel_->RecButton(), BPoint(5, 5), Qt::RightButton);
    BMessage stepRecord = TakeOne();
    EXPECT_EQ(stepRecord.what, msg::frec);
    EXPECT_TRUE(stepRecord.HasInt32(field::step));
    // Rand's secondary click offers the random beat and the pattern generator.
    menus_.ChooseLabel("Random beat");
    Click(panel_->RandButton(), BPoint(5, 5), Qt::RightButton);
    EXPECT_EQ(menus_.LastLabels(), (std::vector<std::string>{"Random beat", "Generate pattern…"}));
    EXPECT_EQ(TakeOne().what, msg::bits);
    menus_.ChooseLabel("Generate pattern…");
    Click(panel_->RandButton(), BPoint(5, 5), Qt::RightButton);
    BMessage generator = TakeOne();
    EXPECT_EQ(generator.what, msg::glob);
    EXPECT_TRUE(generator.HasInt32(field::generator));
    EXPECT_FALSE(generator.HasInt32(field::which303));
    Click(panel_->RandButton(), BPoint(5, 5), Qt::RightButton); // dismissed: nothing
    Click(panel_->RandButton(), BPoint(5, 5));
    // Exactly one message also proves that the dismissed menu before it sent nothing.
    EXPECT_EQ(TakeOne().what, msg::note);
    // Entry 5 is "song", whose value is also 5.
    Choose(panel_->PlayModeSelector(), 5);
    BMessage mode = TakeOne();
    EXPECT_EQ(mode.what, msg::shfl);
    EXPECT_EQ(mode.FindInt32(field::mode), 5);
    // The effect and filter selectors only show.
    Choose(panel_->EffectSelector(), 0);
    EXPECT_TRUE(hub_->Take().empty());
}

// MIDI learn: a secondary click on a knob, LFO or tempo slider offers learning and forgetting;
// the armed slider is marked until the hub reports the learned controller, and Esc or a second
// secondary click takes the learn back. The slider itself does not move.
TEST_F(PanelTest, SecondaryClicksOnSlidersLearnAndForgetControllers) {
    // Parameter codes are unsigned but travel as int32, so they are cast back before the
    // comparison; a code of 0 in 'lrna' means that learning is called off.
    const auto expectParam = [this](uint32_t what, uint32_t code) {
        BMessage got = TakeOne();
        EXPECT_EQ(got.what, what);
        EXPECT_EQ(uint32_t(got.FindInt32(field::param)), code);
    };
    struct Case {
        const char* name;
        Slider* slider;
        uint32_t code;
    };
    const Case cases[] = {
        {"cutoff", panel_->KnobFor(msg::cutf)->Slider(), msg::cutf},
        {"filter attack", panel_->KnobFor(msg::attf)->Slider(), msg::attf},
        {"LFO 3 rate", panel_->LfoControlFor(msg::lf3r)->Slider(), msg::lf3r},
        {"tempo", panel_->PatternEditor()->TempoControl()->Slider(), msg::temp},
    };
    // Each pass has to end with nothing armed and the hub's messages taken, since the next case
    // uses the same panel.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Slider* slider = c.slider;
        const auto marked = [&] { return slider->IsMarked(); };
        const auto position = [&] { return slider->Position(); };
        const float before = position();

        menus_.ChooseLabel("Learn MIDI controller");
        Click(slider, BPoint(2, 2), Qt::RightButton);
        EXPECT_EQ(menus_.LastLabels(),
                  (std::vector<std::string>{"Learn MIDI controller", "Forget MIDI controller"}));
        expectParam(msg::lrna, c.code);
        EXPECT_TRUE(marked());
        EXPECT_EQ(PixelAt(Grab(slider), 0, 0), palette::learnMark) << "the frame shows it";
        EXPECT_EQ(panel_->Learn().Armed(), c.code);
        EXPECT_EQ(position(), before) << "a secondary click moves no thumb";

        // The hub learned it: the mark goes, nothing more is sent.
        BMessage learned(msg::lrnd);
        learned.AddInt32(field::param, int32_t(c.code));
        learned.AddInt32(field::controller, 40);
        Post(learned);
        EXPECT_FALSE(marked());
        EXPECT_NE(PixelAt(Grab(slider), 0, 0), palette::learnMark);
        EXPECT_EQ(panel_->Learn().Armed(), 0u);
        EXPECT_TRUE(hub_->Take().empty());

        // Armed again, Esc takes it back (the panel has the keyboard while it waits).
        menus_.ChooseLabel("Learn MIDI controller");
        Click(slider, BPoint(2, 2), Qt::RightButton);
        expectParam(msg::lrna, c.code);
        FunctionKey(Qt::Key_Escape);
        expectParam(msg::lrna, 0);
        EXPECT_FALSE(marked());

        // Armed again, a second secondary click takes it back without a menu.
        menus_.ChooseLabel("Learn MIDI controller");
        Click(slider, BPoint(2, 2), Qt::RightButton);
        expectParam(msg::lrna, c.code);
        // Counting menus shows that the second click was used up by the cancel; had a menu opened,
        // its choice could have armed the slider again.
        const int32_t menusShown = menus_.MenusShown();
        Click(slider, BPoint(2, 2), Qt::RightButton);
        EXPECT_EQ(menus_.MenusShown(), menusShown);
        expectParam(msg::lrna, 0);
        EXPECT_FALSE(marked());

        menus_.ChooseLabel("Forget MIDI controller");
        Click(slider, BPoint(2, 2), Qt::RightButton);
        expectParam(msg::lrnf, c.code);
        EXPECT_FALSE(marked());

        // A dismissed menu sends nothing; a primary click still moves the thumb.
        menus_.Dismiss();
        Click(slider, BPoint(2, 2), Qt::RightButton);
        EXPECT_TRUE(hub_->Take().empty());
    }

    // Learning another control while one waits moves the mark to it.
    Slider* cutoff = panel_->KnobFor(msg::cutf)->Slider();
    Slider* resonance = panel_->KnobFor(msg::reso)->Slider();
    menus_.ChooseLabel("Learn MIDI controller");
    Click(cutoff, BPoint(2, 2), Qt::RightButton);
    menus_.ChooseLabel("Learn MIDI controller");
    Click(resonance, BPoint(2, 2), Qt::RightButton);
    // Two messages, one per learn: moving the mark sends no separate cancel for the cutoff.
    std::vector<BMessage> got = hub_->Take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(uint32_t(got[1].FindInt32(field::param)), msg::reso);
    EXPECT_FALSE(cutoff->IsMarked());
    EXPECT_TRUE(resonance->IsMarked());
    // A report for another parameter leaves the waiting one marked.
    BMessage other(msg::lrnd);
    // The report names the cutoff, as a late answer to the earlier learn would.
    other.AddInt32(field::param, int32_t(msg::cutf));
    Post(other);
    EXPECT_TRUE(resonance->IsMarked());
}

TEST(COnlyWindowTest, ClosingAsksTheApplicationToQuit) {
    auto* app = new AppStandIn;
    app->Run();
    auto* window = new COnlyWindow(BRect(20, 20, 670, 458), "Brume62 Ul-1.00", app);
    EXPECT_EQ(window->Type(), B_TITLED_WINDOW);
    EXPECT_TRUE(window->Flags() & B_NOT_RESIZABLE);
    EXPECT_TRUE(window->Flags() & B_NOT_ZOOMABLE);
    window->Show();
    Pump();
    window->PostMessage(B_QUIT_REQUESTED);
    Pump();
    // The application's answer comes on its own thread; ask it behind the request.
    BMessage reply;
    // This send waits for its reply: the ping queues behind the quit request, so once the reply is
    // back the request has been counted.
    BMessenger(app).SendMessage(FourCC("ping"), &reply);
    EXPECT_EQ(app->quitRequests.load(), 1);
    app->Lock();
    app->Quit();
}

} // namespace
