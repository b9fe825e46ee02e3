// Sends one message to every running instance of the rack, as their panels would: the
// integration tests use it to start and stop playing without a window.
//   rack_remote CODE [VALUE]   e.g. rack_remote flon, rack_remote kitl 0
// A VALUE goes into the float "control value" of a parameter message.
#include "app/TB303App.h"
#include "kit/app/Message.h"
#include "kit/app/Messenger.h"
#include "kit/app/Roster.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || std::strlen(argv[1]) != 4) {
        fprintf(stderr, "usage: rack_remote CODE [VALUE]\n");
        return 2;
    }
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i)
        code = code << 8 | uint8_t(argv[1][i]);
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
