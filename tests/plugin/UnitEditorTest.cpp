// The unit's side of its editor, in our own host without the editor: patch messages of the
// unit's record as the editor sends them, and what the unit sends back on its notify port.
#include "Lv2TestHost.h"
#include "plugin/UnitPorts.h"
#include "plugin/UnitRecord.h"
#include "plugin/Uris.h"

#include <gtest/gtest.h>
#include <lv2/patch/patch.h>

#include <cstring>
#include <set>
#include <string>

namespace {

std::string Form(const UnitRecord& record, uint32_t parts) {
    std::string form(kUnitFormCapacity, '\0');
    form.resize(
        EncodeUnitParts(record, parts, reinterpret_cast<uint8_t*>(form.data()), form.size()));
    return form;
}

// The record forms the unit sent from patch `from` on, and the play steps.
std::vector<std::string> SentForms(Lv2TestHost& host, size_t from = 0) {
    std::vector<std::string> forms;
    const auto& patches = host.SentPatches();
    for (size_t i = from; i < patches.size(); ++i)
        if (patches[i].property == host.Map(kUnitStateUri) &&
            patches[i].type == host.Map(LV2_ATOM__Chunk))
            forms.emplace_back(patches[i].value.begin(), patches[i].value.end());
    return forms;
}

// The chunk tags of a form, in order (a tag is a little-endian word: its letters backwards).
std::string Tags(const std::string& form) {
    std::string tags;
    for (size_t at = 8; at + 8 <= form.size();) {
        uint32_t length = 0;
        std::memcpy(&length, form.data() + at + 4, 4);
        const std::string tag = form.substr(at, 4);
        tags += (tags.empty() ? "" : " ") + std::string(tag.rbegin(), tag.rend());
        at += 8 + length;
    }
    return tags;
}

UnitRecord Saved(Lv2TestHost& host) {
    const std::string bytes = host.SavedProperty(kUnitStateUri);
    UnitRecord record = UnitRecord::Fresh();
    EXPECT_TRUE(DecodeUnitRecord(bytes.data(), bytes.size(), record));
    return record;
}

TEST(UnitEditor, AGetIsAnsweredWithTheWholeRecord) {
    Lv2World world;
    Lv2TestHost host(world, 48000);
    ASSERT_TRUE(host.Valid());
    host.SetControl("cutoff", 0.25f);
    host.Run(256);
    const size_t before = host.SentPatches().size();
    host.Run(256, {HostEvent::UnitGet(0)});
    const std::vector<std::string> forms = SentForms(host, before);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0], host.SavedProperty(kUnitStateUri));
    EXPECT_EQ(Tags(forms[0]), "sldr sequ drum song bnkA sync mdtx lvpt");
}

TEST(UnitEditor, PartsFromTheEditorBecomeTheRecordAndAreNotSentBack) {
    Lv2World world;
    Lv2TestHost host(world, 44100);
    ASSERT_TRUE(host.Valid());
    host.Run(256, {HostEvent::UnitGet(0)});
    UnitRecord edited = Saved(host);
    edited.sequence.notes[5] = 60;
    edited.drumMap.patterns[1].velocity[3] = 100;
    edited.songSteps = 2;
    edited.song[0] = SongStep{-1, 0xFF, 0, 3, 0, -1, 0, -1};
    edited.song[1] = SongStep{-1, 0x0F, 0, 4, 0, 2, 0, 1};
    edited.extension.sequence.ratchet[5] = 3;
    edited.extension.drums.probability[2][8] = 35;
    // Parts the editor does not send stay as the unit has them.
    edited.bankSequences[2].notes[0] = 99;
    const std::string form = Form(edited, kUnitSequence | kUnitDrumMap | kUnitSong | kUnitLiving);
    const size_t before = host.SentPatches().size();
    host.Run(256, {HostEvent::UnitParts(0, form)});
    host.Run(4096);

    const UnitRecord saved = Saved(host);
    EXPECT_EQ(saved.sequence.notes[5], 60);
    EXPECT_EQ(saved.drumMap.patterns[1].velocity[3], 100);
    ASSERT_EQ(saved.songSteps, 2);
    EXPECT_EQ(saved.song[1].slider, 2);
    EXPECT_EQ(saved.extension.sequence.ratchet[5], 3);
    EXPECT_EQ(saved.extension.drums.probability[2][8], 35);
    EXPECT_NE(saved.bankSequences[2].notes[0], 99);
    EXPECT_TRUE(SentForms(host, before).empty()) << "the unit sent the editor its own edit";
}

