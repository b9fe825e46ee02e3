// A second process for the application kit's tests. Modes:
//   roster <signature>  registers, prints "index N pid P status S", waits until standard input
//   closes,
//                       unregisters
//   echo <signature>    runs an application that prints "ready <pid>" and then answers
//                       'ping' with 'pong' ("n" + 1), leaves 'mute' unanswered, records the
//                       "n" of every 'seqn' and reports them to 'rprt' as 'list', sends
//                       'call' on to the messenger in "to" and replies with the answer,
//                       never finishes 'hang', and quits on '_QRQ' or when standard
//                       input closes.
#include "kit/app/Application.h"
#include "kit/app/Messenger.h"
#include "kit/app/Roster.h"

#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void WaitForStdinToClose() {
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

class EchoApp : public BApplication {
public:
    EchoApp(const char* signature, status_t* status) : BApplication(signature, status) {}

    void ReadyToRun() override {
        std::printf("ready %d\n", getpid());
        std::fflush(stdout);
    }

    void MessageReceived(BMessage* message) override {
        switch (message->what) {
        case FourCC("ping"): {
            BMessage reply(FourCC("pong"));
            reply.AddInt32("n", message->FindInt32("n") + 1);
            reply.AddMessenger("app", BMessenger(this));
            message->SendReply(&reply);
            break;
        }
        case FourCC("seqn"):
            received_.push_back(message->FindInt32("n"));
            break;
        case FourCC("rprt"): {
            BMessage list(FourCC("list"));
            for (int32_t n : received_)
                list.AddInt32("n", n);
            message->SendReply(&list);
            break;
        }
        case FourCC("call"): {
            BMessenger to;
            BMessage answer;
            message->FindMessenger("to", &to);
            BMessage ping(FourCC("ping"));
            ping.AddInt32("n", message->FindInt32("n"));
            status_t status = to.SendMessage(&ping, &answer);
            answer.AddInt32("status", status);
            message->SendReply(&answer);
            break;
        }
        case FourCC("hang"):
            pause(); // until the test kills this process
            break;
        default:
            BApplication::MessageReceived(message); // 'mute' goes unanswered
            break;
        }
    }

private:
    std::vector<int32_t> received_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "roster") == 0) {
        BRoster roster;
        int32_t index = -1;
        status_t status = roster.Register(argv[2], &index);
        std::printf("index %d pid %d status %d\n", index, getpid(), status);
        std::fflush(stdout);
        WaitForStdinToClose();
        roster.Unregister(argv[2]);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "echo") == 0) {
        status_t status;
        EchoApp app(argv[2], &status);
        if (status != B_OK) {
            std::printf("failed %d\n", status);
            return 1;
        }
        BMessenger self(&app);
        std::thread watcher([self] {
            WaitForStdinToClose();
            self.SendMessage(B_QUIT_REQUESTED);
        });
        watcher.detach();
        app.Run();
        return 0;
    }
    std::fprintf(stderr, "usage: appkit_peer roster|echo <signature>\n");
    return 2;
}
