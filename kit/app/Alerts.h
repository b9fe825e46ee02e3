// The alert helpers. Each may be called from any thread and blocks its caller until the alert
// is answered through the current alert sink. Alert text is formatted into 80 characters (79
// and the terminator): longer text is cut.
#pragma once

#include "kit/kernel/Errors.h"

#include <cstddef>

constexpr size_t kAlertTextSize = 80; // bytes, terminator included

// Shows the text with "Yes, and?", then "I'm going now ..." with "Fuck Off", then ends the
// process with exit status -1 (255), whichever button was chosen.
[[noreturn]] [[gnu::format(printf, 1, 2)]] void Fatal(const char* format, ...);

// Shows the text with "Yes, and?" and returns.
[[gnu::format(printf, 1, 2)]] void Warn(const char* format, ...);

// Shows the text with "Yes, and?" and "OK...Try again"; true when "OK...Try again" was chosen.
[[gnu::format(printf, 1, 2)]] bool Ask(const char* format, ...);

// Warns "Nosedive: <status text>"; used after failed sends and replies.
void ReportStatus(status_t code);
