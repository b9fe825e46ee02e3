// Random messages of the rack's vocabulary delivered to the hub, as a confused or hostile
// peer could send them: codes the hub knows and some it does not, fields of the right and
// the wrong types, missing fields, indices out of range, huge value counts and raw records of
// every size. The hub runs with windows and an editor that check every index it hands them,
// the real MIDI controller on an in-memory service, and 303 instances that are loopers of
// this process. Load and save work in a private folder, on the paths a message may name.
//
// After each input the hub's state must still hold together: a running count of 1 to 8, a
// selected 303 among them, songs whose header matches their steps, living patterns with
// values a step can take.
#include "FuzzInput.h"
#include "QuietAlerts.h"
#include "ScratchFolder.h"
#include "hub/MessHandler.h"
#include "kit/app/Looper.h"
#include "kit/app/MainLoop.h"
#include "kit/app/Messenger.h"
#include "kit/midi/MemoryMidiService.h"
#include "midi/MidiControl.h"
#include "rack/MessageCodes.h"
#include "rack/PatternExtension.h"
#include "rack/RackRecords.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The trap kills the process, so the fuzzer records the input as a crash, and the line printed
// first tells which rule broke. Since this never returns, a check needs no else branch: whatever
// follows one may rely on the value being in range.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "hub dispatch: %s\n", what);
    __builtin_trap();
}

// Accepts 0 to kDrumPatternCount - 1. The negative test matters because the indices are signed and
// a message can carry -1.
void CheckPattern(int32_t pattern) {
    if (pattern < 0 || pattern >= kDrumPatternCount)
        Fail("drum line out of range");
}
void CheckStep(int32_t step) {
    if (step < 0 || step >= kStepCount)
        Fail("step out of range");
}

// A pattern editor that accepts only indices a real one can show.
struct CheckingEditor : PatternEditorSink {
    // The record goes unchecked, as its parameter has no name here; just the extension must be
    // valid, and the same holds for SetDrumMap.
    void SetSequence(const SequenceRecord&, const SequenceExtension& extension) override {
        if (!IsValid(extension))
            Fail("an editor shown a sequence extension no step can hold");
    }
    void SetDrumMap(const DrumMapRecord&, const DrumMapExtension& extension) override {
        if (!IsValid(extension))
            Fail("an editor shown a drum map extension no hit can hold");
    }
    void SetStepChance(int32_t step, int32_t probability, int32_t ratchet) override {
        CheckStep(step);
        if (!ValidProbability(probability) || !ValidRatchet(ratchet))
            Fail("an editor shown a step chance out of range");
    }
    void SetDrumChance(int32_t pattern, int32_t step, int32_t probability) override {
        CheckPattern(pattern);
        CheckStep(step);
        if (!ValidProbability(probability))
            Fail("an editor shown a drum chance out of range");
    }
    // Only the step is an index, so the two values after it may be anything.
    void SetStepNote(int32_t step, int32_t, int32_t) override { CheckStep(step); }
    void SetDrumBeat(int32_t pattern, int32_t step, int32_t, int32_t) override {
        CheckPattern(pattern);
        CheckStep(step);
    }
    void SetDrumInstrument(int32_t pattern, int32_t) override { CheckPattern(pattern); }
    void SetDrumFlags(uint8_t) override {}
    void SetDrumLevel(int32_t pattern, float) override { CheckPattern(pattern); }
    void SetDrumPan(int32_t pattern, float) override { CheckPattern(pattern); }
    void SetDrumTune(int32_t pattern, float) override { CheckPattern(pattern); }
    void SetTempo(float) override {}
    void SetRange(int16_t, int16_t, float) override {}
};

// Only the addresses of these two count; their values are never read. AddField puts the addresses
// into pointer fields, and CheckingWindows takes &gPanelTag for the main editor, so a message can
// pass as one that came from it. &gMenuTag is a real address that matches nothing there.
int gPanelTag, gMenuTag;

