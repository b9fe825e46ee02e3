// Sends one message to every running instance of the rack, as their panels would: the
// integration tests use it to start and stop playing without a window.
//   rack_remote CODE [VALUE]              e.g. rack_remote flon, rack_remote kitl 0
//   rack_remote --hub CODE [NAME=INT ...]  e.g. rack_remote --hub mdrx which303=0 mode=1
//   rack_remote --hub CODE NAME=FLOAT       e.g. rack_remote --hub cutf "control value=0.5"
//   rack_remote --hub CODE NAME=s:TEXT NAME=r:PATH   a string, an entry reference (a path)
//   rack_remote --master CODE [NAME=INT ...] the same to the master's application (the
//                                           Options menu's 'clko' goes there)
//   rack_remote --save DIRECTORY NAME       the rack to DIRECTORY/NAME, as a save panel does
// A VALUE goes into the float "control value" of a parameter message. With --hub the message
// goes to the master's hub, found through the handshake reply to 'reqc', with int32 fields,
// or float fields for values written with a decimal point (as the panel sends its knobs).
#include "app/TB303App.h"
#include "kit/app/Message.h"
#include "kit/app/Messenger.h"
#include "kit/app/Roster.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t Code(const char* text) {
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i)
        code = code << 8 | uint8_t(text[i]);
    return code;
}

// The hub of the master (the first instance), found through the handshake reply to 'reqc',
// or the master's application itself.
bool FindTarget(bool toHub, BMessenger* target) {
    BRoster roster;
    std::vector<team_id> teams;
    roster.GetAppList(kSignature, &teams);
    if (teams.empty())
        return false;
    status_t result = B_OK;
    BMessenger master(kSignature, teams.front(), &result);
    BMessage reply;
    if (result != B_OK || master.SendMessage(FourCC("reqc"), &reply) != B_OK)
        return false;
    *target = master;
    return !toHub || reply.FindMessenger("mess handler", target) == B_OK;
}

// Sends the message and waits for it to have been handled (a reply, or the automatic "no
// reply"), so a message sent by the next rack_remote cannot overtake it on another
// connection.
int SendAndWait(const BMessenger& target, BMessage& message) {
    BMessage answer;
    if (target.SendMessage(&message, &answer) != B_OK)
        return 1;
    printf("1\n");
    return 0;
}

// 'stog' to the hub with the name and folder a save panel gives.
int SaveRack(int argc, char** argv) {
    if (argc != 4)
        return 2;
    BMessenger hub;
    if (!FindTarget(true, &hub))
        return 1;
    BMessage message(Code("stog"));
    message.AddRef("directory", argv[2]);
    message.AddString("name", argv[3]);
    return SendAndWait(hub, message);
}

// Sends a message with int32 fields to the hub of the master, or to the master's
// application itself.
int SendToHub(int argc, char** argv, bool toHub = true) {
    if (argc < 3 || std::strlen(argv[2]) != 4)
        return 2;
    BMessenger hub;
    if (!FindTarget(toHub, &hub))
        return 1;
    BMessage message(Code(argv[2]));
    for (int i = 3; i < argc; ++i) {
        const char* equals = std::strchr(argv[i], '=');
        if (!equals)
            return 2;
        const std::string name(argv[i], size_t(equals - argv[i]));
        const char* value = equals + 1;
        if (std::strncmp(value, "s:", 2) == 0)
            message.AddString(name.c_str(), value + 2);
        else if (std::strncmp(value, "r:", 2) == 0)
            message.AddRef(name.c_str(), value + 2);
        else if (std::strchr(value, '.'))
            message.AddFloat(name.c_str(), std::strtof(value, nullptr));
        else
            message.AddInt32(name.c_str(), int32_t(std::atoi(value)));
    }
    return SendAndWait(hub, message);
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--hub") == 0)
        return SendToHub(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--master") == 0)
        return SendToHub(argc, argv, false);
    if (argc >= 2 && std::strcmp(argv[1], "--save") == 0)
        return SaveRack(argc, argv);
    if (argc < 2 || argc > 3 || std::strlen(argv[1]) != 4) {
        fprintf(stderr,
                "usage: rack_remote CODE [VALUE] | rack_remote --hub CODE [NAME=INT|FLOAT ...] | "
                "rack_remote --save DIRECTORY NAME\n");
        return 2;
    }
    const uint32_t code = Code(argv[1]);
    BRoster roster;
    std::vector<team_id> teams;
    roster.GetAppList(kSignature, &teams);
    int sent = 0;
    for (team_id team : teams) {
        status_t result = B_OK;
        BMessenger app(kSignature, team, &result);
        BMessage message(code);
        if (argc == 3)
            message.AddFloat("control value", std::strtof(argv[2], nullptr));
        if (result == B_OK && app.SendMessage(&message) == B_OK)
            ++sent;
    }
    printf("%d\n", sent);
    return sent == int(teams.size()) && sent > 0 ? 0 : 1;
}
