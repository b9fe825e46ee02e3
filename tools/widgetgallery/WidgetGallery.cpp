// Every control widget in one window, for a person to try: drag the sliders and knobs,
// type in the fields, click the buttons with each mouse button and with Shift or Control.
// The line at the bottom (and standard error) shows each message a control sends.

#include "kit/interface/Bitmap.h"
#include "kit/interface/InterfaceKit.h"
#include "kit/interface/StringView.h"
#include "kit/interface/Window.h"
#include "rack/Choices.h"
#include "rack/MessageCodes.h"
#include "ui/metronome/MetroGnome.h"
#include "ui/song/BitmapCtrl.h"
#include "ui/song/StepCtrl.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/ModeCtrl.h"
#include "ui/widgets/MyButton.h"
#include "ui/widgets/NumCtrl.h"
#include "ui/widgets/ParamControl.h"
#include "ui/widgets/TPot.h"
#include "ui/widgets/TiledView.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Code of the messages the ticker thread posts to its own window. MessageReceived handles them
// first, so they stay out of the status line.
constexpr uint32_t kTick = FourCC("gtck");

// Gives the value -1, the lowest the Note field accepts, the name "Off".
const ValueName kOff[] = {{"Off", -1}};

// Turns a message into one line of text: the code in quotes, then "name = value" for each float
// and int32 field. The walk asks for the fields by index until GetInfo stops answering B_OK. The
// value is then looked up by name, so a field holding several values shows its first.
std::string Describe(const BMessage* message) {
    // The code is split with its highest byte first, so 0x6d757465 reads "mute". The fifth element
    // ends the string.
    char code[5] = {char(message->what >> 24), char(message->what >> 16), char(message->what >> 8),
                    char(message->what), 0};
    std::string text = std::string("'") + code + "'";
    const char* name = nullptr;
    type_code type = 0;
    for (int32_t i = 0; message->GetInfo(B_ANY_TYPE, i, &name, &type) == B_OK; ++i) {
        char value[64] = "";
        if (type == B_FLOAT_TYPE) {
            std::snprintf(value, sizeof value, "%g", double(message->FindFloat(name)));
        } else if (type == B_INT32_TYPE) {
            std::snprintf(value, sizeof value, "%d", message->FindInt32(name));
        } else {
            // Fields of other types, such as pointers, have no readable form here and are left
            // out.
            continue;
        }
        text += std::string("  ") + name + " = " + value;
    }
    return text;
}

