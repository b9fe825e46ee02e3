// Type codes of message fields and the platform's own message codes. Codes are 32-bit
// four-character values with the first character in the most significant byte.
#pragma once

#include "kit/app/FourCC.h"
#include "kit/kernel/Errors.h"

#include <cstdint>
#include <sys/types.h>

using type_code = uint32_t;
using team_id = int32_t;   // a process id
using thread_id = int32_t; // a kernel thread id

// Field types.
constexpr type_code B_ANY_TYPE = FourCC("ANYT"); // matches every type in searches
constexpr type_code B_INT32_TYPE = FourCC("LONG");
constexpr type_code B_FLOAT_TYPE = FourCC("FLOT");
constexpr type_code B_STRING_TYPE = FourCC("CSTR");
constexpr type_code B_POINTER_TYPE = FourCC("PNTR"); // this process only; never flattened
constexpr type_code B_MESSENGER_TYPE = FourCC("MSNG");
constexpr type_code B_RAW_TYPE = FourCC("RAWT");
constexpr type_code B_REF_TYPE = FourCC("RREF"); // an entry reference: a filesystem path

// Message codes the kit itself understands. B_NO_REPLY ('NONE') lives in kit/kernel/Errors.h.
constexpr uint32_t B_QUIT_REQUESTED = FourCC("_QRQ");
constexpr uint32_t B_ABOUT_REQUESTED = FourCC("_ABR");
constexpr uint32_t B_SIMPLE_DATA = FourCC("DATA");
constexpr uint32_t B_SAVE_REQUESTED = FourCC("SAVE");
constexpr uint32_t B_REFS_RECEIVED = FourCC("RRCV");
constexpr uint32_t B_ARGV_RECEIVED = FourCC("_ARG");

static_assert(uint32_t(B_NO_REPLY) == FourCC("NONE"));
