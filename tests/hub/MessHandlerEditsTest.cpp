// The hub's decision whether a message is an edit, against what its handler then does: a
// request that changes the records leaves exactly one undo step that takes the change back,
// and a request the handler refuses (an index out of range, a missing field) leaves none.
#include "hub/MessHandler.h"

#include "kit/app/MainLoop.h"
#include "kit/app/Message.h"
#include "rack/MessageCodes.h"
#include "rack/PatternGenerator.h"
#include "rack/RecordFields.h"
#include "testsupport/RecordingAlertSink.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Field = std::function<void(BMessage&)>;

// Runs the field functions in the order given, so a case reads as a code followed by its fields.
// Without a list the message carries its code alone, which is how the cases with missing fields
// are made.
BMessage Make(uint32_t what, std::vector<Field> fields = {}) {
    BMessage message(what);
    for (const Field& field : fields)
        field(message);
    return message;
}
Field Int(const char* name, int32_t value) {
    return [=](BMessage& m) { m.AddInt32(name, value); };
}
Field Float(const char* name, float value) {
    return [=](BMessage& m) { m.AddFloat(name, value); };
}
Field Settings(int32_t drums) {
    return [=](BMessage& m) {
        // The fixed seed makes the generated pattern the same on each run; the drums setting is
        // the part a case chooses.
        GeneratorSettings settings;
        settings.seed = 9;
        settings.drums = drums;
        AddRecord(m, field::generatorSettings, settings);
    };
}
Field Sequence(int8_t firstNote) {
    return [=](BMessage& m) {
        SequenceRecord sequence{};
        sequence.notes[0] = firstNote;
        AddRecord(m, field::sequenceData, sequence);
    };
}

// Everything an edit can change: the whole rack file and the mute switches.
std::string Records(const MessHandler& hub) {
    std::string bytes = hub.RackFileBytes();
    // One byte for each slot goes behind the rack bytes, so a mute that changes nothing else still
    // makes two snapshots differ.
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        bytes += char(hub.Muted(slot));
    return bytes;
}

