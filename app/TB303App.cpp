#include "app/TB303App.h"

#include "app/AppDirectory.h"
#include "app/MasterSetup.h"
#include "app/OfflineExports.h"
#include "app/SessionControl.h"
#include "engine/DrumKitServer.h"
#include "hub/HubWindows.h"
#include "hub/MessHandler.h"
#include "kit/app/AlertSink.h"
#include "kit/app/Alerts.h"
#include "kit/app/Message.h"
#include "kit/app/TeamLink.h"
#include "kit/kernel/StatusText.h"
#include "kit/kernel/Time.h"
#include "kit/media/JackStream.h"
#include "kit/midi/MidiBackend.h"
#include "midi/MidiControl.h"
#include "rack/MessageCodes.h"
#include "session/Preferences.h"
#include "sync/JackTransport.h"
#include "sync/LinkSession.h"
#include "sync/MidiClockOut.h"
#include "ui/master/MasterInterface.h"

#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// From the JACK client's rejoining thread to the application: the server went ("running" 0)
// or the client is back on one (1).
constexpr uint32_t kAudioServerState = FourCC("b62a");

// What the MIDI choice came to, for the start-up line "midi: ...".
const char* MidiChoiceText(MidiBackendKind asked, MidiBackendKind chosen) {
    switch (chosen) {
    case MidiBackendKind::Jack:
        return "jack";
    case MidiBackendKind::Alsa:
        return "alsa";
    default:
        // Left to itself the choice ends here only when the ALSA sequencer did not open.
        return asked == MidiBackendKind::None ? "none" : "none, no ALSA sequencer";
    }
}

} // namespace

extern char** environ;

