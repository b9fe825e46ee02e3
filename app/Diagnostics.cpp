/*
 * Turns status codes into text, shows printf-style alerts and moves chunk headers between memory
 * and a file. The alert functions share one path: the arguments are formatted into a fixed buffer,
 * cut cleanly if too long, and handed to RunAlert with their buttons. ReportStatus joins the two
 * halves by warning with a code's text. The chunk functions build and read their bytes one at a
 * time, so the host's byte order does not matter.
 */
#include "app/Diagnostics.h"

#include "kit/app/AlertSink.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>

namespace {

constexpr const char* kDismissButton = "Yes, and?";
constexpr const char* kRetryButton = "OK...Try again";

struct ExactStatus {
    status_t code;
    const char* text;
};

// Searched before the ranges, so a code listed here gets its own text even when it also lies above
// an error base.
constexpr ExactStatus kExactStatus[] = {
    {B_OK, "absence of error"},
    {B_ERROR, "generic error"},
    {B_NO_REPLY, "absence of reply"},
    {B_NO_MEMORY, "not enough memory to do something"},
    {B_IO_ERROR, "general io error"},
    {B_PERMISSION_DENIED, "permission denied"},
    {B_BAD_INDEX, "bad index"},
    {B_BAD_TYPE, "bad type"},
    {B_BAD_VALUE, "bad value"},
    {B_MISMATCHED_VALUES, "mismatched values"},
    {B_NAME_NOT_FOUND, "name not found"},
    {B_NAME_IN_USE, "for named token creation functions"},
    {B_TIMED_OUT, "time-out limit expired"},
    {B_INTERRUPTED, "call was interrupted by a signal"},
    {B_WOULD_BLOCK, "call would have blocked"},
    {B_CANCELED, "User did stop operation"},
    {B_BAD_THREAD_ID, "bad thread id"},
    {B_BAD_TEAM_ID, "bad team id"},
    {B_BAD_PORT_ID, "bad port id"},
    {B_BAD_REPLY, "bad reply"},
    {B_DUPLICATE_REPLY, "duplicate reply"},
    {B_MESSAGE_TO_SELF, "message to self"},
    {B_BAD_HANDLER, "bad handler"},
    {B_FILE_ERROR, "general file error"},
    {B_FILE_NOT_FOUND, "obvious"},
};

// Error bases from the highest down; a code above a base (as a signed number) belongs to it.
struct ErrorRange {
    status_t base;
    const char* format;
};

// The order matters: the first base below the code wins, so a lower base placed earlier would
// claim the codes of those above it.
constexpr ErrorRange kErrorRanges[] = {
    {INT32_MIN + 0x9000, "print err %d\n"},     {INT32_MIN + 0x8000, "mail err %d\n"},
    {INT32_MIN + 0x7000, "posix err %d\n"},     {INT32_MIN + 0x6000, "storage err %d\n"},
    {INT32_MIN + 0x5000, "midi err %d\n"},      {INT32_MIN + 0x4000, "media err %d\n"},
    {INT32_MIN + 0x3000, "interface err %d\n"}, {INT32_MIN + 0x2000, "app err %d\n"},
    {INT32_MIN + 0x1000, "os err %d\n"},
};

// Formats into the alert buffer. When the text is cut, a UTF-8 sequence broken at the cut is
// dropped so the alert never shows half a character.
std::string FormatAlertText(const char* format, va_list args) {
    char buffer[kAlertTextSize];
    int wanted = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (wanted < 0)
        return {};
    // vsnprintf returns the length the whole text needs, not what it stored: for 100 bytes wanted,
    // 79 were kept.
    size_t length = std::min(size_t(wanted), sizeof buffer - 1);
    if (size_t(wanted) > length) {
        size_t lead = length;
        // Walks back over continuation bytes (10xxxxxx) until buffer[lead - 1] is the byte that
        // starts the last character.
        while (lead > 0 && (uint8_t(buffer[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0 && uint8_t(buffer[lead - 1]) >= 0xC0) {
            const uint8_t first = uint8_t(buffer[lead - 1]);
            const size_t needed = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
            // The first byte tells how long its character is. If a two-byte character starts at
            // index 78 of 79 kept bytes, only 1 of 2 is there and the length drops to 78; if it
            // starts at 77, both are there and stay.
            if (length - (lead - 1) < needed)
                length = lead - 1;
        }
    }
    return std::string(buffer, length);
}

// Lowest byte first: 0x11223344 becomes 44 33 22 11.
void PutLittleEndian(uint32_t value, unsigned char* bytes) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetLittleEndian(const unsigned char* bytes) {
    // Each byte is widened to uint32_t before its shift; as a plain int, a high byte shifted by 24
    // would reach the sign bit.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

} // namespace

std::string StatusText(status_t code) {
    for (const ExactStatus& entry : kExactStatus) {
        if (entry.code == code)
            return entry.text;
    }
    const char* format = "unknown err %d\n";
    // INT32_MIN + 0x5003 passes over the four higher bases and stops at 0x5000, the midi text.
    // Codes not above the lowest base keep the unknown text.
    for (const ErrorRange& range : kErrorRanges) {
        if (code > range.base) {
            format = range.format;
            break;
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, format, int(code));
    return text;
}

void Fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = FormatAlertText(format, args);
    va_end(args);
    RunAlert(text, {kDismissButton});
    RunAlert("I'm going now ...", {"Fuck Off"});
    // exit runs the destructors of static objects, but not those of the callers' local ones.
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
    // RunAlert gives the index of the chosen button, and the retry button is the second in the
    // list.
    return RunAlert(text, {kDismissButton, kRetryButton}) == 1;
}

void ReportStatus(status_t code) {
    Warn("Nosedive: %s\n", StatusText(code).c_str());
}

// When the second write fails, the tag may already be in the file; nothing is taken back.
int WriteChunkHeader(std::FILE* file, uint32_t tag, uint32_t length) {
    if (file == nullptr)
        return -1;
    unsigned char bytes[4];
    PutLittleEndian(tag, bytes);
    if (std::fwrite(bytes, 1, 4, file) != 4)
        return -1;
    PutLittleEndian(length, bytes);
    if (std::fwrite(bytes, 1, 4, file) != 4)
        return -1;
    return 0;
}

int ReadChunkHeader(std::FILE* file, uint32_t* tag, uint32_t* length) {
    if (file == nullptr || tag == nullptr || length == nullptr)
        return -1;
    // Both parts are read into local bytes first, and the results are stored only when the whole
    // header is there. A failed read still moves the file position.
    unsigned char tagBytes[4];
    unsigned char lengthBytes[4];
    if (std::fread(tagBytes, 1, 4, file) != 4)
        return -1;
    if (std::fread(lengthBytes, 1, 4, file) != 4)
        return -1;
    *tag = GetLittleEndian(tagBytes);
    *length = GetLittleEndian(lengthBytes);
    return 0;
}
