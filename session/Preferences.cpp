/*
 * Reads and rewrites a key=value file while keeping what it does not understand. Load() turns each
 * line into a Line with its original text, and with a key and value when it parses; comments,
 * blank and damaged lines keep an empty key and are written back as they were. Get() looks at the
 * overrides first, then at the lines. Set() changes both in memory and writes the whole file at
 * once.
 */
#include "session/Preferences.h"

#include "session/AtomicFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

std::string Preferences::DefaultPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    // Relative values are not valid XDG folders: fall back as for an unset one.
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home != nullptr && home[0] != '\0' ? home : "/tmp") / ".config";
    }
    return (base / "brume62" / "brume62.conf").string();
}

Preferences::Preferences(std::string path) : path_(std::move(path)) {}

std::string Preferences::Trim(const std::string& text) {
    // The '\r' is included so that files with Windows line ends give clean values.
    const char* space = " \t\r";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    // For "  a b " the first kept index is 2 and the last is 4, so three characters remain: "a b".
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// An empty key is refused because it marks the lines that hold no setting.
bool Preferences::ValidKey(const std::string& key) {
    if (key.empty())
        return false;
    // The cast matters: isalnum() is undefined for negative char values, such as bytes of UTF-8
    // text.
    for (const char c : key)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

bool Preferences::Load() {
    lines_.clear();
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        std::error_code error;
        // A file that does not exist counts as loaded and empty; one that exists but cannot be
        // opened is a failure.
        return !fs::exists(path_, error);
    }
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        Line line{text, {}, {}};
        const std::string trimmed = Trim(text);
        if (!trimmed.empty() && trimmed[0] != '#') {
            // Split at the first '=', so "a=b=c" gives key "a" and value "b=c". A line without '='
            // yields an empty key and is reported as damaged.
            const size_t equals = trimmed.find('=');
            const std::string key =
                equals == std::string::npos ? std::string() : Trim(trimmed.substr(0, equals));
            if (!ValidKey(key)) {
                std::fprintf(stderr, "%s:%d: damaged line ignored\n", path_.c_str(), number);
            } else {
                line.key = key;
                line.value = Trim(trimmed.substr(equals + 1));
            }
        }
        lines_.push_back(std::move(line));
    }
    // Reaching the end also sets the stream's fail bit, so only bad(), a real read error, counts.
    return !in.bad();
}

std::optional<std::string> Preferences::Get(const std::string& key) const {
    for (const auto& [name, value] : overrides_)
        if (name == key)
            return value;
    // A key written twice by hand: the last line holds, as in most such files.
    for (auto line = lines_.rbegin(); line != lines_.rend(); ++line)
        if (line->key == key)
            return line->value;
    return std::nullopt;
}

std::string Preferences::Get(const std::string& key, const std::string& fallback) const {
    return Get(key).value_or(fallback);
}

// Lives in memory only: Write() does not store it, and it hides the file's value until Set() is
// called for the same key.
void Preferences::Override(const std::string& key, const std::string& value) {
    for (auto& entry : overrides_) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    overrides_.emplace_back(key, value);
}

bool Preferences::Overridden(const std::string& key) const {
    for (const auto& entry : overrides_)
        if (entry.first == key)
            return true;
    return false;
}

bool Preferences::Set(const std::string& key, const std::string& value) {
    // Dropped first, or the override would go on hiding the value set here.
    std::erase_if(overrides_, [&](const auto& entry) { return entry.first == key; });
    const std::string text = key + "=" + value;
    bool found = false;
    // The first line of the key keeps its place and later ones go: with a=1, b=2, a=3, setting a
    // to 4 leaves a=4, b=2.
    for (auto line = lines_.begin(); line != lines_.end();) {
        if (line->key != key) {
            ++line;
        } else if (found) {
            line = lines_.erase(line); // one line per key from now on
        } else {
            *line = Line{text, key, value};
            found = true;
            ++line;
        }
    }
    if (!found)
        lines_.push_back(Line{text, key, value});
    // If writing fails the new value stays in memory, and the next Set() writes it along with its
    // own.
    return Write();
}

// Each line gets a '\n', so a last line that had none gains one.
bool Preferences::Write() const {
    std::string text;
    for (const Line& line : lines_)
        text += line.text + '\n';
    std::string error;
    if (!WriteFileAtomically(path_, text, &error)) {
        std::fprintf(stderr, "preferences: %s\n", error.c_str());
        return false;
    }
    return true;
}