TB303App::TB303App(const InstanceOptions& options, int& argc, char** argv)
    : BApplication(kSignature), options_(options) {
    executable_ = argc > 0 && argv[0] != nullptr ? argv[0] : "brume62";
    // With a display every alert is a dialog, from the first one on.
    if (options_.windows && options_.dialogs)
        dialogs_ = options_.dialogs(this, argc, argv);
    const int32_t running = LaunchPosition() + 1;
    fprintf(stderr, "%d 303s now running\n", int(running));
    if (running > kMaxInstances || LaunchPosition() < 0)
        Fatal("only 8 303s allowed at once!\n");
    index_ = LaunchPosition();

    appDirectory_ = ApplicationDirectory();
    if (appDirectory_.empty())
        Fatal("Can't find Home...");

    AlertKitProblems problems;
    kit_ = IsMaster() ? std::unique_ptr<DrumKit>(DrumKitServer::Create(appDirectory_, problems))
                      : std::unique_ptr<DrumKit>(DrumKitClient::Create(problems));
    if (!kit_)
        Fatal("Can't find kit path");

    synth_ = std::make_unique<TB303WithDelay>(*kit_, uint32_t(time(nullptr)) + uint32_t(index_));
    control_ = std::make_unique<SynthControl>(index_, *synth_);

    // The audio back end comes first: under JACK the master's MIDI ports live on the same
    // client as its audio ports.
    std::string error;
    audio_ = OpenAudioOutput(options_, index_, *synth_, &error);
    if (!audio_->pump)
        fprintf(stderr, "no audio output: %s\n", error.c_str());
    else
        fprintf(stderr, "audio: %s\n", audio_->backend.output->Description());
    // Under JACK every 303 can play on the transport.
    if (const auto* jack = dynamic_cast<const JackOutputStream*>(audio_->backend.output.get());
        jack != nullptr && audio_->pump)
        jackTransport_ = std::make_unique<JackTransport>(*jack);
    // Every 303 can play on a Link session; Link stays off the network until one does.
    link_ = std::make_unique<LinkSession>(
        dynamic_cast<const JackOutputStream*>(audio_->backend.output.get()));
    control_->SetTimelines(jackTransport_.get(), link_.get());

    if (IsMaster()) {
        // The user's preferences, which the command line's flags override for this run.
        preferences_ = std::make_unique<Preferences>();
        if (!preferences_->Load())
            fprintf(stderr, "can't read the preferences %s\n", preferences_->Path().c_str());
        for (const auto& [key, value] : options_.preferences)
            preferences_->Override(key, value);
        // The windows come first so that the hub knows them from its start; they are built
        // once the hub exists, before its thread runs.
        if (options_.windows && options_.interface)
            interface_ = options_.interface(this, argc, argv);
        MidiBackendKind chosen = MidiBackendKind::None;
        if (OpenMidiService(options_.midi, audio_->backend.jackClient.get(), &midiService_,
                            &chosen) != B_OK)
            fprintf(stderr, "no MIDI ports: the rack plays without MIDI\n");
        else
            fprintf(stderr, "midi: %s\n", MidiChoiceText(options_.midi, chosen));
        MidiControl::Setup midiSetup;
        midiSetup.service = midiService_.get();
        midiSetup.masterApp = BMessenger(this);
        midi_ = std::make_unique<MidiControl>(midiSetup);
        midi_->SetClockSetsTempo(ClockSetsTempoPreference());
        AddHandler(midi_->NoteOut());
        midiMessenger_ = BMessenger(midi_->NoteOut(), this);
        for (const std::string& connection : options_.midiConnections)
            if (!midiService_ || ConnectMidiOption(*midiService_, connection) != B_OK)
                fprintf(stderr, "can't connect %s\n", connection.c_str());
        SetUpLink();
        SetUpClockOut(chosen);
        if (preferences_->Get("jack_transport", "off") == "lead" && !LeadJackTransport(true))
            fprintf(stderr, "can't lead the JACK transport%s\n",
                    jackTransport_ ? ": JACK refused" : " without JACK audio");

        MessHandler::Setup setup;
        setup.masterApp = BMessenger(this);
        setup.midi = midi_.get();
        setup.saveDirectory = SaveDirectory();
        setup.randomSeed = uint32_t(time(nullptr));
        if (interface_)
            setup.windows = &interface_->Windows();
        hub_ = MakeMasterHub(setup);
        if (!hub_)
            Fatal("no can make save dir");
        exports_ = std::make_unique<OfflineExports>(*kit_);
        MasterServices services;
        services.appDirectory = appDirectory_;
        services.saveDirectory = setup.saveDirectory;
        services.exports = exports_.get();
        services.menus.clockSetsTempo = midi_->ClockSetsTempo();
        services.menus.clockPorts = clockOut_ ? clockOut_->Ports() : 0;
        services.menus.jackTransportLead = jackTransport_ && jackTransport_->Leading();
        services.menus.link = link_->Enabled();
        services.menus.linkStartStopSync = link_->StartStopSync();
        services.interfaceScale = InterfaceScalePreference();
        services.menus.interfaceScale = int(std::lround(services.interfaceScale * 100));
        computerKeyboard_ = preferences_->Get(kComputerKeyboardKey, "off") == "on";
        services.menus.computerKeyboard = computerKeyboard_;
        // Held keys end when the windows close, which may come after the controller went.
        services.playNote = [this](int32_t slot, bool on, int32_t note, int32_t velocity) {
            if (midi_)
                midi_->PlayComputerKey(slot, on, uint8_t(note), uint8_t(velocity));
        };
        if (interface_ && !interface_->Build(hub_, kit_->InstrumentNames(), services))
            Fatal("No window");
        // A controller that moves the selected 303's knob moves the panel's control too.
        if (interface_)
            midi_->SetPanel(interface_->PanelMessenger());
        hub_->Run();
        hubMessenger_ = BMessenger(hub_);
        midi_->SetHub(hubMessenger_);

        SessionControl::Setup sessionSetup;
        sessionSetup.application = this;
        sessionSetup.hub = hub_;
        sessionSetup.hubMessenger = hubMessenger_;
        sessionSetup.windows = interface_.get();
        sessionSetup.preferences = preferences_.get();
        sessionSetup.spawn = [this] { return SpawnInstance(); };
        sessionSetup.spawned = [this] { return spawned_.load(); };
        sessionSetup.preferencesChanged = [this] { ApplySyncPreferences(); };
        // A session manager speaks to the master only; slaves inherit the variable and
        // leave it alone.
        if (const char* url = std::getenv("NSM_URL"); url != nullptr && url[0] != '\0')
            sessionSetup.nsmUrl = url;
        const size_t slash = executable_.find_last_of('/');
        sessionSetup.executable =
            slash == std::string::npos ? executable_ : executable_.substr(slash + 1);
        // Tests wait seconds, not half a minute, for an autosave.
        if (const char* seconds = std::getenv("BRUME62_AUTOSAVE_SECONDS"))
            if (const double value = std::atof(seconds); value > 0)
                sessionSetup.autosaveInterval = std::chrono::milliseconds(int64_t(value * 1000));
        session_ = std::make_unique<SessionControl>(sessionSetup);
    }
    ConnectControl(*control_, hubMessenger_, midiMessenger_, IsMaster());

    if (!options_.rackFiles.empty()) {
        BMessage refs(B_REFS_RECEIVED);
        for (const std::string& file : options_.rackFiles)
            refs.AddRef(field::refs, file.c_str());
        RefsReceived(&refs);
    }
}

