#include "ui/bank/BankWindow.h"
#include "WidgetTestSupport.h"
#include "hub/MessHandler.h"
#include "kit/app/MainLoop.h"
#include "kit/interface/Bitmap.h"
#include "kit/interface/DragAndDrop.h"
#include "kit/interface/PopUpMenu.h"
#include "rack/MessageCodes.h"
#include "ui/bank/BankBackView.h"
#include "ui/bank/BankWidget.h"
#include "ui/pattern/SeqEdit.h"
#include "ui/song/SongEdit.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/ModeCtrl.h"
#include "ui/widgets/MyButton.h"
#include "ui/widgets/NumCtrl.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const ValueName kKit[] = {{"kick", 0}, {"snare", 1}, {"hat", 2}};

// Every slot of both banks carries marks of its own, so a row shows which records it read.
int8_t NoteMark(int bank, int slot) {
    return int8_t(40 + 20 * bank + slot);
}
uint8_t BeatMark(int bank, int slot) {
    return uint8_t(1 + 20 * bank + slot);
}
// Living patterns too: step 0's probability and drum line 0's hit on step 0.
uint8_t ChanceMark(int bank, int slot) {
    return uint8_t(5 * (8 * bank + slot));
}

// Points inside a bank widget (65 by 90): the quadrants and the middle, which is in none.
const BPoint kSeq(10, 10);
const BPoint kDrum(50, 10);
const BPoint kSlid(10, 80);
const BPoint kSong(50, 80);
const BPoint kMiddle(32, 45);
const BPoint kOutside(32, -15);

// The hub's mirroring into the bank window's rows, as the application wires it.
class RowMirror : public NoWindows {
public:
    void MirrorToRowEditor(int32_t bank, int32_t slot, EditorCall call) override {
        if (window)
            window->RunOnRowEditor(bank, slot, std::move(call));
    }
    BankWindow* window = nullptr;
};

// The bank window against a real hub on a loop the test pumps. What the window's controls
// send goes to the recorder of the test's other window, unless a test points it at the hub.
class BankWindowTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        SetMenuTracker(&menus_);
        SetDragTracker(&drags_);
        MessHandler::Setup setup;
        setup.windows = &mirror_;
        hub_ = new MessHandler("MyMess", 120, setup);
        RackState& state = hub_->MutableState();
        for (int b = 0; b < kBankCount; ++b)
            for (int s = 0; s < kSlotCount; ++s) {
                state.banks[b].sequences[s].notes[0] = NoteMark(b, s);
                state.banks[b].drumMaps[s].patterns[0].velocity[0] = BeatMark(b, s);
                state.banks[b].sequenceExtensions[s].probability[0] = ChanceMark(b, s);
                state.banks[b].drumMapExtensions[s].probability[0][0] = ChanceMark(b, s);
            }
        hub_->RunOn(loop_);
        bank_ = new BankWindow(ValueNameTable(kKit, 3), hub_);
        bank_->SetTarget(recorder());
        mirror_.window = bank_;
        // The hub answers the rows before the window is shown, as it may at start-up.
        loop_.RunUntilIdle();
        bank_->Show();
        Pump();
    }
    void TearDown() override {
        mirror_.window = nullptr;
        if (bank_) {
            bank_->Lock();
            bank_->Quit();
            Pump();
        }
        hub_->Quit();
        loop_.RunUntilIdle();
        SetDragTracker(nullptr);
        SetMenuTracker(nullptr);
        WidgetTest::TearDown();
    }

    // The window's queue, then the hub's loop, then the window's queue again.
    void Settle() {
        Pump();
        loop_.RunUntilIdle();
        Pump();
    }

    void Choose(ModeCtrl* selector, const char* label) {
        menus_.ChooseLabel(label);
        Click(selector->Field(), BPoint(3, 5));
        Settle();
    }

    // The row shows the records of (bank, slot) and names them in what it sends.
    void ExpectRowShows(int row, int bank, int slot) {
        SeqEdit* editor = bank_->RowEditor(row);
        EXPECT_EQ(editor->Bank(), bank);
        EXPECT_EQ(editor->Which303(), slot);
        EXPECT_EQ(bank_->RowBankSelector(row)->Value(), bank);
        EXPECT_EQ(bank_->RowWhichSelector(row)->Value(), slot);
        EXPECT_EQ(std::string(editor->NoteField(0)->Text()), std::to_string(NoteMark(bank, slot)))
            << "row " << row;
        EXPECT_EQ(editor->DrumMap().patterns[0].velocity[0], BeatMark(bank, slot)) << "row " << row;
        EXPECT_EQ(editor->Chances().probability[0], ChanceMark(bank, slot)) << "row " << row;
        EXPECT_EQ(editor->DrumChances().probability[0][0], ChanceMark(bank, slot)) << "row " << row;
        EXPECT_EQ(bank_->FindRowEditor(bank, slot), editor);
    }

    ManualMainLoop loop_;
    RowMirror mirror_;
    MessHandler* hub_ = nullptr;
    BankWindow* bank_ = nullptr;
    ScriptedMenuTracker menus_;
    RecordingDragTracker drags_;
};

