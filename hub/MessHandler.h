// The rack's state hub. It lives only in the master, on a looper of its own ("MyMess"): it
// keeps every record of both banks and both MIDI configurations, and every edit of a
// pattern, a knob, a drum line, a song, a bank or a channel reaches it as a message. For each
// one it updates its records, forwards what a running 303 needs to that 303's instance,
// sends controller values out over MIDI, and mirrors the change into the pattern editors
// that show the same record. It also runs the load and save commands.
//
// Threads: all records change on the hub's thread only. Windows and the MIDI controller are
// reached through HubWindows and HubMidi, which post to their own threads; other threads
// that need records ask for a copy with RequestSlot.
//
// The class spans three files: MessHandler.cpp holds the table of every message code with
// its handler and its undo description side by side (EntryFor), MessHandlerHistory.cpp the
// history's steps, Undo and Redo, MessHandlerFiles.cpp loading and saving rack files.
#pragma once

#include "hub/HubMidi.h"
#include "hub/HubRecords.h"
#include "hub/HubSession.h"
#include "hub/HubWindows.h"
#include "hub/RackFile.h"
#include "hub/RackState.h"
#include "hub/UndoHistory.h"
#include "kit/app/Looper.h"
#include "kit/app/Message.h"
#include "kit/app/Messenger.h"
#include "rack/Random15.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class MessHandler : public BLooper, public HubRecords, public HubSession {
public:
    struct Setup {
        HubWindows* windows = nullptr; // not owned; null: no windows
        HubMidi* midi = nullptr;       // not owned; null: no MIDI controller
        // The master's own application looper, which runs 303 0.
        BMessenger masterApp;
        // Where rack files are saved ("Patches"); created if missing. Empty: none (offline
        // racks that never save).
        std::string saveDirectory;
        uint32_t randomSeed = 1;
        // Microseconds on a steady clock, for merging edits into undo steps; null: the
        // system's. Tests set their own.
        std::function<int64_t()> clock;
        // The edit history's limits.
        size_t undoSteps = UndoHistory::kDefaultSteps;
        size_t undoBytes = UndoHistory::kDefaultBytes;
    };

    // A looper named `name` ("MyMess") at `priority`. Call Run() or RunOn() afterwards.
    MessHandler(const char* name, int32_t priority, const Setup& setup);
    // B_OK, or B_FILE_ERROR when the save directory could not be made; the application
    // decides what that means for its start.
    status_t InitCheck() const { return initStatus_; }

    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;

    // Sends the message to 303 `slot`: the master's own application for slot 0, the slot's
    // messenger for 0 < slot < count; dropped otherwise. Send errors give an alert.
    void SendToSlot(int32_t slot, const BMessage& message);
    // Pushes configuration 0 to the MIDI controller, the instances (sync masters and
    // transmit channels) and the main panel.
    void BroadcastConfig();
    // The 'load' an instance receives when it joins: every running record of its slot.
    BMessage SlotLoadMessage(int32_t slot) const;

    // Records of one slot, configuration 0 or the whole rack, copied on the hub's thread and
    // handed to `deliver` there; the caller posts them on to its own thread.
    using SlotRecords = HubRecords::SlotRecords;
    BLooper* Target() override { return this; }
    void RequestSlot(int32_t bank, int32_t slot,
                     std::function<void(const SlotRecords&)> deliver) override;
    void RequestConfig(std::function<void(const ConfigRecord&)> deliver) override;
    void RequestState(std::function<void(const RackState&, int32_t count)> deliver) override;

    // For tests and offline racks, on the hub's thread (or while it is idle).
    const RackState& State() const override { return state_; }
    RackState& MutableState() { return state_; }
    int32_t Count() const { return count_; }
    // Any thread: the windows read it to decide which 303 their displays belong to.
    int32_t Selected() const override { return selected_.load(std::memory_order_relaxed); }

    // HubSession.
    void RequestSnapshot(std::function<void(const Snapshot&)> deliver) override;
    void MarkSaved(uint64_t position) override;
    void SetDirtyObserver(std::function<void(bool)> observer) override;
    void SetSessionSave(std::function<void()> save) override;

    // The whole rack in the current file format (hub's thread, or while it is idle).
    std::string RackFileBytes() const;
    // For tests, on the hub's thread (or while it is idle).
    const UndoHistory& History() const { return history_; }
    bool Dirty() const { return dirty_; }
    uint8_t Muted(int32_t slot) const { return mutes_[slot]; }
    bool MetronomeShown() const { return metronomeShown_; }
    const std::string& CurrentFileName() const { return currentName_; }
    const std::string& CurrentFilePath() const { return currentPath_; }
    const std::string& SaveDirectory() const { return saveDirectory_; }

