// The trivial JACK client the rack's instances are compared with: two output ports that carry
// silence, connected to the system's playback ports as an instance's are. It runs until
// SIGTERM or SIGINT, then prints the xruns the server reported to it.
//   jack_zero_client NAME        (server: $JACK_DEFAULT_SERVER)
#include "kit/media/JackClient.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

struct Ports {
    jack_port_t* left = nullptr;
    jack_port_t* right = nullptr;
};

// The process thread: zeros, nothing else.
void WriteSilence(void* user, jack_nframes_t frames) {
    auto* ports = static_cast<Ports*>(user);
    for (jack_port_t* port : {ports->left, ports->right})
        std::memset(jack_port_get_buffer(port, frames), 0, frames * sizeof(float));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: jack_zero_client NAME\n");
        return 2;
    }
    // Blocked before any thread starts, so only sigwait below sees them.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);

    JackClient client;
    if (client.Open(argv[1]) != B_OK) {
        fprintf(stderr, "%s: no JACK server\n", argv[1]);
        return 1;
    }
    Ports ports;
    ports.left = client.RegisterAudioPort("out_L", true);
    ports.right = client.RegisterAudioPort("out_R", true);
    if (ports.left == nullptr || ports.right == nullptr ||
        client.AddProcessHandler(&WriteSilence, &ports) != B_OK || client.Activate() != B_OK) {
        fprintf(stderr, "%s: the server refused the client\n", argv[1]);
        return 1;
    }
    const auto playback =
        client.Ports(JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    for (size_t i = 0; i < playback.size() && i < 2; ++i)
        client.Connect(client.Name() + (i == 0 ? ":out_L" : ":out_R"), playback[i]);

    int signal = 0;
    sigwait(&quit, &signal);
    printf("%s xruns %u\n", client.Name().c_str(), client.Xruns());
    client.Close();
    return 0;
}