// One hub serves all the cases in turn. An accepted case is undone and then redone, so its change
// stays in the records for the cases after it, and each case therefore takes its own snapshot and
// its own count of undo steps before it posts.
TEST(MessHandlerEditsTest, ARequestIsOneUndoStepExactlyWhenItsHandlerChangesTheRecords) {
    ManualMainLoop loop;
    RecordingAlertSink alerts;
    // This looper stands for the master application. Its inbox is not looked at: the test judges
    // the records and the undo history alone.
    auto* instance = new BLooper("instance");
    instance->RunOn(loop);
    int64_t now = 0;
    MessHandler::Setup setup;
    setup.masterApp = BMessenger(instance);
    // The hub reads its time from now, captured by reference, so the test decides how far apart
    // two edits lie.
    setup.clock = [&now] { return now; };
    auto* hub = new MessHandler("MyMess", 120, setup);
    hub->RunOn(loop);
    // Bank A differs from the running bank, so that copies and exchanges change something.
    hub->MutableState().banks[1].sequences[2].notes[0] = 99;
    // Without these differences a bank load or an exchange could copy equal values, leave the
    // records as they were and look like a refusal.
    hub->MutableState().banks[1].sliders[2].cutoff = 0.01f;
    hub->MutableState().banks[1].drumMapExtensions[3].probability[0][0] = 40;

    const struct {
        const char* name;
        BMessage message;
        bool changes;
    } cases[] = {
        {"a note", Make(msg::edsq, {Int(field::note, 3), Int(field::change, 50)}), true},
        {"a step's probability",
         Make(msg::edpr, {Int(field::probability, 3), Int(field::change, 50)}), true},
        {"a ratchet in bank A",
         Make(msg::edpr, {Int(field::bank, 1), Int(field::ratchet, 0), Int(field::change, 4)}),
         true},
        {"a drum hit's probability",
         Make(msg::edpr,
              {Int(field::drumProbability, 4), Int(field::pattern, 2), Int(field::change, 25)}),
         true},
        {"a probability that is no step of 5 %",
         Make(msg::edpr, {Int(field::probability, 3), Int(field::change, 42)}), false},
        {"a ratchet of 5", Make(msg::edpr, {Int(field::ratchet, 3), Int(field::change, 5)}), false},
        {"a drum hit's probability on line 4",
         Make(msg::edpr,
              {Int(field::drumProbability, 4), Int(field::pattern, 4), Int(field::change, 25)}),
         false},
        {"a probability without a value", Make(msg::edpr, {Int(field::probability, 3)}), false},
        {"a note of bank 2", Make(msg::edsq, {Int(field::bank, 2), Int(field::note, 3)}), false},
        {"a note of 303 8",
         Make(msg::edsq, {Int(field::which303, 8), Int(field::note, 3), Int(field::change, 50)}),
         false},
        {"a step edit without a step", Make(msg::edsq, {Int(field::change, 50)}), false},
        {"a roll",
         Make(msg::serl, {Int(field::drumBeat, 2), Int(field::pattern, 1), Int(field::change, 90),
                          Int(field::rollValue, 3)}),
         true},
        {"a drum beat of line 4",
         Make(msg::edsq, {Int(field::drumBeat, 2), Int(field::pattern, kDrumPatternCount),
                          Int(field::change, 90)}),
         false},
        {"a drum level of line 3",
         Make(msg::kplv, {Int(field::pattern, 3), Float(field::controlValue, 0.2f)}), true},
        {"a drum tune of line -1",
         Make(msg::kptn, {Int(field::pattern, -1), Float(field::controlValue, 0.2f)}), false},
        {"drum mutes, whatever the line",
         Make(msg::sedm, {Int(field::pattern, 9), Int(field::bitmap, 0x05)}), true},
        {"a drum instrument of bank 5",
         Make(msg::sedi, {Int(field::bank, 5), Int(field::pattern, 0), Int(field::drum, 4)}),
         false},
        {"a loop range in bank A",
         Make(msg::cycs, {Int(field::bank, 1), Int(field::start, 2), Int(field::end, 9)}), true},
        {"a tempo of 303 -1",
         Make(msg::temp, {Int(field::which303, -1), Float(field::controlValue, 140.0f)}), false},
        {"a transpose of 303 9", Make(msg::tran, {Int(field::which303, 9), Int(field::trans, 5)}),
         false},
        {"random beats", Make(msg::bits), true},
        {"random notes of 303 8", Make(msg::note, {Int(field::which303, 8)}), false},
        {"a generated pattern with drums", Make(msg::gnpt, {Settings(1)}), true},
        {"a generated pattern without settings", Make(msg::gnpt), false},
        {"a generated pattern for bank 2", Make(msg::gnpt, {Int(field::bank, 2), Settings(0)}),
         false},
        {"a mute", Make(msg::mute, {Int(field::which303, 3), Int(field::mute, 1)}), true},
        {"a mute of 303 8", Make(msg::mute, {Int(field::which303, 8), Int(field::mute, 1)}), false},
        {"the global receive channel", Make(msg::mdrx, {Int(field::glob, 1), Int(field::mode, 7)}),
         true},
        {"a transmit channel of 303 8",
         Make(msg::mdtx, {Int(field::which303, 8), Int(field::mode, 7)}), false},
        {"a sync master", Make(msg::setm, {Int(field::which303, 2), Int(field::mode, 1)}), true},
        {"a sync master with a load",
         Make(msg::setm, {Int(field::load, 1), Int(field::which303, 2), Int(field::mode, 0)}),
         false},
        {"a config editor value out of range",
         Make(msg::cfge, {Int(field::command, 0), Float(field::value, 5000.0f)}), false},
        {"a learned controller",
         Make(msg::lrnd, {Int(field::param, int32_t(msg::reso)), Int(field::controller, 70)}),
         true},
        {"bank A's records of 303 4", Make(msg::data, {Int(field::which, 4), Sequence(61)}), true},
        {"bank A's records of 303 8", Make(msg::data, {Int(field::which, 8), Sequence(61)}), false},
        {"a bank load", Make(msg::load, {Int(field::which303, 0), Int(field::sequence, 2)}), true},
        {"a bank load of living drums alone",
         Make(msg::load, {Int(field::which303, 0), Int(field::drummap, 3)}), true},
        {"a bank load from bank 3",
         Make(msg::load, {Int(field::source, 3), Int(field::sequence, 2)}), false},
        {"an exchange", Make(msg::exch), true},
        {"an exchange with bank 2", Make(msg::exch, {Int(field::dest, 2)}), false},
        {"a recording", Make(msg::disp, {Int(field::recd, 1), Sequence(40)}), true},
        {"a recording of 303 8",
         Make(msg::disp, {Int(field::which303, 8), Int(field::recd, 1), Sequence(40)}), false},
        {"a knob from MIDI",
         Make(msg::rxcc, {Int(field::which303, 1), Int(field::param, int32_t(msg::envm)),
                          Float(field::controlValue, 0.3f)}),
         true},
        {"the pitch bend from MIDI",
         Make(msg::rxcc, {Int(field::which303, 1), Int(field::param, int32_t(msg::bend)),
                          Float(field::controlValue, 0.3f)}),
         false},
        {"a knob", Make(msg::glid, {Float(field::controlValue, 0.5f)}), true},
        {"a knob of 303 8",
         Make(msg::glid, {Int(field::which303, 8), Float(field::controlValue, 0.5f)}), false},
        {"a load without a file", Make(msg::lodg, {Int(field::running, 1)}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, because the steps of the earlier accepted cases stay in the
        // history.
        const size_t steps = hub->History().UndoCount();
        const std::string before = Records(*hub);
        // Posting only queues the message; the hub handles it while the loop runs, so the records
        // must not be read before RunUntilIdle returns.
        hub->PostMessage(&c.message);
        loop.RunUntilIdle();
        const std::string after = Records(*hub);
        // This checks the table itself: a message marked as a change has to alter the records, and
        // one marked as refused must leave them byte for byte the same.
        EXPECT_EQ(after != before, c.changes);
        // An accepted message adds exactly one step, a refused one none. It is an assertion
        // because the undo below would otherwise take back some earlier case's step and blur the
        // cause.
        ASSERT_EQ(hub->History().UndoCount(), steps + (c.changes ? 1 : 0));
        // Undo must restore the whole snapshot and redo must make the same change again. The redo
        // also leaves the history at its newest step, so the next case starts from a state with
        // nothing to redo.
        if (c.changes) {
            BMessage undo(msg::undo), redo(msg::redo);
            hub->PostMessage(&undo);
            loop.RunUntilIdle();
            EXPECT_EQ(Records(*hub), before);
            hub->PostMessage(&redo);
            loop.RunUntilIdle();
            EXPECT_EQ(Records(*hub), after);
        }
        // One second of the hub's clock passes between cases, so that two edits of the same
        // control do not merge into one step and upset the count.
        now += 1000000; // each case its own step
    }
    // Refusals are silent: neither an index out of range nor the load without a file raises an
    // alert.
    EXPECT_EQ(alerts.Count(), 0u);

    // Both loopers are asked to quit first, and the last run of the loop lets them finish while
    // the loop, the alerts and the clock variable still exist.
    hub->Quit();
    instance->Quit();
    loop.RunUntilIdle();
}

} // namespace
