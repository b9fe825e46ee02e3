// A master that answers the handshake wrongly: it creates the drum kit like a real master,
// registers under the rack's signature, and replies to 'reqw' with a code no slave accepts,
// or, started as "fake_master silent", handles it without a reply.
#include "app/AppDirectory.h"
#include "app/TB303App.h"
#include "engine/DrumKitServer.h"
#include "kit/app/Application.h"
#include "kit/app/Message.h"
#include "rack/MessageCodes.h"

#include <cstdio>
#include <cstring>

class FakeMaster : public BApplication {
public:
    explicit FakeMaster(bool silent) : BApplication(kSignature), silent_(silent) {}
    void ReadyToRun() override { fprintf(stderr, "fake master ready\n"); }
    void MessageReceived(BMessage* message) override {
        if (message->what == msg::reqw && silent_) {
            fprintf(stderr, "did not answer\n"); // the sender is told there is no reply
            return;
        }
        if (message->what == msg::reqw) {
            BMessage wrong(FourCC("nope"));
            message->SendReply(&wrong);
            fprintf(stderr, "answered wrongly\n");
            return;
        }
        BApplication::MessageReceived(message);
    }

private:
    const bool silent_;
};

int main(int argc, char** argv) {
    AlertKitProblems problems;
    auto kit = DrumKitServer::Create(ApplicationDirectory(), problems);
    FakeMaster app(argc > 1 && std::strcmp(argv[1], "silent") == 0);
    app.Run();
    return 0;
}