// What changes the record otherwise goes to the editor, part by part, so that the editor's
// copy stays the unit's record; what a port shows, the host shows the editor itself.
TEST(UnitEditor, TheUnitSendsTheEditorWhatChangedOtherwise) {
    Lv2World world;
    struct Case {
        const char* what;
        void (*act)(Lv2TestHost& host);
        const char* parts; // the tags sent; empty: nothing; null: the parts the change made
        const char* port;  // the port the host changed and shows the editor itself, or null
    };
    const Case cases[] = {
        {"a knob's port", [](Lv2TestHost& host) { host.SetControl("cutoff", 0.3f); }, "", "cutoff"},
        {"the oscillator's port", [](Lv2TestHost& host) { host.SetControl("oscillator", 2); }, "",
         "oscillator"},
        {"a MIDI controller on a knob",
         [](Lv2TestHost& host) {
             host.Run(64, {HostEvent::Midi(0, {0xB0, 16, 100})});
         },
         "sldr", nullptr},
        {"the pattern control", [](Lv2TestHost& host) { host.SetControl("pattern", 3); },
         "sequ drum", nullptr},
        {"a preset",
         [](Lv2TestHost& host) {
             LilvState* preset = host.Preset("urn:brume62:303:preset:sync_song_trio_2");
             ASSERT_NE(preset, nullptr);
             host.RestoreState(preset);
             lilv_state_free(preset);
         },
         nullptr, nullptr},
        {"a note recorded step by step",
         [](Lv2TestHost& host) {
             host.SetControl("transport", 3);
             host.Run(256);
             host.Run(64, {HostEvent::Midi(0, {0x90, 47, 100})});
             host.Run(64, {HostEvent::Midi(0, {0x80, 47, 0})});
         },
         "sequ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lv2TestHost host(world, 44100);
        ASSERT_TRUE(host.Valid());
        host.SetControl("transport", 0);
        host.Run(256, {HostEvent::UnitGet(0)}); // the editor holds the whole record now
        UnitRecord editors = Saved(host);
        const size_t before = host.SentPatches().size();
        c.act(host);
        for (int i = 0; i < 4; ++i)
            host.Run(256);
        std::set<std::string> sent;
        for (const std::string& form : SentForms(host, before)) {
            sent.insert(Tags(form));
            EXPECT_TRUE(DecodeUnitRecord(form.data(), form.size(), editors));
        }
        if (c.parts == nullptr)
            EXPECT_FALSE(sent.empty());
        else if (*c.parts == '\0')
            EXPECT_TRUE(sent.empty()) << *sent.begin();
        else
            EXPECT_EQ(sent, std::set<std::string>{c.parts});
        if (c.port != nullptr) {
            const uint32_t port = host.PortIndex(c.port);
            EXPECT_TRUE(StorePortValue(editors, port, host.ControlAt(port)));
        }
        std::string held;
        EncodeUnitRecord(editors, held);
        EXPECT_TRUE(held == host.SavedProperty(kUnitStateUri)) << "the editor's copy differs";
    }
}

TEST(UnitEditor, ThePlayStepGoesToTheEditorAsItPlays) {
    Lv2World world;
    Lv2TestHost host(world, 44100);
    ASSERT_TRUE(host.Valid());
    host.SetControl("transport", 1); // the unit's own clock: no host transport is sent
    for (int i = 0; i < 200; ++i)
        host.Run(512);
    std::vector<int32_t> steps;
    for (const SentPatch& patch : host.SentPatches())
        if (patch.property == host.Map(kPlayStepUri) && patch.type == host.Map(LV2_ATOM__Int)) {
            int32_t step = 0;
            std::memcpy(&step, patch.value.data(), sizeof step);
            steps.push_back(step);
        }
    // About 2.3 s at 120 BPM: some eighteen steps, each the next of the looped pattern.
    ASSERT_GE(steps.size(), 16u);
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_EQ(steps[i], (steps[i - 1] + 1) % kStepCount) << "after " << steps[i - 1];
}

} // namespace