TB303App::~TB303App() {
    watching_.store(false);
    if (watcher_.joinable())
        watcher_.join();
    // Nothing may post to this application while it goes.
    if (audio_->backend.jackClient)
        audio_->backend.jackClient->StopRejoining();
    // The pump stops first; the JACK client stays open until the MIDI ports on it are gone.
    audio_->Close();
    // The pump has stopped: nothing reads the transport any more.
    synth_->SetTimeline(nullptr);
    jackTransport_.reset();
    link_.reset();
    if (sender_)
        sender_->Stop();
    if (midi_) {
        // The hub quits on its own thread and calls the controller until it is gone.
        for (int i = 0; i < 500 && hubMessenger_.IsValid(); ++i)
            snooze(10000);
        fprintf(stderr, "stopping midi controller\n");
        midi_->Stop();
        fprintf(stderr, "stopped midi controller\n");
        RemoveHandler(midi_->NoteOut());
        midi_.reset();
        // The pump has stopped: the engine calls the clock no more.
        synth_->SetBlockObserver(nullptr);
        clockOut_.reset();
        midiService_.reset();
        fprintf(stderr, "deleted midi controller\n");
    }
    // The hub's callbacks reach the session control: it goes once the hub has.
    if (session_ && hubMessenger_.IsValid())
        (void)session_.release();
    session_.reset();
    audio_.reset();
    // The hub calls the windows until it is gone; a hub that never went keeps them.
    if (interface_ && !hubMessenger_.IsValid()) {
        interface_->Close();
    } else if (interface_) {
        (void)interface_.release();
        (void)dialogs_.release(); // the windows kept live on its kit
    }
    delete pendingLoad_;
    // What the engine could not hand on (its outbox or command queue was full) is worth
    // knowing whenever it happened; BRUME62_STATS=1 asks for the whole account, with the
    // messages this process exchanged with the others by code, counted
    // once the hub (in the master) has sent its last.
    const bool stats = getenv("BRUME62_STATS") != nullptr;
    if (synth_ && (stats || synth_->DroppedEvents() + synth_->DroppedCommands() > 0))
        fprintf(stderr, "engine %d: %llu events and %llu commands dropped\n", int(index_),
                static_cast<unsigned long long>(synth_->DroppedEvents()),
                static_cast<unsigned long long>(synth_->DroppedCommands()));
    if (stats)
        fputs(TeamTrafficReport().c_str(), stderr);
}

void TB303App::RefsReceived(BMessage* message) {
    BMessage load(*message);
    load.what = msg::lodg;
    load.AddInt32(field::bank, 0);
    load.AddInt32(field::running, 0);
    load.AddInt32(field::config, 0);
    if (IsLaunching()) {
        delete pendingLoad_;
        pendingLoad_ = new BMessage(load);
    } else {
        hubMessenger_.SendMessage(&load);
    }
}

