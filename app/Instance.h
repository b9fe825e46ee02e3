// Running an instance of the rack from main().
#pragma once

#include "app/InstanceOptions.h"

// Parses the options, builds the application and runs it until it quits. SIGTERM and SIGINT
// quit the instance as its Quit menu item would. Returns the exit status.
int RunInstance(int argc, char** argv);
