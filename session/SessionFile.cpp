/*
 * Turns a SessionConfig into key=value text and back, working on strings alone, so reading and
 * writing the file is left to the caller. The writer skips entries that would break the one-line
 * form and fields that are unset. The reader starts from the defaults and replaces a number or a
 * window state only with a value it accepts, so a damaged line costs no more than its own setting.
 * When a key comes twice the later accepted value wins, except for preferences, which are
 * collected in file order.
 */
#include "session/SessionFile.h"

#include "session/Preferences.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {

const char* Shown(bool shown) {
    return shown ? "shown" : "hidden";
}

// The words must match exactly. The caller passes the field's present value as the fallback, so an
// unknown word changes nothing.
bool ParseShown(const std::string& value, bool fallback) {
    if (value == "shown")
        return true;
    if (value == "hidden")
        return false;
    return fallback;
}

bool ParseInteger(const std::string& text, long long low, long long high, long long* value) {
    // Without this check strtoll would read an empty text as 0 with `end` on the terminator, and
    // "started=" would pass as a valid 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // The number must fill the whole text: "3x" stops at the 'x' and is refused. On failure
    // `*value` stays untouched.
    if (*end != '\0' || parsed < low || parsed > high)
        return false;
    *value = parsed;
    return true;
}

// Values are single lines: a line break in one would make a key of its own.
bool SafeValue(const std::string& value) {
    return value.find_first_of("\r\n") == std::string::npos;
}

} // namespace

std::string FormatSessionConfig(const SessionConfig& config) {
    std::ostringstream out;
    out << "synths=" << config.synths << '\n'
        << "gui=" << Shown(config.gui) << '\n'
        << "bank_window=" << Shown(config.bankWindow) << '\n'
        << "mix_window=" << Shown(config.mixWindow) << '\n'
        << "config_editor=" << Shown(config.configEditor) << '\n';
    // Writes every well-formed key, but ParseSessionConfig takes back only those in
    // kSessionPreferenceKeys.
    for (const auto& [key, value] : config.preferences)
        if (Preferences::ValidKey(key) && SafeValue(value))
            out << key << '=' << value << '\n';
    if (!config.origin.empty() && SafeValue(config.origin))
        out << "origin=" << config.origin << '\n';
    if (!config.session.empty() && SafeValue(config.session))
        out << "session=" << config.session << '\n';
    // 0 stands for unset here and in the two fields below; leaving the line out reads back as the
    // same 0.
    if (config.pid != 0)
        out << "pid=" << config.pid << '\n';
    if (config.started != 0)
        out << "started=" << config.started << '\n';
    if (config.saved != 0)
        out << "saved=" << config.saved << '\n';
    return out.str();
}

SessionConfig ParseSessionConfig(const std::string& text) {
    SessionConfig config;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first '=', so a value may hold more of them: "origin=/a=b" gives "/a=b".
        const size_t equals = line.find('=');
        if (equals == std::string::npos || line[0] == '#')
            continue;
        const std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        if (!value.empty() && value.back() == '\r')
            value.pop_back();
        long long number = 0;
        if (key == "synths") {
            // "synths=9" is out of range and leaves the count as it was.
            if (ParseInteger(value, 1, 8, &number))
                config.synths = int(number);
        } else if (key == "gui") {
            config.gui = ParseShown(value, config.gui);
        } else if (key == "bank_window") {
            config.bankWindow = ParseShown(value, config.bankWindow);
        } else if (key == "mix_window") {
            config.mixWindow = ParseShown(value, config.mixWindow);
        } else if (key == "config_editor") {
            config.configEditor = ParseShown(value, config.configEditor);
        } else if (key == "origin") {
            config.origin = value;
        } else if (key == "session") {
            config.session = value;
        } else if (key == "pid") {
            if (ParseInteger(value, 1, INT32_MAX, &number))
                config.pid = number;
        } else if (key == "started") {
            if (ParseInteger(value, 0, INT64_MAX, &number))
                config.started = uint64_t(number);
        } else if (key == "saved") {
            if (ParseInteger(value, 0, INT64_MAX, &number))
                config.saved = number;
        } else if (std::find(std::begin(kSessionPreferenceKeys), std::end(kSessionPreferenceKeys),
                             key) != std::end(kSessionPreferenceKeys)) {
            config.preferences.emplace_back(key, value);
        }
    }
    return config;
}
