// Running an instance of the rack from main().
#pragma once

#include "app/InstanceOptions.h"

// Parses the options, builds the application and runs it until it quits. SIGTERM and SIGINT
// quit the instance as its Quit menu item would. Returns the exit status. `windows` makes the
// master's interface; null runs it headless. `dialogs` makes the alerts of a process with a
// display dialogs; null leaves them on standard error.
int RunInstance(int argc, char** argv, MasterInterfaceFactory windows = nullptr,
                AlertDialogsFactory dialogs = nullptr);
