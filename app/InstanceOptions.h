// The command line of a running instance.
#pragma once

#include "ui/master/MasterInterface.h"

#include "kit/media/AudioBackend.h"
#include "kit/midi/MidiBackend.h"

#include <string>
#include <utility>
#include <vector>

// Preference keys (session/Preferences) the master reads, and their values.
constexpr const char* kClockSetsTempoKey = "clock_sets_tempo";    // "on" (the default) or "off"
constexpr const char* kComputerKeyboardKey = "computer_keyboard"; // "on" or "off" (the default)
// Every window this many times its size ("1.5"), on top of the desktop's own factor; 1 when
// unset.
constexpr const char* kInterfaceScaleKey = "interface_scale";

struct InstanceOptions {
    // --audio and --no-connect. A WAV file without a path is the instance's default file.
    AudioChoice audio;
    MidiBackendKind midi = MidiBackendKind::Automatic; // --midi
    bool windows = true;                               // --headless: the master opens none
    MasterInterfaceFactory interface = nullptr;        // null: a build without windows
    AlertDialogsFactory dialogs = nullptr;             // null: alerts on standard error
    int spawn = 0;                            // further instances the master starts at once
    std::vector<std::string> midiConnections; // "midi1=PORT"
    std::vector<std::string> rackFiles;       // loaded as "Load Everything" once up
    // Flags that override a preference for this run: key and value (--clock-tempo).
    std::vector<std::pair<std::string, std::string>> preferences;
    std::vector<std::string> clockOut; // --clock-out: "midi1", "midi2"
};

// Parses argv[1..]; false with `error` set for a wrong argument.
// An interface scale as the preferences and --scale write it: a number from 0.5 to 4.
bool ParseInterfaceScale(const std::string& text, float* scale);

bool ParseInstanceOptions(const std::vector<std::string>& args, InstanceOptions* options,
                          std::string* error);

// The arguments that give a new instance the same audio set-up as this one.
std::vector<std::string> ChildArguments(const InstanceOptions& options);

extern const char* const kInstanceOptions;
