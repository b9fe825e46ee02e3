// A master that answers the handshake wrongly: it creates the drum kit like a real master,
// registers under the rack's signature, and replies to 'reqw' with a code no slave accepts.
#include "app/AppDirectory.h"
#include "app/TB303App.h"
#include "engine/DrumKitServer.h"
#include "kit/app/Application.h"
#include "kit/app/Message.h"
#include "rack/MessageCodes.h"

#include <cstdio>

class FakeMaster : public BApplication {
public:
    FakeMaster() : BApplication(kSignature) {}
    void ReadyToRun() override { fprintf(stderr, "fake master ready\n"); }
    void MessageReceived(BMessage* message) override {
        if (message->what == msg::reqw) {
            BMessage wrong(FourCC("nope"));
            message->SendReply(&wrong);
            fprintf(stderr, "answered wrongly\n");
            return;
        }
        BApplication::MessageReceived(message);
    }
};

int main() {
    AlertKitProblems problems;
    auto kit = DrumKitServer::Create(ApplicationDirectory(), problems);
    FakeMaster app;
    app.Run();
    return 0;
}
