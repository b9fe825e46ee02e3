// Rack files. The current format starts with "2kar" and is a sequence of tagged chunks: both
// configurations, then one 'bank' chunk per bank with its sliders, sequences, drum maps and
// songs, then, only when some slot uses them, a 'lvpt' chunk with the living patterns
// (probability and ratchets) of both banks. The older "0kar" and "1kar" formats are untagged
// images of one bank each; "1kar" can still be written (without living patterns). Problems
// are reported with alerts naming the file.
#pragma once

#include "hub/RackState.h"

#include <cstdio>
#include <functional>
#include <string>

// Which parts of a file a load takes: the "config", "running" and "bank" flags of 'lodg'.
struct LoadSelection {
    bool config = false;
    bool running = false;
    bool bank = false;
};

// The first four bytes of each format.
enum class RackFileKind { Current, Old0, Old1, Unknown };
RackFileKind IdentifyRackFile(const char magic[4]);

// Reads a current-format file from its start into `state`, taking what `selection` asks for.
// A bank's sequences and drum maps read from the file come without living patterns unless
// the file's living pattern chunk gives them some. Returns 0 at the end of the file, -1
// after an error that stops reading; records read before the error stay in `state`.
int ReadRackFile(std::FILE* file, const char* fileName, const LoadSelection& selection,
                 RackState& state);

// Reads a file of any format from its start into `state`, as the hub's load does: a current
// file by ReadRackFile, an old one as the running bank's image and then bank A's (each with
// its configuration when `selection.config`). Returns 0 when the whole of what `selection`
// asks for was read, -1 otherwise (alerts tell why; records read before an error stay), and
// -2 when not even the first four bytes could be read.
int ReadRackFileOfAnyKind(std::FILE* file, const char* fileName, const LoadSelection& selection,
                          RackState& state);

// The same for a caller with nobody to show an alert to (the plugin, which writes them into
// its host's log): each alert the reading raises goes to `problem` as its text, on this
// thread, and takes the first button.
int ReadRackFileOfAnyKind(std::FILE* file, const char* fileName, const LoadSelection& selection,
                          RackState& state, const std::function<void(const std::string&)>& problem);

// The living pattern chunk's reader, which ReadRackFile calls with the chunk's `length`
// at the start of its data: each entry's extension goes to its slot when the selection takes
// its bank. A bad length skips the chunk, and a bad entry (bank, slot or any value out of
// range) or a slot's second entry is skipped, each with an alert; -1 only when the file ends
// inside the chunk.
int ReadLivingChunk(std::FILE* file, const char* fileName, uint32_t length,
                    const LoadSelection& selection, RackState& state);

// Writes the whole state in the current format at the file's position. 0 or -1.
int WriteRackFile(std::FILE* file, const char* fileName, const RackState& state);
// The bytes WriteRackFile writes for the state; empty when it could not write them.
std::string RackFileBytes(const RackState& state);

// Reads one "0kar"/"1kar" image at the file's position into `bank`; the image's configuration
// goes to `config` when it is not null. 0, leaving the file after the image, or -1.
int ReadOldRackImage(std::FILE* file, const char* fileName, ConfigRecord* config, RackBank& bank);

// Writes one "1kar" image at the file's position. 0 or -1.
int WriteOldRackImage(std::FILE* file, const char* fileName, const ConfigRecord& config,
                      const RackBank& bank);
