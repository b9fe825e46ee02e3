// Alerts, status texts and the chunk headers of the rack file. The alert helpers may be
// called from any thread; each blocks its caller until the alert is answered. Alert text is
// formatted into 80 characters (79 and the terminator): longer text is cut.
#pragma once

#include "kit/kernel/Errors.h"

#include <cstdint>
#include <cstdio>
#include <string>

constexpr size_t kAlertTextSize = 80; // bytes, terminator included

// A short text for a status code. Each call returns its own string, so callers on several
// threads never see each other's text.
std::string StatusText(status_t code);

// Shows the text with "Yes, and?", then "I'm going now ..." with "Fuck Off", then ends the
// process with exit status -1 (255), whichever button was chosen.
[[noreturn]] [[gnu::format(printf, 1, 2)]] void Fatal(const char* format, ...);

// Shows the text with "Yes, and?" and returns.
[[gnu::format(printf, 1, 2)]] void Warn(const char* format, ...);

// Shows the text with "Yes, and?" and "OK...Try again"; true when "OK...Try again" was chosen.
[[gnu::format(printf, 1, 2)]] bool Ask(const char* format, ...);

// Warns "Nosedive: <status text>"; used after failed sends and replies.
void ReportStatus(status_t code);

// A chunk header of the rack file: the 4-byte tag, then the 4-byte length, both
// little-endian. Each returns 0, or -1 when either 4-byte part was not fully written or read
// (a short read leaves *tag and *length unchanged).
int WriteChunkHeader(std::FILE* file, uint32_t tag, uint32_t length);
int ReadChunkHeader(std::FILE* file, uint32_t* tag, uint32_t* length);