// The hub's view of its windows. One of these is built for each input, so posts starts at 0 and
// the same input always meets the same answers.
struct CheckingWindows : HubWindows {
    CheckingEditor editor;
    uint64_t posts = 0;
    void PostToPanel(const BMessage&) override { ++posts; }
    void PostToMixWindow(const BMessage&) override { ++posts; }
    // Focus depends on how many messages the hub has posted so far, which exercises both answers
    // without spending input bytes: false at 0, 3 and 6 posts, true at 1, 2, 4 and 5.
    bool MainWindowHasFocus() override { return posts % 3 != 0; }
    bool IsMainEditor(const void* source) override { return source == &gPanelTag; }
    bool IsMainEditorControl(const void* source) override { return source == &gPanelTag; }
    // The call runs at once on the one editor, so a bad index traps while the hub's own frames are
    // still on the stack.
    void MirrorToMainEditor(EditorCall call) override { call(editor); }
    // The bank and slot are checked before the call runs; every row then shares the same editor,
    // which keeps nothing between calls.
    void MirrorToRowEditor(int32_t bank, int32_t slot, EditorCall call) override {
        if (bank < 0 || bank >= kBankCount || slot < 0 || slot >= kSlotCount)
            Fail("row editor out of range");
        call(editor);
    }
    const void* PanControlView() override { return &gPanelTag; }
    const void* RowPanReadout(int32_t row) override {
        if (row < 0 || row >= kSlotCount)
            Fail("pan readout out of range");
        return &gPanelTag;
    }
    void ShowConfigEditor() override {}
    void ShowMixWindow() override {}
    void ShowBankWindow() override {}
    // Two forms are allowed: -1 for both arguments, or a bank and a slot that are both in range. A
    // mix such as bank -1 with slot 3 fits neither and fails.
    void ShowGenerator(int32_t bank, int32_t slot) override {
        const bool selected = bank == -1 && slot == -1;
        const bool pattern = bank >= 0 && bank < kBankCount && slot >= 0 && slot < kSlotCount;
        if (!selected && !pattern)
            Fail("generator window for no pattern");
    }
    void ConfigReplaced() override {}
    void ToggleMenuMark(const void*) override {}
    void ShowUndo(const std::string&, const std::string&) override {}
    void ShowLoadPanel(const BMessage&) override {}
    void ShowSavePanel(const BMessage&) override {}
    void QuitWindows() override {}
};

// A 303 instance (or the config editor) as the hub reaches it.
class Instance : public BLooper {
public:
    // Counts what reaches it and answers nothing, so no reply from an instance feeds back into the
    // hub.
    Instance() : BLooper("instance") {}
    void MessageReceived(BMessage*) override { ++received; }
    bool QuitRequested() override { return false; } // the rack outlives every input
    uint64_t received = 0;
};