// The MIDI clock out on the devices the preferences or --clock-out name.
void TB303App::SetUpClockOut(MidiBackendKind chosen) {
    if (!options_.clockOut.empty()) {
        std::string ports;
        for (const std::string& port : options_.clockOut)
            ports += (ports.empty() ? "" : ",") + port;
        preferences_->Override("clock_out", ports);
    }
    if (!midiService_)
        return;
    // On JACK the clock events carry their frames against the audio stream that runs the
    // engine; both live on the same client.
    const JackOutputStream* stream = nullptr;
    if (chosen == MidiBackendKind::Jack)
        stream = dynamic_cast<const JackOutputStream*>(audio_->backend.output.get());
    clockOut_ = std::make_unique<MidiClockOut>(*midiService_, stream);
    uint8_t ports = 0;
    const std::string text = preferences_->Get("clock_out", "");
    if (!MidiClockOut::ParsePorts(text, &ports))
        fprintf(stderr, "%s: clock_out=%s is not midi1, midi2 or both; no clock sent\n",
                preferences_->Path().c_str(), text.c_str());
    clockOut_->SetPorts(ports);
    if (ports != 0)
        fprintf(stderr, "midi clock out: %s\n", MidiClockOut::PortsText(ports).c_str());
    synth_->SetBlockObserver(clockOut_.get());
}

// A session's choice of clock devices, which overrides the preference for this run.
void TB303App::ApplySyncPreferences() {
    uint8_t ports = 0;
    if (clockOut_ && MidiClockOut::ParsePorts(preferences_->Get("clock_out", ""), &ports))
        clockOut_->SetPorts(ports);
    if (midi_)
        midi_->SetClockSetsTempo(ClockSetsTempoPreference());
    const bool lead = preferences_->Get("jack_transport", "off") == "lead";
    if (jackTransport_ && jackTransport_->Leading() != lead)
        LeadJackTransport(lead);
    link_->SetStartStopSync(preferences_->Get("link_start_stop_sync", "on") != "off");
    link_->SetWanted(preferences_->Get("link", "off") == "on");
    if (!interface_)
        return;
    MainMenuMarks marks;
    marks.clockSetsTempo = ClockSetsTempo();
    marks.clockPorts = clockOut_ ? clockOut_->Ports() : 0;
    marks.jackTransportLead = jackTransport_ && jackTransport_->Leading();
    marks.link = link_->Enabled();
    marks.linkStartStopSync = link_->StartStopSync();
    marks.computerKeyboard = computerKeyboard_;
    interface_->ShowMenuMarks(marks);
    ShowLink();
}

// Options > Send MIDI clock > midi1 or midi2: the device goes on or off, its mark follows,
// and the choice is kept for the next run.
void TB303App::ToggleClockOut(BMessage* message) {
    int32_t device = 0;
    if (!clockOut_ || message->FindInt32(field::mode, &device) != B_OK || device < 1 || device > 2)
        return;
    const uint8_t ports = uint8_t(clockOut_->Ports() ^ (1 << (device - 1)));
    clockOut_->SetPorts(ports);
    preferences_->Set("clock_out", MidiClockOut::PortsText(ports));
    ToggleMark(message);
}

void TB303App::ToggleMark(BMessage* message) {
    void* item = nullptr;
    if (interface_ && message->FindPointer(field::source, &item) == B_OK)
        interface_->Windows().ToggleMenuMark(item);
}

bool TB303App::LeadJackTransport(bool lead) {
    if (!jackTransport_ || !jackTransport_->Lead(lead))
        return false;
    control_->SetLeadingJackTransport(lead);
    fprintf(stderr, "jack transport: %s\n", lead ? "303 0 leads" : "followed");
    return true;
}

// The master's Link switches from the preferences (and --link); the menu shows its peers.
void TB303App::SetUpLink() {
    link_->SetPeersCallback(&TB303App::LinkPeersChanged, this);
    link_->SetStartStopSync(preferences_->Get("link_start_stop_sync", "on") != "off");
    link_->SetWanted(preferences_->Get("link", "off") == "on");
    if (link_->Enabled())
        fprintf(stderr, "ableton link: on\n");
}

// A Link thread: the menu follows on the application's.
void TB303App::LinkPeersChanged(void* user, size_t) {
    BMessenger(static_cast<TB303App*>(user)).SendMessage(msg::lkpe);
}

