// The user's preferences: a plain text file of "key=value" lines, by default
// $XDG_CONFIG_HOME/brume62/brume62.conf (~/.config when the variable is unset or empty).
// The file is written only when a preference changes, and always whole: a temporary file
// in the same folder, then a rename, so a crash never leaves half a file. Lines this
// version does not know (other keys, comments, damaged lines) are kept as they were.
// A damaged line (no '=', or an empty or odd key) is ignored with one warning line on
// standard error. Command-line flags override a preference for one run without touching
// the file.
//
// Threads: one owner thread (the master's application thread).
#pragma once

#include <optional>
#include <string>
#include <vector>

class Preferences {
public:
    // The default file for the environment as it is now.
    static std::string DefaultPath();

    explicit Preferences(std::string path = DefaultPath());

    const std::string& Path() const { return path_; }

    // Reads the file, replacing what was read before (overrides stay). A missing file is
    // no error and leaves no preference; false only when the file exists but cannot be
    // read.
    bool Load();

    // The flag's value when one overrides the key, else the file's; nothing when neither.
    std::optional<std::string> Get(const std::string& key) const;
    std::string Get(const std::string& key, const std::string& fallback) const;

    // Sets the key for this run only (a command-line flag).
    void Override(const std::string& key, const std::string& value);
    bool Overridden(const std::string& key) const;

    // Keeps `value` for `key` in the file, creating the file and its folder if needed, and
    // drops an override of the key: a choice the user makes while running wins over the
    // flag. False (with a warning on standard error) when the file cannot be written; the
    // value still holds for this run.
    bool Set(const std::string& key, const std::string& value);

    // True for keys of letters, digits, '_', '-' and '.'.
    static bool ValidKey(const std::string& key);

private:
    struct Line {
        std::string text;  // the line as it stands in the file
        std::string key;   // empty for comments, blank and damaged lines
        std::string value; // meaningful with a key
    };
    bool Write() const;
    static std::string Trim(const std::string& text);

    std::string path_;
    std::vector<Line> lines_;
    std::vector<std::pair<std::string, std::string>> overrides_;
};