// Pick takes the entry at one input byte modulo the table's length. With 107 entries, byte 108
// gives index 1, AboutRequested. Adding, removing or moving an entry therefore changes what a
// saved input decodes to.
constexpr uint32_t kCodes[] = {
    msg::QuitRequested, msg::AboutRequested, msg::SimpleData, msg::SaveRequested,
    msg::NoReply,       msg::Handshake,      msg::reqw,       msg::reqc,
    msg::sett,          msg::load,           msg::stor,       msg::exch,
    msg::data,          msg::disp,           msg::tick,       msg::xfad,
    msg::edsq,          msg::serl,           msg::sedi,       msg::sedm,
    msg::kplv,          msg::kptn,           msg::kpan,       msg::cycs,
    msg::tran,          msg::note,           msg::bits,       msg::shfl,
    msg::setw,          msg::seqr,           msg::mute,       msg::srxp,
    msg::stxp,          msg::mdrx,           msg::mdtx,       msg::setm,
    msg::glob,          msg::opts,           msg::lodg,       msg::stog,
    msg::expt,          msg::expm,           msg::ldkt,       msg::svkt,
    msg::blah,          msg::flon,           msg::flof,       msg::frec,
    msg::take,          msg::rxon,           msg::rxkp,       msg::rxof,
    msg::txon,          msg::txof,           msg::txkp,       msg::setc,
    msg::cfge,          msg::cutf,           msg::reso,       msg::envm,
    msg::feed,          msg::dtfa,           msg::kitl,       msg::synl,
    msg::deca,          msg::decf,           msg::atta,       msg::attf,
    msg::glid,          msg::temp,           msg::ampl,       msg::bend,
    msg::span,          msg::lf1d,           msg::lf2d,       msg::lf3d,
    msg::lf4d,          msg::lf1r,           msg::lf2r,       msg::lf3r,
    msg::lf4r,          msg::lf1s,           msg::lf2s,       msg::lf3s,
    msg::lf4s,          msg::asgn,           msg::peak,       msg::srcs,
    msg::dsts,          msg::bank,           msg::whch,       msg::adde,
    msg::dele,          msg::sste,           msg::aste,       msg::iste,
    msg::dste,          msg::sseq,           msg::ssli,       msg::sdru,
    msg::scmd,          msg::sdrm,           msg::semp,       msg::mode,
    msg::CSTR,          msg::gnpt,           msg::edpr};

// The generator's settings travel raw, like the records.
constexpr const char* kSettings = field::generatorSettings;

// A field's name is drawn apart from its type, so any name here can turn up with any of the value
// kinds AddField makes. The order matters to saved inputs just as it does in kCodes.
const char* const kFields[] = {field::which303,
                               field::bank,
                               field::running,
                               field::config,
                               field::current,
                               field::name,
                               field::directory,
                               field::format,
                               field::refs,
                               field::mix,
                               field::kit,
                               field::metrognome,
                               field::spawn,
                               field::source,
                               field::dest,
                               field::sequence,
                               field::slider,
                               field::drummap,
                               field::song,
                               field::drummute,
                               field::autoLoad,
                               field::step,
                               field::stepbnd,
                               field::cmd,
                               field::controlValue,
                               field::value,
                               field::change,
                               field::note,
                               field::vel,
                               field::drumBeat,
                               field::pattern,
                               field::rollValue,
                               field::drum,
                               field::bitmap,
                               field::trans,
                               field::start,
                               field::end,
                               field::begin,
                               field::mode,
                               field::master,
                               field::load,
                               field::seqind,
                               field::recd,
                               field::last,
                               field::channel,
                               field::glob,
                               field::sync,
                               field::mute,
                               field::status,
                               field::label,
                               field::title,
                               field::id,
                               field::lblind,
                               field::mupview,
                               field::mupstrview,
                               field::noSongData,
                               field::takeNotes,
                               field::takeVelocities,
                               field::sliderData,
                               field::sequenceData,
                               field::drummapData,
                               field::songInfo,
                               field::songData,
                               field::configData,
                               field::assign,
                               field::peak,
                               field::param,
                               field::which,
                               field::color,
                               field::val,
                               field::ctl,
                               field::outgoing,
                               field::command,
                               field::replyTo,
                               field::mainAppLoop,
                               field::messHandler,
                               field::midiHandler,
                               kSettings,
                               field::generator,
                               field::probability,
                               field::ratchet,
                               field::drumProbability,
                               field::sequenceExtension,
                               field::drummapExtension};

// Small counts and indices, their neighbours, the edges of 8 and 16 bit values and the int32_t
// limits. Four random bytes would hardly ever form such a number, and these are where range checks
// and narrowing casts go wrong.
constexpr int32_t kInts[] = {0,
                             1,
                             2,
                             3,
                             4,
                             7,
                             8,
                             9,
                             15,
                             16,
                             17,
                             -1,
                             -2,
                             -3,
                             127,
                             128,
                             255,
                             256,
                             32767,
                             -32768,
                             65535,
                             65536,
                             std::numeric_limits<int32_t>::max(),
                             std::numeric_limits<int32_t>::min()};