// A row's Generate button asks the hub for the generator on the pattern the row shows now.
TEST_F(BankWindowTest, ARowsGenerateButtonOpensTheGeneratorOnItsPattern) {
    Choose(bank_->RowWhichSelector(1), "3");
    Choose(bank_->RowBankSelector(1), "Running");
    Click(bank_->RowGenerateButton(1), BPoint(5, 5));
    Settle();
    ASSERT_EQ(sent().size(), 1u);
    const BMessage& open = sent()[0];
    EXPECT_EQ(open.what, msg::glob);
    EXPECT_TRUE(open.HasInt32(field::generator));
    EXPECT_EQ(open.FindInt32(field::bank), 0);
    EXPECT_EQ(open.FindInt32(field::which303), 3);
    EXPECT_STREQ(bank_->RowGenerateButton(0)->Label(), "Generate…");
}

TEST_F(BankWindowTest, TwoRowsOfBankAShowTheHubsRecords) {
    EXPECT_STREQ(bank_->Title(), "Brume62 Bank Control");
    // 165 high, and 123 more for each of the two rows.
    EXPECT_EQ(bank_->Bounds(), BRect(0, 0, 530, 411));
    EXPECT_EQ(bank_->Background()->Frame(), bank_->Bounds());
    ASSERT_EQ(bank_->CountRows(), 2);
    EXPECT_EQ(bank_->RowEditor(1)->Frame(), BRect(5, 285, 505, 388));
    ExpectRowShows(0, 1, 0);
    ExpectRowShows(1, 1, 1);
    EXPECT_EQ(bank_->FindRowEditor(0, 0), nullptr);
    EXPECT_EQ(bank_->FindRowEditor(1, 2), nullptr);
    EXPECT_EQ(bank_->WidgetAt(7)->Frame(), BRect(460, 30, 525, 120));
    EXPECT_TRUE(sent().empty());
}

TEST_F(BankWindowTest, ARowRefusesThePairAnotherRowShows) {
    // Row 1 on bank A asks for 303 0, which row 0 shows: set back, nothing else changes.
    Choose(bank_->RowWhichSelector(1), "0");
    ExpectRowShows(1, 1, 1);
    ExpectRowShows(0, 1, 0);
    EXPECT_STREQ(bank_->RowWhichSelector(1)->Field()->Text(), "1");

    // Once row 0 moves to the running bank, row 1 may take 303 0 of bank A; then row 1 may
    // not go to the running bank.
    Choose(bank_->RowBankSelector(0), "Running");
    ExpectRowShows(0, 0, 0);
    Choose(bank_->RowWhichSelector(1), "0");
    ExpectRowShows(1, 1, 0);
    Choose(bank_->RowBankSelector(1), "Running");
    ExpectRowShows(1, 1, 0);
    EXPECT_STREQ(bank_->RowBankSelector(1)->Field()->Text(), "A");
    EXPECT_EQ(bank_->FindRowEditor(1, 1), nullptr);
    EXPECT_TRUE(sent().empty()) << "row selectors talk to the window only";
}