void TB303App::ShowLink() {
    if (interface_)
        interface_->ShowLink(link_->Enabled(), link_->Peers());
}

// Options > Ableton Link: the master joins or leaves (its 303s on Link keep it on).
void TB303App::ToggleLink() {
    const bool wanted = preferences_->Get("link", "off") != "on";
    link_->SetWanted(wanted);
    preferences_->Set("link", wanted ? "on" : "off");
    ShowLink();
}

void TB303App::ToggleLinkStartStopSync(BMessage* message) {
    const bool on = !link_->StartStopSync();
    link_->SetStartStopSync(on);
    preferences_->Set("link_start_stop_sync", on ? "on" : "off");
    ToggleMark(message);
}

void TB303App::ToggleComputerKeyboard(BMessage* message) {
    if (!interface_)
        return;
    computerKeyboard_ = !computerKeyboard_;
    interface_->PlayFromComputerKeyboard(computerKeyboard_);
    preferences_->Set(kComputerKeyboardKey, computerKeyboard_ ? "on" : "off");
    ToggleMark(message);
}

// Options > JACK transport master: kept for the next run once it took.
void TB303App::ToggleJackTransportLead(BMessage* message) {
    const bool lead = !(jackTransport_ && jackTransport_->Leading());
    if (!LeadJackTransport(lead)) {
        Warn(jackTransport_ ? "JACK refused to make 303 0 the transport master."
                            : "The JACK transport needs JACK audio.");
        return;
    }
    preferences_->Set("jack_transport", lead ? "lead" : "off");
    ToggleMark(message);
}

void TB303App::ReadyToRun() {
    fprintf(stderr, "thread %d team %d\n", int(gettid()), int(getpid()));
    if (IsMaster())
        StartMaster();
    else
        JoinMaster();

    sender_ = std::make_unique<EngineEventSender>(index_, hubMessenger_, midiMessenger_,
                                                  BMessenger(this));
    sender_->Start(*synth_);
    if (audio_->pump) {
        audio_->pump->Start();
        fprintf(stderr, "pummp started\n");
    }
    // A JACK server that goes away (a crash, a restart, a changed setting) is looked for
    // every 500 ms; the instance keeps its state meanwhile and comes back on its own.
    if (audio_->backend.jackClient)
        audio_->backend.jackClient->KeepRejoining(&TB303App::OnAudioServer, this);
    if (IsMaster())
        for (int i = 0; i < options_.spawn; ++i)
            SpawnInstance();
    // Shown once the rack plays, from the running loop: a dialog waiting for its button must
    // neither hold the sound nor keep a quit request from ending the loop.
    if (interface_ && !session_->UnderSession())
        PostMessage(B_ABOUT_REQUESTED);
}

void TB303App::StartMaster() {
    // Under a session manager the windows wait, hidden, for the session to open.
    if (interface_) {
        WindowsShown shown;
        shown.gui = !session_->UnderSession();
        interface_->Show(shown);
    }
    midi_->Start();
    if (pendingLoad_) {
        hubMessenger_.SendMessage(pendingLoad_);
        delete pendingLoad_;
        pendingLoad_ = nullptr;
    } else {
        PostMessage(msg::sett);
    }
    // After the 303's first report of its records: a restored rack comes later and stays.
    session_->Start();
}