// Besides plain values: 1e-40f is below the smallest normal float, -0.0f compares equal to 0, and
// a NaN fails every ordered comparison, so it slips through a range check written as "below the
// minimum or above the maximum". The table is const because std::nanf is not a constexpr function.
const float kFloats[] = {0.0f,
                         1.0f,
                         -1.0f,
                         0.5f,
                         2.0f,
                         999.9f,
                         1e30f,
                         -1e30f,
                         1e-40f,
                         -0.0f,
                         -1.0e8f,
                         std::nanf(""),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};

// Exact record sizes reach the code behind a size check, and sizes one byte off test the check
// itself. SongStep * 3 + 1 is no whole number of steps.
constexpr ssize_t kRawSizes[] = {0,
                                 1,
                                 7,
                                 8,
                                 ssize_t(sizeof(SliderRecord)),
                                 ssize_t(sizeof(SliderRecord)) - 1,
                                 ssize_t(sizeof(SequenceRecord)),
                                 ssize_t(sizeof(SequenceRecord)) + 1,
                                 ssize_t(sizeof(DrumMapRecord)),
                                 ssize_t(sizeof(SongInfo)),
                                 ssize_t(sizeof(SongStep)),
                                 ssize_t(sizeof(SongStep)) * 3 + 1,
                                 ssize_t(sizeof(ConfigRecord)),
                                 ssize_t(sizeof(SequenceExtension)),
                                 ssize_t(sizeof(DrumMapExtension)),
                                 4096,
                                 65536};

// What outlasts a single input: the folder, the looper instances and the loop that serves them. It
// is built once per process, so a file saved during one input can still be there for the next.
struct World {
    World() {
        // This must come first, since the environment variable, the files and the path list below
        // all build on the folder's name.
        folder = MakeScratchFolder("b62hub");
        // Sends to other teams look for sockets here, and find none.
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        // A directory at a path where a load or save may expect a file.
        std::string sub = folder + "/sub";
        mkdir(sub.c_str(), 0700);
        if (std::FILE* garbage = std::fopen((folder + "/garbage").c_str(), "wb")) {
            std::fputs("2karnot really a rack file", garbage);
            std::fclose(garbage);
        }
        // This file ends after four bytes, so any read beyond them meets the end of the file.
        if (std::FILE* old = std::fopen((folder + "/old").c_str(), "wb")) {
            std::fputs("1kar", old);
            std::fclose(old);
        }
        // One path of each kind: the folder itself, a name the constructor leaves unused, the two
        // files above, a subfolder, a file whose parent does not exist, an empty path and the
        // root.
        paths = {folder,
                 folder + "/rack",
                 folder + "/garbage",
                 folder + "/old",
                 folder + "/sub",
                 folder + "/none/x",
                 "",
                 "/"};
        // The reference to the pointer lets the loop fill the array in place. Each instance is
        // attached to the manual loop, so its messages wait until RunUntilIdle is called.
        for (Instance*& instance : instances) {
            instance = new Instance;
            instance->RunOn(loop);
        }
    }

    std::string folder;
    std::vector<std::string> paths;
    ManualMainLoop loop;
    Instance* instances[kSlotCount + 1] = {}; // the 303s, then a config editor
    QuietAlerts alerts;
};

// Used for the name field only. "sub" and "garbage" exist in the scratch folder, while "", ".",
// ".." and "x/y" are not plain file names and change the path they are joined to.
const char* const kNames[] = {"rack", "a", "", ".", "..", "sub", "x/y", "garbage"};

