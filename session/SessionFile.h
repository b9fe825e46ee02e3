// The session file, "session.conf": what a rack was besides its rack file. How many 303s ran,
// which windows were shown, and the master's sync preferences, copied by name as text. It is a
// key=value file like the preferences:
//
//     synths=3
//     gui=shown
//     bank_window=shown
//     mix_window=hidden
//     config_editor=hidden
//     link=on
//
// An autosave's session file adds where the rack came from and which process wrote it:
// "origin" (the rack's current file), "session" (the session folder under a session manager),
// "pid" and "started" (the process and its start time), "saved" (seconds since 1970).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The master's preferences that a session keeps: the sync choices.
inline constexpr const char* kSessionPreferenceKeys[] = {
    "clock_out", "jack_transport", "link", "link_start_stop_sync", "clock_sets_tempo"};

struct SessionConfig {
    int synths = 1;         // 1 to 8
    bool gui = true;        // the windows shown at all
    bool bankWindow = true; // each window, while the windows are shown
    bool mixWindow = true;
    bool configEditor = false;
    std::vector<std::pair<std::string, std::string>> preferences; // key, value

    // Autosaves only.
    std::string origin;
    std::string session;
    int64_t pid = 0;
    uint64_t started = 0;
    int64_t saved = 0;

    bool operator==(const SessionConfig&) const = default;
};

std::string FormatSessionConfig(const SessionConfig& config);
// Reads `text`; keys it does not know are skipped, values out of range keep the defaults.
SessionConfig ParseSessionConfig(const std::string& text);