void TB303App::JoinMaster() {
    std::vector<team_id> teams;
    Roster().GetAppList(kSignature, &teams);
    team_id master = -1;
    for (team_id team : teams)
        if (team != getpid()) {
            master = team;
            break;
        }
    if (master < 0)
        Fatal("bad app list: cnt = %d", int(teams.size()));
    fprintf(stderr, "contacting %d\n", int(master));

    status_t result = B_OK;
    BMessenger masterApp(kSignature, master, &result);
    if (result != B_OK) {
        ReportStatus(result);
        exit(1);
    }
    fprintf(stderr, "got 1st messenger\n");

    BMessage request = JoinRequest(index_, BMessenger(this));
    BMessage reply;
    result = masterApp.SendMessage(&request, &reply);
    if (result != B_OK) {
        ReportStatus(result);
        exit(1);
    }
    if (reply.what == msg::NoReply)
        Fatal("No Reply: Won't run detached!");
    if (reply.what != msg::Handshake)
        Fatal("Bad Reply: Bailing!");
    fprintf(stderr, "the reply %x\n", unsigned(reply.what));
    if ((result = reply.FindMessenger(field::messHandler, &hubMessenger_)) != B_OK ||
        (result = reply.FindMessenger(field::midiHandler, &midiMessenger_)) != B_OK)
        Fatal("can't connect the mess: %s", StatusText(result).c_str());
    ConnectControl(*control_, hubMessenger_, midiMessenger_, false);
    if (pendingLoad_) {
        hubMessenger_.SendMessage(pendingLoad_);
        delete pendingLoad_;
        pendingLoad_ = nullptr;
    }
    WatchMaster(master);
}

// Nothing else would ever end a slave whose master is gone: a slave watches its master's
// process and quits as its Quit would when the master disappears.
void TB303App::WatchMaster(team_id master) {
    const uint64_t started = BRoster::ProcessStartTime(master);
    watching_.store(true);
    watcher_ = std::thread([this, master, started] {
        while (watching_.load()) {
            snooze(200000);
            if (BRoster::ProcessStartTime(master) != started) {
                fprintf(stderr, "master %d is gone\n", int(master));
                PostMessage(B_QUIT_REQUESTED);
                return;
            }
        }
    });
}

void TB303App::Admit(BMessage* request) {
    fprintf(stderr, "admitting 303 %d\n", int(request->FindInt32(field::which303)));
    BMessage reply(msg::Handshake);
    reply.AddMessenger(field::messHandler, hubMessenger_);
    reply.AddMessenger(field::midiHandler, midiMessenger_);
    hubMessenger_.SendMessage(request);
    status_t result = request->SendReply(&reply);
    if (result != B_OK)
        ReportStatus(result);
}

// The rejoining thread: the news goes to the application's own thread.
void TB303App::OnAudioServer(void* user, bool up) {
    BMessage message(kAudioServerState);
    message.AddInt32(field::running, up ? 1 : 0);
    static_cast<TB303App*>(user)->PostMessage(&message);
}

// Told on the console and in the 303's row, never as an alert: this happens mid-set.
void TB303App::AudioServerChanged(bool up) {
    const std::shared_ptr<JackClient>& client = audio_->backend.jackClient;
    if (up)
        fprintf(stderr, "audio: back on the JACK server as %s (%u Hz)\n", client->Name().c_str(),
                unsigned(client->SampleRate()));
    else
        fprintf(stderr, "audio: the JACK server is gone: no audio; looking for it every %d ms\n",
                int(JackClient::kRejoinInterval / 1000));
    // Back on a server, the row shows the transport again as it stands.
    BMessage disp(msg::disp);
    disp.AddInt32(field::which303, index_);
    disp.AddString(field::status, up ? control_->TransportStatus() : "no audio");
    if (hubMessenger_.IsValid())
        hubMessenger_.SendMessage(&disp);
}

void TB303App::MessageReceived(BMessage* message) {
    switch (message->what) {
    case msg::reqw:
        Admit(message);
        return;
    case msg::reqc: {
        BMessage reply(msg::Handshake);
        reply.AddMessenger(field::messHandler, hubMessenger_);
        status_t result = message->SendReply(&reply);
        if (result != B_OK)
            ReportStatus(result);
        return;
    }
    case msg::expt:
    case msg::expm:
        if (interface_)
            interface_->ShowExport(message->what == msg::expm);
        return;
    case msg::blah:
        if (message->HasInt32(field::spawn))
            SpawnInstance();
        return;
    case msg::opts:
        if (message->HasInt32(field::clockSetsTempo) && midi_)
            ToggleClockSetsTempo(*message);
        return;
    case msg::clko:
        ToggleClockOut(message);
        return;
    case kAudioServerState:
        AudioServerChanged(message->FindInt32(field::running) != 0);
        return;
    case msg::jtlm:
        ToggleJackTransportLead(message);
        return;
    case msg::link:
        ToggleLink();
        return;
    case msg::lkpe:
        ShowLink();
        return;
    case msg::lkss:
        ToggleLinkStartStopSync(message);
        return;
    case msg::uisc:
        ChooseInterfaceScale(*message);
        return;
    case msg::ckbd:
        ToggleComputerKeyboard(message);
        return;
    default:
        if (!control_->HandleMessage(message))
            BApplication::MessageReceived(message);
    }
}

