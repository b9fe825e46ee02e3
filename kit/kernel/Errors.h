// Status codes shared by the whole kit: 0 is success, negative values are errors.
#pragma once

#include <cstdint>

using status_t = int32_t;
using bigtime_t = int64_t; // microseconds

// Error codes are written as INT32_MIN plus an offset because a literal such as 0x80000000 does
// not fit the signed 32-bit type. B_BAD_THREAD_ID, for instance, has the bit pattern 0x80001100.
enum : status_t {
    B_OK = 0,
    B_ERROR = -1,
    B_NO_MEMORY = INT32_MIN,    // 0x80000000
    B_IO_ERROR = INT32_MIN + 1, // 0x80000001
    B_PERMISSION_DENIED = INT32_MIN + 2,
    B_BAD_INDEX = INT32_MIN + 3,
    B_BAD_TYPE = INT32_MIN + 4,
    B_BAD_VALUE = INT32_MIN + 5,
    B_MISMATCHED_VALUES = INT32_MIN + 6,
    B_NAME_NOT_FOUND = INT32_MIN + 7,
    B_NAME_IN_USE = INT32_MIN + 8,
    B_TIMED_OUT = INT32_MIN + 9,
    B_INTERRUPTED = INT32_MIN + 10,
    B_WOULD_BLOCK = INT32_MIN + 11,
    B_CANCELED = INT32_MIN + 12,
    B_BAD_THREAD_ID = INT32_MIN + 0x1100,
    B_BAD_TEAM_ID = INT32_MIN + 0x1103,
    B_BAD_PORT_ID = INT32_MIN + 0x1200,
    B_BAD_REPLY = INT32_MIN + 0x2000,
    B_DUPLICATE_REPLY = INT32_MIN + 0x2001,
    B_MESSAGE_TO_SELF = INT32_MIN + 0x2002,
    B_BAD_HANDLER = INT32_MIN + 0x2003,
    B_FILE_ERROR = INT32_MIN + 0x6000,
    B_FILE_NOT_FOUND = INT32_MIN + 0x6001,
    B_NOT_SUPPORTED = INT32_MIN + 0x7009, // among the POSIX errors
    // Positive, unlike the error codes above, so a test for values below zero does not catch it;
    // compare with it by name.
    B_NO_REPLY = 0x4E4F4E45,              // 'NONE'
};
