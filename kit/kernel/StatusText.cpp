/*
 * Turns a status code into text by looking for an exact entry first and, failing that, printing
 * the number in the format of the range the code falls in.
 */
#include "kit/kernel/StatusText.h"

#include <cstdint>
#include <cstdio>

namespace {

struct ExactStatus {
    status_t code;
    const char* text;
};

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

// The search stops at the first base below the code, so the descending order matters: with the
// lowest base first, every code above it would read as an os err. INT32_MIN + 0x6005, if it has no
// exact entry, passes over the three higher bases and becomes a storage err.
constexpr ErrorRange kErrorRanges[] = {
    {INT32_MIN + 0x9000, "print err %d\n"},     {INT32_MIN + 0x8000, "mail err %d\n"},
    {INT32_MIN + 0x7000, "posix err %d\n"},     {INT32_MIN + 0x6000, "storage err %d\n"},
    {INT32_MIN + 0x5000, "midi err %d\n"},      {INT32_MIN + 0x4000, "media err %d\n"},
    {INT32_MIN + 0x3000, "interface err %d\n"}, {INT32_MIN + 0x2000, "app err %d\n"},
    {INT32_MIN + 0x1000, "os err %d\n"},
};

} // namespace

std::string StatusText(status_t code) {
    for (const ExactStatus& entry : kExactStatus) {
        if (entry.code == code)
            return entry.text;
    }
    const char* format = "unknown err %d\n";
    for (const ErrorRange& range : kErrorRanges) {
        // The comparison is strict, so a code equal to a base falls to the next lower range, and
        // codes up to and including INT32_MIN + 0x1000 keep the unknown format.
        if (code > range.base) {
            format = range.format;
            break;
        }
    }
    // The longest result is the interface format: 14 characters, up to 11 for the number, a
    // newline and the terminator, 27 bytes in all.
    char text[64];
    std::snprintf(text, sizeof text, format, int(code));
    return text;
}