// One byte modulo 4 chooses the kind of target: a live instance, an unset messenger, numbers
// within this process, or another team.
BMessenger PickMessenger(FuzzInput& in, World& world) {
    switch (in.Byte() % 4) {
    case 0:
        return BMessenger(world.instances[in.Index(kSlotCount + 1)]);
    case 1:
        return BMessenger();
    case 2: // a looper of this process by a token that may name anything
        return BMessenger(getpid(), int32_t(in.U32() % 64), int32_t(in.U32() % 64) - 1);
    default: // another team, which is not there
        // The mask keeps the team number between 0 and 4194303, so it cannot turn negative in the
        // cast.
        return BMessenger(team_id(in.U32() & 0x3FFFFF), int32_t(in.U32()), -1);
    }
}

// Adds one field, steered by the shape byte: bit 7 asks for a name from the input, bits 4 to 6 set
// how many values follow, and the whole byte modulo 7 picks their type. Shape 0x45 is 69: bit 7 is
// clear, so the name comes from kFields; bit 6 alone gives 1 to 4 values; and 69 % 7 = 6 makes
// them refs.
void AddField(FuzzInput& in, World& world, BMessage& message, size_t* budget) {
    const uint8_t shape = in.Byte();
    const char* name = in.Pick(kFields);
    // Declared outside the branch because name may point into it until the last value is added.
    std::string ownName;
    if (shape & 0x80) { // a name outside the vocabulary, up to the longest allowed and beyond
        // The bytes may hold a zero, and c_str then ends the name there; a zero in front gives an
        // empty name.
        ownName = in.Bytes(300);
        name = ownName.c_str();
    }
    // Most fields hold one value; some hold many, up to the kit's limit and past it.
    int32_t count = 1;
    // This test has to come before the one for 0x40, which is also set in 0x70. Index may return
    // 0, in which case no field is added at all, and at most kMaxValuesPerField + 7.
    if ((shape & 0x70) == 0x70)
        count = int32_t(in.Index(kMaxValuesPerField + 8));
    else if (shape & 0x40)
        count = 1 + int32_t(in.Index(4));
    // Compared by content and not by pointer, so a name spelled out by the input is recognised as
    // well.
    const bool pathLike =
        std::strcmp(name, field::refs) == 0 || std::strcmp(name, field::directory) == 0;
    for (int32_t v = 0; v < count; ++v) {
        switch (shape % 7) {
        case 0:
            message.AddInt32(name, (in.Byte() & 1) ? in.Pick(kInts) : int32_t(in.U32()));
            break;
        case 1: {
            float value;
            if (in.Byte() & 1) {
                value = in.Pick(kFloats);
            } else {
                const uint32_t bits = in.U32();
                // Copying the bits makes every float reachable, including NaNs with odd payloads,
                // which converting the integer's value would not.
                std::memcpy(&value, &bits, sizeof value);
            }
            message.AddFloat(name, value);
            break;
        }
        case 2:
            // Free bytes could name any place on the disk, so path fields draw from World's list
            // and name fields from kNames. Other text is at most 40 input bytes, cut at the first
            // zero byte.
            if (pathLike)
                message.AddString(name, world.paths[in.Index(world.paths.size())]);
            else if (std::strcmp(name, field::name) == 0)
                message.AddString(name, in.Pick(kNames));
            else
                message.AddString(name, in.Bytes(40).c_str());
            break;
        case 3: {
            // The content comes from the input but the size usually from the table, so a short
            // input can still build a large record.
            std::string bytes = in.Bytes(256);
            ssize_t size = in.Pick(kRawSizes);
            if (in.Byte() & 1)
                size = ssize_t(bytes.size());
            // A peer's message is at most kMaxFlattenedMessageSize bytes: no more here.
            if (size > ssize_t(*budget))
                size = ssize_t(*budget);
            *budget -= size_t(size);
            // Cuts or pads to the chosen size. With 3 bytes read and a size of 4096, the value is
            // those 3 bytes and then 4093 copies of the fill byte.
            bytes.resize(size_t(size), char(in.Byte()));
            message.AddData(name, B_RAW_TYPE, bytes.data(), size);
            break;
        }
        case 4:
            message.AddMessenger(name, PickMessenger(in, world));
            break;
        case 5: {
            // The last entry is an arbitrary address made from input bits, so the hub may compare
            // such a pointer but must not follow it. The array is rebuilt for each value, and its
            // four input bytes are spent whichever entry is picked.
            const void* pointers[] = {nullptr, &gPanelTag, &gMenuTag,
                                      reinterpret_cast<const void*>(uintptr_t(in.U32()))};
            message.AddPointer(name, in.Pick(pointers));
            break;
        }
        default:
            message.AddRef(name, world.paths[in.Index(world.paths.size())].c_str());
            break;
        }
    }
}

} // namespace

