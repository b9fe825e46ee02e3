// The rack's MIDI on a private JACK server: jack_midiseq plays notes into midi1_in, and a
// small peer client of the test listens at midi1_out.
#include "MidiTestRack.h"

#include "kit/kernel/Time.h"
#include "kit/midi/JackMidiService.h"
#include "kit/midi/MidiEventQueue.h"
#include "kit/midi/MidiParser.h"
#include "tests/kit/media/jack/JackServer.h"

#include <jack/midiport.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr bigtime_t kWaitLimit = 10'000'000; // us

// A JACK client with one MIDI input; its process callback queues what arrives.
class Listener {
public:
    explicit Listener(const std::string& server) {
        if (client_.Open("listener", server) != B_OK)
            return;
        port_ = client_.RegisterMidiPort("in", false);
        if (port_ && client_.AddProcessHandler(&Listener::OnProcess, this) == B_OK &&
            client_.Activate() == B_OK)
            ready_ = true;
    }
    ~Listener() { client_.Close(); }
    bool Ready() const { return ready_; }
    std::string PortName() const { return jack_port_name(port_); }

    // Events until `count` arrived or the limit passed.
    std::vector<MidiEvent> Wait(size_t count) {
        const bigtime_t deadline = system_time() + kWaitLimit;
        MidiEvent event;
        while (received_.size() < count && system_time() < deadline) {
            while (events_.Pop(&event))
                received_.push_back(event);
            snooze(2000);
        }
        return received_;
    }

private:
    static void OnProcess(void* user, jack_nframes_t frames) {
        auto* self = static_cast<Listener*>(user);
        void* buffer = jack_port_get_buffer(self->port_, frames);
        const uint32_t count = jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0)
                continue;
            MidiEvent parsed;
            for (size_t b = 0; b < event.size; ++b)
                if (self->parser_.Feed(event.buffer[b], &parsed))
                    self->events_.Push(parsed);
        }
    }

    JackClient client_;
    jack_port_t* port_ = nullptr;
    bool ready_ = false;
    MidiParser parser_;               // process thread
    MidiEventQueue<256> events_;      // process thread to test thread
    std::vector<MidiEvent> received_; // test thread
};

// jack_midiseq on the private server, looping one note.
class Sequencer {
public:
    Sequencer(const std::string& server, const std::string& name) {
        std::vector<std::string> args = {"jack_midiseq", name, "4410", "0", "60", "2000"};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = {"JACK_DEFAULT_SERVER=" + server};
        for (char** entry = environ; *entry; ++entry)
            if (std::string(*entry).rfind("JACK_DEFAULT_SERVER=", 0) != 0)
                environment.push_back(*entry);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "jack_midiseq", &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Sequencer() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        const bigtime_t deadline = system_time() + 2'000'000;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (system_time() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            snooze(5000);
        }
    }
    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

TEST(JackMidiTest, NotesInThroughMidi1InAndControllersOutThroughMidi1Out) {
    JackServer server(44100, 64);
    ASSERT_TRUE(server.Ready()) << "no private jackd";
    JackClient client;
    ASSERT_EQ(client.Open("brume62-0", server.Name()), B_OK);
    status_t result = B_ERROR;
    auto service = JackMidiService::Create(&client, &result);
    ASSERT_EQ(result, B_OK);
    ASSERT_TRUE(service);
    EXPECT_EQ(service->InputPortName(0), client.Name() + ":midi1_in");
    EXPECT_EQ(service->OutputPortName(1), client.Name() + ":midi2_out");
    ASSERT_EQ(client.Activate(), B_OK);

    {
        MidiTestRack rack(service.get());
        rack.SetReceive({1});
        ASSERT_EQ(rack.control->Start(), B_OK);

        Listener listener(server.Name());
        ASSERT_TRUE(listener.Ready());
        ASSERT_EQ(ConnectMidiOption(*service, "midi1=" + listener.PortName()), B_OK);

        Sequencer sequencer(server.Name(), "seq");
        ASSERT_TRUE(sequencer.Started());
        // The sequencer's port appears once it runs.
        status_t connected = B_NAME_NOT_FOUND;
        for (bigtime_t deadline = system_time() + kWaitLimit;
             connected != B_OK && system_time() < deadline; snooze(20'000))
            connected = service->ConnectExternal("midi1", "seq:out");
        ASSERT_EQ(connected, B_OK);

        // Note-ons of the loop arrive at 303 0 as 'rxon' 60.
        bool heard = false;
        for (bigtime_t deadline = system_time() + kWaitLimit; !heard && system_time() < deadline;
             snooze(5000)) {
            rack.loop.RunUntilIdle();
            for (const Recorder::Entry& entry : rack.log)
                heard = heard || (entry.message.what == msg::rxon &&
                                  entry.message.FindInt32(field::note) == 60 &&
                                  entry.message.FindInt32(field::channel) == 1);
        }
        EXPECT_TRUE(heard);

        // A knob change and a note leave through midi1_out in order.
        rack.control->SendControl(3, msg::cutf, 0.5f);
        BMessage note(msg::txon);
        note.AddInt32(field::channel, 3);
        note.AddInt32(field::note, 38);
        note.AddInt32(field::vel, 100);
        note.AddInt32(field::last, 36);
        rack.control->NoteOut()->MessageReceived(&note);
        const std::vector<MidiEvent> events = listener.Wait(3);
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].status, 0xB2);
        EXPECT_EQ(events[0].data1, 16);
        EXPECT_EQ(events[0].data2, 63);
        EXPECT_EQ(events[1].status, 0x82);
        EXPECT_EQ(events[1].data1, 36);
        EXPECT_EQ(events[2].status, 0x92);
        EXPECT_EQ(events[2].data1, 38);
        EXPECT_EQ(events[2].data2, 100);
    }
    EXPECT_EQ(service->DroppedCount(), 0u);
    service.reset();
    client.Close();
}

TEST(JackMidiTest, ClosedClientGivesNoService) {
    JackClient client;
    status_t result = B_OK;
    EXPECT_FALSE(JackMidiService::Create(&client, &result));
    EXPECT_NE(result, B_OK);
}

} // namespace
