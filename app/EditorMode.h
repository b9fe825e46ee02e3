// brume62 --editor FD: the plugin's editor, started by the plugin's UI in a host with one end
// of a socket pair as descriptor FD. It shows one 303's panel, pattern and song editor in a
// window of its own, edits through the rack's own hub with its undo history, and speaks to
// the plugin only through the UI and the host (app/EditorLink). It is no instance of the
// rack: it joins no roster, opens no audio or MIDI, and ends when its socket closes.
#pragma once

#include "ui/editor/EditorInterface.h"

#include <string>
#include <vector>

// `args`: the arguments after "--editor". Returns the exit status.
int RunEditor(const std::vector<std::string>& args, int& argc, char** argv,
              EditorInterfaceFactory windows);
