/*
 * Reads an instance's command line into an InstanceOptions, and writes the part of it that the
 * instances it starts should share back out as arguments. Parsing goes once from left to right,
 * and each option that needs a value takes the argument after it. The first bad argument ends the
 * parse with a message in the error string. The two directions have to agree: whatever
 * ChildArguments writes, ParseInstanceOptions must accept.
 */
#include "app/InstanceOptions.h"

#include <cstdlib>

// Nothing ties this text to the parser, so an option added or changed there has to be changed here
// by hand, and so do the ranges and defaults it quotes.
const char* const kInstanceOptions =
    "\n"
    "Options of an instance:\n"
    "  --audio jack|alsa|wav:PATH  where the sound goes; by default JACK when a server\n"
    "                              answers, else the ALSA \"default\" device, else a WAV\n"
    "                              file in ~/.local/share/brume62 (its name is printed)\n"
    "  --no-connect                leave the JACK ports unconnected\n"
    "  --midi auto|jack|alsa|none  the master's MIDI ports \"midi1\" and \"midi2\": JACK MIDI\n"
    "                              ports of its client, or the ALSA sequencer client\n"
    "                              \"Brume62\"; by default those of its audio back end\n"
    "  --midi-connect midi1=PORT   connect the rack's MIDI port pair \"midi1\" or \"midi2\"\n"
    "                              to another program's port at start (repeatable)\n"
    "  --clock-out midi1|midi2     the master sends MIDI clock (24 per quarter note at\n"
    "                              303 0's tempo while it plays, with Song Position 0 and\n"
    "                              Start when it starts, Stop when it stops) on that port\n"
    "                              pair (repeatable); for this run it replaces the choice\n"
    "                              of Options > Send MIDI clock kept in\n"
    "                              $XDG_CONFIG_HOME/brume62/brume62.conf\n"
    "  --clock-tempo on|off        whether a 303 that follows MIDI clock (Sync \"Clck\")\n"
    "                              takes its tempo from the clock, for this run (Options >\n"
    "                              \"Clock sets tempo\" keeps the choice; on by default)\n"
    "  --jack-transport lead|off   lead: 303 0 is the JACK transport's timebase master\n"
    "                              (bars and beats at its tempo, 4/4) and its Start and\n"
    "                              Stop start and stop the transport (Options > JACK\n"
    "                              transport master); a 303 whose Sync is \"Jack\" plays on\n"
    "                              the transport either way\n"
    "  --link on|off               join the Ableton Link session on this machine's network\n"
    "                              even when no 303's Sync is \"Link\" (Options > Ableton\n"
    "                              Link)\n"
    "  --spawn N                   the master starts N more instances (slaves)\n"
    "  --headless                  no windows and no dialogs: the master opens no windows\n"
    "                              and alerts go to standard error (without a display the\n"
    "                              windows are drawn off screen anyway); the instances it\n"
    "                              starts are headless too\n"
    "  --help, --version\n"
    "\n"
    "Under a session manager (NSM_URL set) the master opens, saves and switches session\n"
    "folders as the manager asks. While the rack has unsaved edits it keeps a copy in\n"
    "$XDG_STATE_HOME/brume62/autosave (~/.local/state) and offers it back after a crash.\n";