private:
    // The edit history. An edit message is described before it is handled (which records it
    // may change, its label and merge key); the records' bytes are taken before and after.
    struct PendingEdit {
        std::vector<RecordRef> refs;
        std::vector<std::string> before;
        std::string label;
        uint64_t mergeKey = 0;

        void Add(RecordRef::Kind kind, int32_t bank, int32_t slot) {
            refs.push_back(RecordRef{kind, int8_t(bank), int8_t(slot)});
        }
        // Every record of every slot of a bank.
        void AddBank(int32_t bank) {
            for (int32_t slot = 0; slot < kSlotCount; ++slot)
                for (RecordRef::Kind kind :
                     {RecordRef::Sequence, RecordRef::DrumMap, RecordRef::Sliders, RecordRef::Song})
                    Add(kind, bank, slot);
        }
    };

    // How the hub takes one message code: the member that handles it, and whether it is an
    // edit that Undo takes back. MessHandler.cpp holds the table of every code: a row without
    // a handler or without the decision does not compile, and a code listed twice fails the
    // table's static check.
    using Handler = void (MessHandler::*)(BMessage*);
    // Fills in an edit before its handler runs; false when this message is no edit after all
    // (a song step's load, a request the handler refuses).
    using Describer = bool (MessHandler::*)(const BMessage&, PendingEdit*) const;
    struct NotAnEdit {};
    static constexpr NotAnEdit kNotAnEdit{};
    class UndoDecision {
    public:
        constexpr UndoDecision(Describer describe) : describe_(describe) {}
        constexpr UndoDecision(NotAnEdit) {}
        UndoDecision(std::nullptr_t) = delete; // a code that is no edit says kNotAnEdit
        constexpr Describer Describe() const { return describe_; }

    private:
        Describer describe_ = nullptr;
    };
    struct CodeEntry {
        constexpr CodeEntry(uint32_t code, Handler handle, UndoDecision undo)
            : code(code), handle(handle), undo(undo) {}
        CodeEntry(uint32_t, std::nullptr_t, UndoDecision) = delete; // every code has a handler

        uint32_t code;
        Handler handle;
        UndoDecision undo;
    };
    static const CodeEntry& EntryFor(uint32_t code);

    int32_t TargetSlot(const BMessage& message) const;

    // The handlers, each followed by the describer of its edits where it has one.
    void Admit(BMessage* message);
    void ReportFrom303(BMessage* message);
    bool DescribeRecording(const BMessage& message, PendingEdit* edit) const;
    void Tick(BMessage* message);
    void Select(BMessage* message);
    void StoreBankA(BMessage* message);
    bool DescribeStoreBankA(const BMessage& message, PendingEdit* edit) const;
    void Crossfade(BMessage* message);
    void CopyRecords(BMessage* message);
    bool DescribeCopyRecords(const BMessage& message, PendingEdit* edit) const;
    void Exchange(BMessage* message);
    bool DescribeExchange(const BMessage& message, PendingEdit* edit) const;
    void EditStep(BMessage* message);
    bool DescribeStep(const BMessage& message, PendingEdit* edit) const;
    void EditChance(BMessage* message);
    bool DescribeChance(const BMessage& message, PendingEdit* edit) const;
    void EditDrumLine(BMessage* message);
    bool DescribeDrumLine(const BMessage& message, PendingEdit* edit) const;
    void SetLoopRange(BMessage* message);
    bool DescribeLoopRange(const BMessage& message, PendingEdit* edit) const;
    void SetTempo(BMessage* message);
    bool DescribeTempo(const BMessage& message, PendingEdit* edit) const;
    void FollowedTempo(BMessage* message);
    void Transpose(BMessage* message);
    bool DescribeTranspose(const BMessage& message, PendingEdit* edit) const;
    // A pattern's sequence edited by cycs, temp or tran, labelled `label`.
    bool DescribeSequence(const BMessage& message, PendingEdit* edit, const char* label) const;
    void Randomise(BMessage* message);
    bool DescribeRandomise(const BMessage& message, PendingEdit* edit) const;
    void SetPlayMode(BMessage* message);
    bool DescribePlayMode(const BMessage& message, PendingEdit* edit) const;
    void SetWaveform(BMessage* message);
    bool DescribeWaveform(const BMessage& message, PendingEdit* edit) const;
    void ReplaceSong(BMessage* message);
    bool DescribeSong(const BMessage& message, PendingEdit* edit) const;
    void SetMute(BMessage* message);
    bool DescribeMute(const BMessage& message, PendingEdit* edit) const;
    void SetMidiPort(BMessage* message);
    void SetChannel(BMessage* message);
    void SetSyncMaster(BMessage* message);
    void EditConfigFromEditor(BMessage* message);
    // mdrx, mdtx, setm and cfge: configuration 0.
    bool DescribeConfigEdit(const BMessage& message, PendingEdit* edit) const;
    bool EditConfig(const BMessage& message);
    void OpenWindow(BMessage* message);
    void Generate(BMessage* message);
    bool DescribeGenerate(const BMessage& message, PendingEdit* edit) const;
    void ToggleOption(BMessage* message);
    void UndoOrRedo(BMessage* message);
    // Knobs, and the transport commands on their way to a 303.
    void PassToSlot(BMessage* message);
    bool DescribeKnob(const BMessage& message, PendingEdit* edit) const;
    void FileController(BMessage* message);
    bool DescribeFiledController(const BMessage& message, PendingEdit* edit) const;
    void ArmLearn(BMessage* message);
    // MIDI learn: arming goes to the MIDI controller; a learned or forgotten controller is an
    // edit of configuration 0 that the MIDI controller, the config editor and the panel see.
    void ApplyLearn(BMessage* message);
    bool DescribeLearn(const BMessage& message, PendingEdit* edit) const;
    // Commands that the application handles itself.
    void Ignore(BMessage* message);
    // The looper's own messages.
    void PassToLooper(BMessage* message);
    void Load(BMessage* message);
    bool DescribeLoad(const BMessage& message, PendingEdit* edit) const;
    void Save(BMessage* message);

    void FinishEdit(const BMessage& message, PendingEdit& edit);
    // Undo (false) or Redo (true) of one step.
    void StepHistory(bool redo);
    // Tells the 303s, the panel, the bank rows, the mix window, the config editor and MIDI
    // out about records that the history has just put back (or the generator written).
    void AnnounceRestored(const std::vector<RecordChange>& changes,
                          const int16_t (&previousModes)[kSlotCount]);
    // After every change of the records by an edit, an undo, a redo or a load.
    void RecordsChanged();
    void SetSaved(uint64_t position);
    int64_t Now() const;

    // Calls `call` on the editors that must show a change of record (bank, slot): the bank
    // window's row when the edit came from the main panel's editor, else the main panel's
    // editor when the record is the selected 303's running one.
    void Mirror(bool fromMainEditor, int32_t bank, int32_t slot, EditorCall call);
    // The MIDI channel for sending a 303's values out, 0 for none.
    uint8_t TransmitChannel(int32_t slot, bool globalFirst) const;
    void AddSlotRecords(BMessage& message, int32_t bank, int32_t slot, bool withIndices) const;
    // A pattern's sequence or drum map with its extension beside it, as every message that
    // carries one from the hub has them.
    void AddSequence(BMessage& message, int32_t bank, int32_t slot) const;
    void AddDrumMap(BMessage& message, int32_t bank, int32_t slot) const;
    // Shows a pattern's sequence (and drum map), with their extensions, in the bank row that
    // shows it.
    void MirrorSequenceToRow(int32_t bank, int32_t slot);
    void MirrorPatternToRow(int32_t bank, int32_t slot);
    void AddSong(BMessage& message, const RackSong& song) const;
    void AddSongOrNone(BMessage& message, const RackSong& song) const;
    int32_t Random() { return random_.Next(); }

    NoWindows noWindows_;
    NoMidi noMidi_;
    HubWindows& windows_;
    HubMidi& midi_;

    RackState state_;
    int32_t count_ = 1; // running 303s; the master's own counts from the start
    // The 303 the main panel shows and edits: written on the hub's thread, read anywhere.
    std::atomic<int32_t> selected_{0};
    bool metronomeShown_ = true;
    BMessenger slots_[kSlotCount]; // slot 0: the master's own application
    std::string saveDirectory_;
    status_t initStatus_ = B_OK;
    std::string currentPath_; // the current file; empty until the first load or save
    std::string currentName_;
    Random15 random_;

    std::function<int64_t()> clock_;
    UndoHistory history_;
    MuteStates mutes_ = {};
    uint64_t savedPosition_ = 0; // the history's position the last save holds
    bool dirty_ = false;
    uint64_t changes_ = 0;
    bool loadReadWhole_ = false; // the last 'lodg' read its file without an error
    std::string shownUndo_, shownRedo_;
    std::function<void(bool)> dirtyObserver_;
    std::function<void()> sessionSave_;
};