TEST_F(BankWindowTest, ARowReloadsFromTheHubsCopyOfItsNewPair) {
    // The hub's record changes after the window was built; the row reads it only when it
    // asks, and it asks when it moves to that pair.
    hub_->MutableState().banks[1].sequences[5].notes[0] = 99;
    Choose(bank_->RowWhichSelector(1), "4");
    menus_.ChooseLabel("5");
    Click(bank_->RowWhichSelector(1)->Field(), BPoint(3, 5));
    Pump();
    EXPECT_EQ(bank_->RowEditor(1)->Which303(), 5);
    EXPECT_EQ(std::string(bank_->RowEditor(1)->NoteField(0)->Text()),
              std::to_string(NoteMark(1, 4)))
        << "nothing is read until the hub answers";
    loop_.RunUntilIdle();
    Pump();
    EXPECT_STREQ(bank_->RowEditor(1)->NoteField(0)->Text(), "99");
    EXPECT_EQ(bank_->RowEditor(1)->DrumMap().patterns[0].velocity[0], BeatMark(1, 5));

    // Two moves before the hub answers: the row ends with the records of its last pair.
    menus_.ChooseLabel("2");
    Click(bank_->RowWhichSelector(1)->Field(), BPoint(3, 5));
    menus_.ChooseLabel("Running");
    Click(bank_->RowBankSelector(1)->Field(), BPoint(3, 5));
    Settle();
    ExpectRowShows(1, 0, 2);

    // The row's edits name its new pair.
    bank_->RowEditor(1)->SetTarget(recorder());
    Click(bank_->RowEditor(1)->RollButtonAt(3), BPoint(5, 5));
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent().back().what, msg::serl);
    EXPECT_EQ(sent().back().FindInt32(field::bank), 0);
    EXPECT_EQ(sent().back().FindInt32(field::which303), 2);
}

TEST_F(BankWindowTest, TheHubsChangesReachTheRowsShowingThem) {
    bank_->SetTarget(hub_);
    // Store 303 0's running pattern into bank A slot 0, which row 0 shows.
    Click(bank_->WidgetAt(0), kSeq, Qt::RightButton);
    Settle();
    EXPECT_EQ(hub_->State().banks[1].sequences[0].notes[0], NoteMark(0, 0));
    EXPECT_EQ(std::string(bank_->RowEditor(0)->NoteField(0)->Text()),
              std::to_string(NoteMark(0, 0)));
    EXPECT_EQ(bank_->RowEditor(0)->DrumMap().patterns[0].velocity[0], BeatMark(1, 0));

    // Exchange: both rows show what the running bank held.
    Click(bank_->ExchangeButton(), BPoint(10, 8));
    Settle();
    EXPECT_EQ(std::string(bank_->RowEditor(1)->NoteField(0)->Text()),
              std::to_string(NoteMark(0, 1)));
    EXPECT_EQ(bank_->RowEditor(1)->DrumMap().patterns[0].velocity[0], BeatMark(0, 1));

    // From another thread, as the hub calls it; a pair no row shows runs nothing.
    bool ranOnHidden = false;
    std::thread hubThread([&] {
        bank_->RunOnRowEditor(1, 1, [](PatternEditorSink& e) { e.SetRange(2, 9, 3.0f); });
        bank_->RunOnRowEditor(0, 5, [&](PatternEditorSink&) { ranOnHidden = true; });
    });
    hubThread.join();
    Pump();
    EXPECT_EQ(bank_->RowEditor(1)->Start(), 2);
    EXPECT_EQ(bank_->RowEditor(1)->End(), 9);
    EXPECT_EQ(bank_->RowEditor(0)->Start(), 0);
    EXPECT_FALSE(ranOnHidden);
}

TEST_F(BankWindowTest, ARowsStepMenuSetsItsPatternsProbabilityInTheHub) {
    bank_->SetTarget(hub_);
    menus_.ChooseLabel("3 strikes");
    ClickText(bank_->RowEditor(1)->VelocityField(6)->TextView(), Qt::RightButton);
    Settle();
    EXPECT_EQ(hub_->State().banks[1].sequenceExtensions[1].ratchet[6], 3);
    EXPECT_EQ(hub_->History().UndoCount(), 1u);
    // The hub's undo reaches the row.
    BMessage undo(msg::undo);
    hub_->PostMessage(&undo);
    Settle();
    EXPECT_EQ(bank_->RowEditor(1)->Chances().ratchet[6], 1);
}

