// One 303 of a rack file as a unit of the plugin, read through the rack's own reader: the
// running slot's knobs, pattern, drum map and song, the file's bank A, and the slot's sync
// choice and transmit channel from the file's live configuration. What the rack would say in
// an alert goes to `problem` (the plugin writes it into its host's log). Not for the audio
// thread: it opens the file and allocates.
#pragma once

#include "plugin/UnitRecord.h"

#include <functional>
#include <string>

// False, with `record` unchanged, when the file cannot be opened, is no rack file or cannot be
// read whole, or `slot` is outside 0 … 7.
bool ReadRackFileUnit(const std::string& path, int slot, UnitRecord& record,
                      const std::function<void(const std::string&)>& problem);