bool TB303App::QuitRequested() {
    fprintf(stderr, "quit requested\n");
    // Through the messenger: a second quit request (another signal) finds the hub gone and
    // fails cleanly instead of touching it.
    if (IsMaster()) {
        // A clean quit: no autosave is left to recover.
        if (session_)
            session_->Quit();
        hubMessenger_.SendMessage(B_QUIT_REQUESTED);
    }
    return true;
}

void TB303App::AboutRequested() {
    static const char* const kAbout =
        "Brume62 Ul-1.00, R3 BeOS\n\n"
        "Brume62: a rack of up to eight acid bass-line synthesizers, each with a 16-step "
        "sequencer (accents, slides, ties, songs and random modes), a resonant filter, "
        "envelopes, glide, four LFOs, a tempo-synced delay and a four-line drum machine, "
        "played from MIDI and kept in step with each other or with MIDI clock.";
    // With windows the alert does not hold the application's looper: a quit (a signal, the
    // Quit item) still gets through while it is open.
    if (interface_)
        interface_->ShowAbout(kAbout, "Yes, and?");
    else
        RunAlert(kAbout, {"Yes, and?"});
}

bool TB303App::ClockSetsTempo() const {
    return midi_ && midi_->ClockSetsTempo();
}

bool TB303App::ClockSetsTempoPreference() const {
    const std::string value = preferences_->Get(kClockSetsTempoKey, "on");
    if (value != "on" && value != "off")
        fprintf(stderr, "%s: %s=%s is neither on nor off: on\n", preferences_->Path().c_str(),
                kClockSetsTempoKey, value.c_str());
    return value != "off";
}

void TB303App::ToggleClockSetsTempo(const BMessage& message) {
    const bool on = !midi_->ClockSetsTempo();
    midi_->SetClockSetsTempo(on);
    // A failed write has said so on standard error; the choice holds for this run.
    preferences_->Set(kClockSetsTempoKey, on ? "on" : "off");
    void* item = nullptr;
    if (interface_ && message.FindPointer(field::source, &item) == B_OK)
        interface_->Windows().ToggleMenuMark(item);
}

float TB303App::InterfaceScalePreference() const {
    const std::string value = preferences_->Get(kInterfaceScaleKey, "1");
    float scale = 1.0f;
    if (!ParseInterfaceScale(value, &scale))
        fprintf(stderr, "%s: %s=%s is no scale from 0.5 to 4: 1\n", preferences_->Path().c_str(),
                kInterfaceScaleKey, value.c_str());
    return scale;
}

// Options > Interface scale: the windows take it at once, and it is kept for the next run.
void TB303App::ChooseInterfaceScale(const BMessage& message) {
    // Written as "1.5" whatever the desktop's locale.
    char text[16] = {};
    const float chosen = message.FindFloat(field::scale);
    std::to_chars(text, text + sizeof text - 1, chosen);
    float scale = 0;
    if (!interface_ || !ParseInterfaceScale(text, &scale))
        return;
    interface_->SetInterfaceScale(scale);
    preferences_->Set(kInterfaceScaleKey, text);
}

bool TB303App::SpawnInstance() {
    char exe[4096];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return false;
    exe[length] = '\0';
    std::vector<std::string> args = {exe};
    for (const std::string& arg : ChildArguments(options_))
        args.push_back(arg);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawn(&child, exe, nullptr, nullptr, argv.data(), environ) != 0) {
        Warn("can't start a new 303");
        return false;
    }
    fprintf(stderr, "started 303 process %d\n", int(child));
    ++spawned_;
    return true;
}