TEST_F(BankWindowTest, ClicksOnAWidgetSendItsSelectedQuadrants) {
    struct Field {
        const char* name;
        int32_t value;
    };
    struct Case {
        int widget;
        std::vector<BPoint> path; // press at the first point, moves, release at the last
        Qt::MouseButton button;
        uint32_t what;
        std::vector<Field> kinds; // in the order the message holds them
    };
    const Case cases[] = {
        // No quadrant under the press: only the banks.
        {0, {kMiddle}, Qt::LeftButton, msg::load, {}},
        {2, {kSeq}, Qt::RightButton, msg::stor, {{field::sequence, 2}}},
        {6, {kSong}, Qt::LeftButton, msg::load, {{field::song, 6}}},
        // Entering a quadrant toggles it: Seq on, Drum on, Seq off again.
        {1, {kSeq, kDrum, kSeq}, Qt::LeftButton, msg::load, {{field::drummap, 1}}},
        // Song, Drum, Seq, Slid is the order of the fields.
        {7,
         {kSlid, kMiddle, kSeq, kMiddle, kDrum, kSong},
         Qt::LeftButton,
         msg::load,
         {{field::song, 7}, {field::drummap, 7}, {field::sequence, 7}, {field::slider, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget);
        recorder()->messages.clear();
        BankWidget* widget = bank_->WidgetAt(c.widget);
        Press(widget, c.path.front(), c.button);
        EXPECT_EQ(widget->Value(), 1);
        for (size_t i = 1; i < c.path.size(); ++i)
            MoveTo(widget, c.path[i], c.button);
        Release(widget, c.path.back(), c.button);
        EXPECT_EQ(widget->Value(), 0);
        EXPECT_EQ(widget->Selected(), BankWidget::Selection{});
        ASSERT_EQ(sent().size(), 1u);
        const BMessage& m = sent()[0];
        EXPECT_EQ(m.what, c.what);
        ASSERT_EQ(m.CountNames(B_ANY_TYPE), int32_t(2 + c.kinds.size()));
        EXPECT_EQ(m.FindInt32(field::source), 1);
        EXPECT_EQ(m.FindInt32(field::dest), 0);
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            const char* name = nullptr;
            type_code type = 0;
            ASSERT_EQ(m.GetInfo(B_ANY_TYPE, int32_t(2 + i), &name, &type), B_OK);
            EXPECT_STREQ(name, c.kinds[i].name);
            EXPECT_EQ(m.FindInt32(name), c.kinds[i].value);
        }
    }
    EXPECT_EQ(drags_.CountDrags(), 0);
}

TEST_F(BankWindowTest, SourceAndDestNameTheBanksAndAStrayReleaseSendsNothing) {
    Choose(bank_->SourceSelector(), "Running");
    Choose(bank_->DestSelector(), "A");
    EXPECT_EQ(bank_->SourceBank(), 0);
    EXPECT_EQ(bank_->DestBank(), 1);
    EXPECT_TRUE(sent().empty()) << "Source and Dest stay in the window";

    BankWidget* widget = bank_->WidgetAt(3);
    Click(widget, kSlid, Qt::RightButton);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].what, msg::stor);
    EXPECT_EQ(sent()[0].FindInt32(field::source), 0);
    EXPECT_EQ(sent()[0].FindInt32(field::dest), 1);
    EXPECT_EQ(sent()[0].FindInt32(field::slider), 3);

    // Out of the box with nothing selected: no drag, and the release outside sends nothing.
    Press(widget, kMiddle);
    MoveTo(widget, kOutside);
    Release(widget, kOutside);
    EXPECT_EQ(drags_.CountDrags(), 0);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(widget->Value(), 0);
}