// Owns the ticker thread as well as the controls. The controls report to the window, which prints
// what they send and carries out the step control's requests.
class GalleryWindow : public BWindow {
public:
    explicit GalleryWindow(QtMainLoop& loop)
        : BWindow(BRect(80, 80, 719, 459), "Brume62 widgets", B_TITLED_WINDOW,
                  B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
          loop_(loop) {
        Build();
        // Started after Build, because the ticks it posts make MessageReceived use metronome_,
        // which is null until then.
        ticker_ = std::thread([this] { Tick(); });
    }
    ~GalleryWindow() override {
        // The flag has to fall before the join, or Tick would loop on and the join would never
        // return. The wait lasts about one tick at most, 125 ms. Destroying a std::thread that is
        // still joinable would end the program.
        running_ = false;
        ticker_.join();
    }

    bool QuitRequested() override {
        // Ends the Run call in main, so closing this window ends the program.
        loop_.Quit();
        return true;
    }

    void MessageReceived(BMessage* message) override {
        // Ticks come eight times a second and return early. Otherwise they would overwrite the
        // text of the last control used.
        if (message->what == kTick) {
            metronome_->SetStep(message->FindInt32(field::step));
            return;
        }
        // The window, not the control, decides on the new count. Build starts with 3 steps, so
        // thirteen of these messages reach 16; later ones are still shown below but change
        // nothing.
        if (message->what == msg::aste && steps_->StepCount() < 16)
            steps_->SetStepCount(steps_->StepCount() + 1);
        if (message->what == msg::sste) {
            // The chosen step arrives in the "mode" field. It is applied here, then the control is
            // redrawn.
            steps_->SetCurrentStep(message->FindInt32(field::mode));
            steps_->Invalidate();
        }
        const std::string text = Describe(message);
        std::fprintf(stderr, "%s\n", text.c_str());
        status_->SetText(text.c_str());
    }

private:
    // Lays out the controls at fixed coordinates inside one tiled background view, and makes this
    // window the target of every control that sends messages. Only the views that later messages
    // touch are kept as members.
    void Build() {
        auto* back = new TiledView(Bounds(), "background", B_FOLLOW_ALL, B_WILL_DRAW);
        back->SetViewColor(palette::purple);
        BBitmap tile(BRect(0, 0, 15, 15), B_RGB32);
        std::vector<uint32_t> pixels(16 * 16);
        // Paints a checkerboard of 8-pixel squares: an even sum of the square's column and row
        // gives the darker purple, an odd one the lighter. Pixel (8, 0) sums to 1 and is light;
        // (8, 8) sums to 2 and is dark again.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                pixels[size_t(y * 16 + x)] = ((x / 8 + y / 8) % 2) ? 0xffb400b4 : 0xffa000a0;
        tile.SetBits(pixels.data(), int32_t(pixels.size() * 4), 0, B_RGB32);
        back->SetTile(&tile);
        AddChild(back);

        // Made before the cutoff slider because that slider takes it as an argument; the tempo
        // slider gets none.
        auto* readout = new BStringView(BRect(460, 10, 500, 26), "readout", "");
        back->AddChild(readout);
        auto* cutoff = new ParamControl(BRect(10, 10, 452, 26), FourCC("cutf"), "Cutoff", "Cutoff",
                                        "0.5", 0, 0.5f, 1, 0.01f, readout);
        auto* tempo = new ParamControl(BRect(10, 32, 452, 48), FourCC("temp"), "Tempo", "Tempo",
                                       "120", 10, 120, 300, 1, nullptr);
        back->AddChild(cutoff);
        back->AddChild(tempo);
        cutoff->SetTarget(this);
        tempo->SetTarget(this);

        auto* note = new NumCtrl(BRect(10, 56, 120, 72), "Note", "Note", "Off",
                                 new BMessage(FourCC("edsq")), B_FOLLOW_NONE, B_WILL_DRAW, 1, 0);
        note->SetDivider(40);
        note->SetRange(-1, 1, 127);
        note->SetValueNames(kOff, 1);
        auto* vel = new NumCtrl(BRect(130, 56, 240, 72), "Vel", "Vel", "80",
                                new BMessage(FourCC("edsq")), B_FOLLOW_NONE, B_WILL_DRAW, 0, 0);
        vel->SetDivider(40);
        vel->SetRange(0, 80, 127);
        vel->SetStep(0.1f);
        back->AddChild(note);
        back->AddChild(vel);
        // Each field names the other as next, so moving the focus on goes round between the two.
        note->SetNextFocus(vel->TextView());
        vel->SetNextFocus(note->TextView());
        note->SetTarget(this);
        vel->SetTarget(this);

        const char* potNames[] = {"Tn", "Lv", "Pn"};
        for (int i = 0; i < 3; ++i) {
            const float x = 10 + 40 * i;
            // Adding i changes the last letter of the code, so the three pots send 'kptn', 'kpto'
            // and 'kptp' and can be told apart in the status line.
            auto* message = new BMessage(FourCC("kptn") + uint32_t(i));
            auto* pot = new TPot(BRect(x, 80, x + 36, 104), potNames[i], potNames[i], message,
                                 nullptr, B_FOLLOW_NONE, B_WILL_DRAW);
            // The middle pot runs from 0 to 1, the outer two from -1 to 1. The starting value 0
            // lies within both ranges.
            pot->SetRange(i == 1 ? 0 : -1, 1);
            pot->SetLabelWidth(14);
            pot->SetValue(0);
            back->AddChild(pot);
            pot->SetTarget(this);
        }

        auto* rec =
            new MyButton(BRect(140, 82, 190, 100), "rec", "Rec", new BMessage(FourCC("frec")),
                         new BMessage(FourCC("frc2")), nullptr);
        back->AddChild(rec);
        rec->SetTarget(this);
        for (int i = 0; i < 4; ++i) {
            const float x = 200 + 27 * i;
            auto* message = new BMessage(FourCC("serl"));
            // All four buttons send the same code; this field, 0 to 3, tells which one was
            // clicked.
            message->AddInt32(field::drumBeat, i);
            auto* roll = new RollButton(BRect(x, 80, x + 25, 117), "", "", message);
            if (i >= 2)
                roll->SetFillColor(ScaleRed(palette::blue, 50));
            back->AddChild(roll);
            roll->SetTarget(this);
        }
        auto* mute =
            new MyCheckBox(BRect(320, 82, 374, 98), "mute", "Mute", new BMessage(FourCC("mute")));
        mute->SetBoxPosition(35);
        back->AddChild(mute);
        mute->SetTarget(this);

        auto* mode = new ModeCtrl(BRect(10, 130, 150, 146), "Mode", 0, kPlayModeChoices.values,
                                  kPlayModeChoices.count, new BMessage(msg::shfl));
        mode->SetFont(be_bold_font);
        back->AddChild(mode);
        mode->SetTarget(this);

        steps_ = new StepCtrl(BRect(160, 130, 207, 145));
        steps_->SetStepCount(3);
        back->AddChild(steps_);
        steps_->SetTarget(this);
        auto* flags =
            new BitmapCtrl(BRect(215, 130, 263, 145), "DM", 0xFF, 4, new BMessage(msg::sdrm));
        back->AddChild(flags);
        flags->SetTarget(this);

        metronome_ = new MetroGnome(BRect(10, 160, 91, 174), "", 16, B_FOLLOW_NONE, B_WILL_DRAW);
        back->AddChild(metronome_);

        const char* lfoNames[] = {"Rt", "Dp"};
        for (int i = 0; i < 2; ++i) {
            const float x = 470 + 23 * i;
            // As with the pots, the offset gives each slider its own code: 'lf1r', then 'lf1s'.
            auto* lfo = new VParamControl(BRect(x, 60, x + 23, 276), FourCC("lf1r") + uint32_t(i),
                                          lfoNames[i], lfoNames[i], "0.5", 0, 1, 0.05f);
            back->AddChild(lfo);
            lfo->SetTarget(this);
        }

        status_ = new BStringView(BRect(10, 350, 629, 370), "status", "");
        back->AddChild(status_);

        // The controls show the panel's grey, the background picture around them.
        for (int32_t i = 0; i < back->CountChildren(); ++i) {
            // Runs once every child has been added, since a view added later would miss the grey.
            BView* child = back->ChildAt(i);
            if (child != metronome_)
                child->SetViewColor(palette::grey);
        }
    }

    // Lights the metronome's steps in turn, as a playing 303 would.
    void Tick() {
        // Runs on the ticker thread, so it touches no view and only posts messages; the window
        // changes the metronome when it handles them. Sixteen steps of 125 ms make a round of two
        // seconds, and step 15 is followed by 0.
        int32_t step = 0;
        while (running_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(125));
            BMessage tick(kTick);
            tick.AddInt32(field::step, step);
            PostMessage(&tick);
            step = (step + 1) % 16;
        }
    }

    // Belongs to the kit object in main, which has to outlive the window.
    QtMainLoop& loop_;
    MetroGnome* metronome_ = nullptr;
    StepCtrl* steps_ = nullptr;
    BStringView* status_ = nullptr;
    // Atomic because the destructor writes it while the ticker thread reads it.
    std::atomic<bool> running_{true};
    std::thread ticker_;
};

} // namespace

int main(int argc, char** argv) {
    // Created before the window, which needs its loop, and alive until Run has returned.
    InterfaceKit kit(argc, argv);
    auto* window = new GalleryWindow(kit.Loop());
    window->Show();
    kit.Loop().Run();
    return 0;
}
