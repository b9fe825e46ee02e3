/*
 * Turns printf-style arguments into one bounded string and passes it to RunAlert with a fixed set
 * of buttons. Fatal, Warn and Ask share the formatting step and differ in the buttons they offer
 * and in what they do with the chosen index. ReportStatus goes through Warn. No state is kept
 * between calls.
 */
#include "kit/app/Alerts.h"

#include "kit/app/AlertSink.h"
#include "kit/kernel/StatusText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kDismissButton = "Yes, and?";
constexpr const char* kRetryButton = "OK...Try again";

// Formats into the alert buffer. When the text is cut, a UTF-8 sequence broken at the cut is
// dropped so the alert never shows half a character.
std::string FormatAlertText(const char* format, va_list args) {
    char buffer[kAlertTextSize];
    int wanted = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (wanted < 0)
        return {};
    // vsnprintf returns the length the whole text would have had, not what it stored: 100 wanted
    // bytes leave 79 in the buffer.
    size_t length = std::min(size_t(wanted), sizeof buffer - 1);
    if (size_t(wanted) > length) {
        size_t lead = length;
        // Steps back over continuation bytes (10xxxxxx), so that lead ends one past the first byte
        // of the last character.
        while (lead > 0 && (uint8_t(buffer[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0 && uint8_t(buffer[lead - 1]) >= 0xC0) {
            const uint8_t first = uint8_t(buffer[lead - 1]);
            const size_t needed = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
            // A three-byte character starting at byte 78 has only one byte before the cut at 79,
            // so the length becomes 78. Starting at byte 76 it has all three and stays.
            if (length - (lead - 1) < needed)
                length = lead - 1;
        }
    }
    return std::string(buffer, length);
}

} // namespace

void Fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = FormatAlertText(format, args);
    va_end(args);
    RunAlert(text, {kDismissButton});
    RunAlert("I'm going now ...", {"Fuck Off"});
    std::exit(-1);
}

void Warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = FormatAlertText(format, args);
    va_end(args);
    RunAlert(text, {kDismissButton});
}

bool Ask(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = FormatAlertText(format, args);
    va_end(args);
    // Index 1 is the retry button. An unscripted console sink answers 0, so a headless run gets
    // false.
    return RunAlert(text, {kDismissButton, kRetryButton}) == 1;
}

void ReportStatus(status_t code) {
    Warn("Nosedive: %s\n", StatusText(code).c_str());
}