TEST_F(BankWindowTest, TheButtonsAndLoadSyncSendTheirRequests) {
    struct Case {
        const char* what;
        std::function<void()> act;
        uint32_t code; // 0: nothing is sent
        std::vector<std::pair<const char*, int32_t>> fields;
    };
    const Case cases[] = {
        {"Config, primary",
         [&] { Click(bank_->ConfigButton(), BPoint(10, 8)); },
         msg::load,
         {{field::config, 0}}},
        {"Config, secondary",
         [&] { Click(bank_->ConfigButton(), BPoint(10, 8), Qt::RightButton); },
         msg::load,
         {{field::config, 0}, {field::source, 0}, {field::dest, 1}}},
        {"Exchange, primary",
         [&] { Click(bank_->ExchangeButton(), BPoint(10, 8)); },
         msg::exch,
         {}},
        {"Exchange, secondary",
         [&] { Click(bank_->ExchangeButton(), BPoint(10, 8), Qt::RightButton); },
         0,
         {}},
        {"Load Sync Off",
         [&] { Choose(bank_->LoadSyncSelector(), "Off"); },
         msg::setm,
         {{field::load, 0}, {field::mode, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder()->messages.clear();
        c.act();
        if (c.code == 0) {
            EXPECT_TRUE(sent().empty());
            continue;
        }
        ASSERT_EQ(sent().size(), 1u);
        const BMessage& m = sent()[0];
        EXPECT_EQ(m.what, c.code);
        EXPECT_EQ(m.CountNames(B_INT32_TYPE), int32_t(c.fields.size()));
        for (const auto& [name, value] : c.fields) {
            ASSERT_TRUE(m.HasInt32(name)) << name;
            EXPECT_EQ(m.FindInt32(name), value) << name;
        }
        EXPECT_FALSE(m.HasInt32(field::which303));
    }
}

TEST_F(BankWindowTest, DraggingSeqOntoAnotherWidgetLoadsItIntoThat303) {
    BankWidget* from = bank_->WidgetAt(3);
    Press(from, kSeq);
    MoveTo(from, BPoint(30, 50)); // still inside: no drag yet
    EXPECT_EQ(drags_.CountDrags(), 0);
    MoveTo(from, kOutside);
    ASSERT_EQ(drags_.CountDrags(), 1);
    EXPECT_EQ(drags_.DragSource(0), from);
    EXPECT_EQ(from->Value(), 0) << "the widget is at rest once the drag starts";
    Release(from, kOutside);
    EXPECT_TRUE(sent().empty()) << "a drag is not a click";

    const BMessage dragged = drags_.DraggedMessage(0);
    EXPECT_EQ(dragged.what, msg::load);
    EXPECT_EQ(dragged.FindInt32(field::sequence), 3);
    BPoint grab;
    DropPoint(&dragged, &grab);
    EXPECT_EQ(grab, BankWidget::kDragGrab);

    ASSERT_TRUE(SimulateDrop(bank_->WidgetAt(5), dragged, kMiddle));
    Pump();
    ASSERT_EQ(sent().size(), 1u);
    const BMessage& request = sent()[0];
    EXPECT_EQ(request.what, msg::load);
    EXPECT_EQ(request.CountNames(B_ANY_TYPE), 4) << "source, dest, sequence, which303";
    EXPECT_EQ(request.FindInt32(field::sequence), 3);
    EXPECT_EQ(request.FindInt32(field::which303), 5);
    EXPECT_EQ(request.FindInt32(field::source), 1);
    EXPECT_EQ(request.FindInt32(field::dest), 0);

    // A slot dragged with the secondary button ('stor') is not taken by a widget.
    BMessage store(dragged);
    store.what = msg::stor;
    SimulateDrop(bank_->WidgetAt(5), store, kMiddle);
    Pump();
    EXPECT_EQ(sent().size(), 1u);

    // At the hub: bank A's pattern 3 is now 303 5's running pattern.
    bank_->SetTarget(hub_);
    ASSERT_TRUE(SimulateDrop(bank_->WidgetAt(5), dragged, kMiddle));
    Settle();
    EXPECT_EQ(hub_->State().banks[0].sequences[5].notes[0], NoteMark(1, 3));
    EXPECT_EQ(hub_->State().banks[0].sequences[4].notes[0], NoteMark(0, 4));
}

TEST_F(BankWindowTest, DraggingSongOntoTheSongEditorAppendsItsSteps) {
    const SongStep kept{-1, 0xFF, 0, 0, 0, -1, 0, -1};
    const std::vector<SongStep> song4 = {{-1, 0xFF, 0, 4, 0, 1, 0, -1},
                                         {-1, 0xFF, 0, 5, 0, 2, 0, -1}};
    hub_->MutableState().banks[1].songs[4].SetSteps(song4);
    auto* songs = new SongEdit(BRect(10, 10, 300, 26));
    Add(songs);
    songs->SetTarget(recorder());
    songs->SetHub(hub_);
    const std::vector<SongStep> before = {kept, kept};
    songs->SetSong(before.data(), 2);

    BankWidget* widget = bank_->WidgetAt(4);
    Press(widget, kSong);
    MoveTo(widget, BPoint(80, 80));
    ASSERT_EQ(drags_.CountDrags(), 1);
    Release(widget, BPoint(80, 80));
    const BMessage dragged = drags_.DraggedMessage(0);
    EXPECT_EQ(dragged.FindInt32(field::song), 4);

    ASSERT_TRUE(SimulateDrop(songs, dragged, BPoint(41, 11)));
    Settle();
    const int8_t sequences[] = {0, 4, 5, 0};
    ASSERT_EQ(songs->CountSteps(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(songs->Steps()[size_t(i)].sequence, sequences[i]) << i;
    EXPECT_EQ(songs->Steps()[2].slider, 2);
    EXPECT_EQ(songs->CurrentStep(), 2);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].what, msg::seqr);
}

TEST_F(BankWindowTest, WidgetsDrawTheirStateAndTheBackgroundItsBoxesOverTheTile) {
    BankWidget* widget = bank_->WidgetAt(0);
    const BRect drum = widget->QuadrantRect(BankWidget::kDrum);
    const BPoint body(32, 30); // inside the box, outside the quadrants and the number
    auto at = [](const QImage& image, BPoint p) { return PixelAt(image, int(p.x), int(p.y)); };
    const BPoint inDrum(drum.right - 2, drum.top + 2);

    QImage rest = Grab(widget);
    EXPECT_EQ(at(rest, body), palette::blue);
    EXPECT_EQ(at(rest, inDrum), Darken(palette::blue, 30));

    Press(widget, kDrum);
    QImage pressed = Grab(widget);
    const rgb_color base = Darken(palette::blue, 30);
    EXPECT_EQ(at(pressed, body), base);
    EXPECT_EQ(at(pressed, inDrum), palette::red);
    EXPECT_EQ(at(pressed, BPoint(10, 4)), Darken(base, 30)) << "Seq, not selected";
    Release(widget, kDrum);
    EXPECT_EQ(at(Grab(widget), inDrum), Darken(palette::blue, 30));

    // The drag icon shows the dragged kinds.
    BankWidget::Selection songOnly{};
    songOnly[BankWidget::kSong] = true;
    const auto icon = BankWidget::MakeDragIcon(songOnly);
    ASSERT_TRUE(icon && icon->IsValid());
    EXPECT_EQ(icon->Bounds(), BRect(0, 0, 31, 31));
    const QImage& pixels = icon->Image();
    EXPECT_EQ(PixelAt(pixels, 22, 22), palette::red);
    EXPECT_EQ(PixelAt(pixels, 9, 9), Darken(palette::blue, 30));

    // Without a tile the view colour shows; with one, it shows outside the boxes only.
    BankBackView* back = bank_->Background();
    EXPECT_EQ(at(Grab(back), BPoint(528, 2)), palette::purple);
    BBitmap tile(BRect(0, 0, 3, 3), B_RGB32);
    const uint32_t green = 0xFF00C000; // B_RGB32: blue, green, red, alpha in memory
    std::vector<uint32_t> bits(16, green);
    tile.SetBits(bits.data(), int32_t(bits.size() * 4), 0, B_RGB32);
    bank_->SetBackgroundTile(&tile);
    QImage tiled = Grab(back);
    EXPECT_EQ(at(tiled, BPoint(528, 2)), make_color(0, 0xC0, 0));
    EXPECT_EQ(at(tiled, BPoint(130, 26)), palette::purple) << "inside the top box";
    EXPECT_EQ(at(tiled, BPoint(300, 140)), palette::purple) << "inside row 0's box";
    EXPECT_EQ(at(tiled, BPoint(520, 200)), make_color(0, 0xC0, 0)) << "right of the rows";
}

TEST_F(BankWindowTest, AQuitRequestHidesTheWindowUntilTheRackQuits) {
    const BMessenger window(bank_);
    bank_->PostMessage(B_QUIT_REQUESTED);
    Pump();
    EXPECT_TRUE(window.IsValid());
    EXPECT_TRUE(bank_->IsHidden());

    bank_->Show();
    Pump();
    EXPECT_FALSE(bank_->IsHidden());
    bank_->QuitWithRack();
    Pump();
    EXPECT_FALSE(window.IsValid());
    bank_ = nullptr;
}

} // namespace