// The world is shared by all inputs, while the hub, its windows and the MIDI service and
// controller are built anew, so no hub state leaks from one input into the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World;
    FuzzInput in(data, size);

    MemoryMidiService service;
    MidiControl::Setup midiSetup;
    midiSetup.service = &service;
    midiSetup.masterApp = BMessenger(world->instances[0]);
    // The last instance stands in for the hub here, so what the controller sends to its hub is
    // only counted and does not come back to the MessHandler under test.
    midiSetup.hub = BMessenger(world->instances[kSlotCount]);
    MidiControl midi(midiSetup);
    CheckingWindows windows;
    MessHandler::Setup setup;
    // The hub is given plain pointers to the locals above, which must therefore outlive it; that
    // is why it is deleted by hand before the function returns.
    setup.windows = &windows;
    setup.midi = &midi;
    setup.masterApp = BMessenger(world->instances[0]);
    setup.saveDirectory = world->folder + "/Patches";
    auto* hub = new MessHandler("MyMess", B_NORMAL_PRIORITY, setup);

    // Emptiness is tested only between messages. One that runs out of bytes midway is completed
    // with zeros and still delivered.
    for (int m = 0; m < 64 && !in.Empty(); ++m) {
        const uint8_t head = in.Byte();
        // The head byte serves twice: bit 7 asks for an arbitrary code and the low three bits give
        // the number of fields. Head 0x83 means a code from the next four bytes and 3 fields.
        BMessage message((head & 0x80) ? in.U32() : in.Pick(kCodes));
        const int fields = head % 8;
        size_t budget = kMaxFlattenedMessageSize;
        for (int f = 0; f < fields; ++f)
            AddField(in, *world, message, &budget);
        // The handler is called directly on this thread, under the lock a running looper would
        // hold. The message is fully handled when the call returns, so the checks below see its
        // effect and an input replays the same way.
        hub->Lock();
        hub->MessageReceived(&message);
        hub->Unlock();

        // Checking after each message, not once at the end, stops at the message that broke the
        // state, before a later one can hide it.
        const int32_t count = hub->Count();
        if (count < 1 || count > kSlotCount)
            Fail("running count out of range");
        // Measured against the running count, not kSlotCount: with 2 running, a selection of 2
        // fails even though that slot exists.
        if (hub->Selected() < 0 || hub->Selected() >= count)
            Fail("selected 303 out of range");
        // Every bank and slot is checked, also those beyond the running count, since a message may
        // name any of them.
        for (const RackBank& bank : hub->State().banks) {
            for (const RackSong& song : bank.songs)
                if (song.info.stepCount != song.Count())
                    Fail("song header and steps disagree");
            for (int slot = 0; slot < kSlotCount; ++slot)
                if (!IsValid(bank.sequenceExtensions[slot]) ||
                    !IsValid(bank.drumMapExtensions[slot]))
                    Fail("a living pattern no step can hold");
        }
    }
    delete hub; // it never ran: nothing else holds it
    // Delivers what was posted to the instances, so their queues do not grow from input to input
    // or carry messages over into the next one.
    world->loop.RunUntilIdle();
    return 0;
}
