// One instance of the rack: the first one started is the master, with the drum kit's shared
// object, the hub and (later) the MIDI controller and the windows; every later one is a
// slave that maps the kit, asks the master to be admitted and then runs its synthesizer
// under the hub's control.
//
// Threads: the application looper runs on the main thread and handles every message for
// this instance's synthesizer; the audio thread renders; a sender thread turns the engine's
// events into messages; the master's hub has a looper thread of its own.
#pragma once

#include "app/AudioSetup.h"
#include "app/EngineEventSender.h"
#include "app/InstanceOptions.h"
#include "app/SynthControl.h"
#include "engine/DrumKit.h"
#include "engine/TB303WithDelay.h"
#include "kit/app/Application.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class AlertDialogs;
class MasterInterface;
class RackExports;
class MessHandler;
class MidiControl;
class MidiService;
class JackTransport;
class LinkSession;
class MidiClockOut;
class Preferences;
class SessionControl;

constexpr const char* kSignature = "application/x-vnd.Orchardvaultwork-Brume62";
constexpr int32_t kMaxInstances = 8;

class TB303App : public BApplication {
public:
    // argc and argv (the process's, living as long as the application) reach the interface.
    TB303App(const InstanceOptions& options, int& argc, char** argv);
    ~TB303App() override;

    void ReadyToRun() override;
    void MessageReceived(BMessage* message) override;
    void RefsReceived(BMessage* message) override;
    bool QuitRequested() override;
    void AboutRequested() override;

    int32_t Index() const { return index_; }
    bool IsMaster() const { return index_ == 0; }
    SynthControl& Control() { return *control_; }
    // The master's windows; null in a slave or a headless master.
    MasterInterface* Interface() const { return interface_.get(); }
    // Starts another brume62 process with this one's audio set-up ("Start new 303").
    bool SpawnInstance();
    // The master's Options -> "Clock sets tempo" as the MIDI controller has it; false in a
    // slave.
    bool ClockSetsTempo() const;
    // The master's sessions, autosave and recovery; null in a slave.
    SessionControl* Session() const { return session_.get(); }

private:
    void StartMaster();
    void JoinMaster();
    void Admit(BMessage* request);
    void WatchMaster(team_id master);
    // The preference as the file or a flag has it: on unless "off".
    bool ClockSetsTempoPreference() const;
    // Options -> "Clock sets tempo" chosen: the other way, kept in the preferences.
    void ToggleClockSetsTempo(const BMessage& message);
    void SetUpClockOut(MidiBackendKind chosen);
    void ToggleClockOut(BMessage* message);
    static void OnAudioServer(void* user, bool up);
    void AudioServerChanged(bool up);
    // 303 0 leads the JACK transport or lets it go; false when it cannot lead.
    bool LeadJackTransport(bool lead);
    void ToggleJackTransportLead(BMessage* message);
    void ToggleMark(BMessage* message);
    void SetUpLink();
    void ToggleLink();
    void ToggleLinkStartStopSync(BMessage* message);
    // Options -> "Play from computer keyboard": the other way, kept in the preferences.
    void ToggleComputerKeyboard(BMessage* message);
    void ShowLink();
    float InterfaceScalePreference() const;
    void ChooseInterfaceScale(const BMessage& message);
    static void LinkPeersChanged(void* user, size_t peers);
    // The sync choices as the preferences have them now (a session opened).
    void ApplySyncPreferences();

    InstanceOptions options_;
    int32_t index_ = 0;
    std::string appDirectory_;
    std::unique_ptr<DrumKit> kit_;
    // A process with a display: made first and gone after the master's windows, which use it.
    std::unique_ptr<AlertDialogs> dialogs_;
    MessHandler* hub_ = nullptr;                   // master only; ends through its looper
    std::string executable_;                       // how the program was started (argv[0])
    std::unique_ptr<MidiService> midiService_;     // master only
    std::unique_ptr<MidiControl> midi_;            // master only
    std::unique_ptr<Preferences> preferences_;     // master only
    std::unique_ptr<MidiClockOut> clockOut_;       // master with MIDI ports only
    std::unique_ptr<JackTransport> jackTransport_; // under JACK audio only
    std::unique_ptr<LinkSession> link_;
    std::unique_ptr<RackExports> exports_;       // master only: what the windows export with
    std::unique_ptr<MasterInterface> interface_; // master with windows only
    std::unique_ptr<SessionControl> session_;    // master only; outlives the hub
    std::atomic<int32_t> spawned_{0};            // instances this one started
    BMessenger hubMessenger_;
    BMessenger midiMessenger_;
    std::unique_ptr<TB303WithDelay> synth_;
    std::unique_ptr<SynthControl> control_;
    std::unique_ptr<AudioOutput> audio_;
    std::unique_ptr<EngineEventSender> sender_;
    BMessage* pendingLoad_ = nullptr; // files opened while launching
    std::thread watcher_;             // a slave's watch on its master
    std::atomic<bool> watching_{false};
    bool computerKeyboard_ = false; // master: the letter keys play the selected 303
};