// Options are written as they are read, so after a false return those before the bad argument are
// already set, and the caller should not use the result. Repeating --audio overwrites the kind,
// while the list options add an entry each time.
bool ParseInstanceOptions(const std::vector<std::string>& args, InstanceOptions* options,
                          std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Steps i onto the value, so the loop does not read it again as an option. At the end of
        // the line it returns null and leaves i alone. The value is not examined: in "--audio
        // --headless" the second word is taken as the value of --audio.
        auto next = [&]() -> const std::string* {
            return i + 1 < args.size() ? &args[++i] : nullptr;
        };
        if (arg == "--audio") {
            const std::string* v = next();
            // Plain "wav", without a path, is matched before ParseAudioChoice sees it and sets
            // only the kind. It is the form ChildArguments passes on.
            if (v && *v == "wav") {
                options->audio.kind = AudioBackendKind::WavFile;
            } else if (!v || !ParseAudioChoice(*v, &options->audio)) {
                *error = "--audio needs jack, alsa or wav:PATH" + (v ? ", not " + *v : "");
                return false;
            }
        } else if (arg == "--midi") {
            const std::string* v = next();
            if (!v || !ParseMidiChoice(*v, &options->midi)) {
                *error = "--midi needs auto, jack, alsa or none";
                return false;
            }
        } else if (arg == "--no-connect") {
            options->audio.connectToSystem = false;
        } else if (arg == "--headless") {
            options->windows = false;
        } else if (arg == "--midi-connect") {
            const std::string* v = next();
            // rfind with position 0 tests for a prefix. Both prefixes are 6 characters long, so
            // "midi1=" alone is refused for naming no port and "midi1=a" is accepted.
            if (!v || (v->rfind("midi1=", 0) != 0 && v->rfind("midi2=", 0) != 0) ||
                v->size() <= 6) {
                *error = "--midi-connect needs midi1=PORT or midi2=PORT";
                return false;
            }
            // Stored whole, prefix included, so whoever makes the connection has to split it at
            // the equals sign.
            options->midiConnections.push_back(*v);
        } else if (arg == "--clock-tempo") {
            const std::string* v = next();
            if (!v || (*v != "on" && *v != "off")) {
                *error = "--clock-tempo needs on or off";
                return false;
            }
            // Kept as a key with its text rather than in a field of its own, as are
            // --jack-transport and --link below. A repeated option adds a second pair after the
            // first.
            options->preferences.emplace_back(kClockSetsTempoKey, *v);
        } else if (arg == "--clock-out") {
            const std::string* v = next();
            if (!v || (*v != "midi1" && *v != "midi2")) {
                *error = "--clock-out needs midi1 or midi2";
                return false;
            }
            // Ports add up over repeated options, and naming the same one twice stores it twice.
            options->clockOut.push_back(*v);
        } else if (arg == "--jack-transport") {
            const std::string* v = next();
            if (!v || (*v != "lead" && *v != "off")) {
                *error = "--jack-transport needs lead or off";
                return false;
            }
            options->preferences.emplace_back("jack_transport", *v);
        } else if (arg == "--link") {
            const std::string* v = next();
            if (!v || (*v != "on" && *v != "off")) {
                *error = "--link needs on or off";
                return false;
            }
            options->preferences.emplace_back("link", *v);
        } else if (arg == "--spawn") {
            const std::string* v = next();
            char* end = nullptr;
            // A missing value gives -1 and leaves end null; the test for v comes first in the
            // condition below, so end is not read then. For "3x" strtol stops at the x, and the
            // leftover text is refused. A number too large for a long comes back as the largest
            // long and fails the limit of 7, so the cast to int below loses nothing.
            long n = v ? strtol(v->c_str(), &end, 10) : -1;
            if (!v || *end != '\0' || n < 0 || n > 7) {
                *error = "--spawn needs a number from 0 to 7";
                return false;
            }
            options->spawn = int(n);
        } else if (!arg.empty() && arg[0] == '-') {
            *error = "unknown option " + arg;
            return false;
        } else {
            // Anything without a leading dash is a rack file, in the order given; whether it
            // exists is not checked here.
            options->rackFiles.push_back(arg);
        }
    }
    return true;
}

// Passes on the audio back end, --no-connect and --headless. MIDI, clock, transport and Link
// options and the rack files stay with this instance, and so does --spawn, or each child would
// start more of its own. With a WAV back end, no connections and no windows the result is --audio
// wav --no-connect --headless.
std::vector<std::string> ChildArguments(const InstanceOptions& options) {
    std::vector<std::string> args;
    switch (options.audio.kind) {
    // No argument at all, so the child makes the automatic choice for itself.
    case AudioBackendKind::Automatic:
        break;
    case AudioBackendKind::Jack:
        // Assignment replaces the whole list, so this switch has to stay ahead of the push_back
        // calls.
        args = {"--audio", "jack"};
        break;
    case AudioBackendKind::Alsa:
        args = {"--audio", "alsa"};
        break;
    case AudioBackendKind::WavFile:
        // The path is left out on purpose: with it, every child would be sent to the same file.
        args = {"--audio", "wav"};
        break; // each its own file
    }
    if (!options.audio.connectToSystem)
        args.push_back("--no-connect");
    if (!options.windows)
        args.push_back("--headless");
    return args;
}
