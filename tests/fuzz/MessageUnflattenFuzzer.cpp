// libFuzzer target: arbitrary bytes into BMessage::Unflatten. Whatever it accepts must
// flatten back to the same bytes and answer every lookup without reading out of bounds.
#include "kit/app/Message.h"
#include "kit/app/Messenger.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BMessage message;
    if (message.Unflatten(reinterpret_cast<const char*>(data), size) != B_OK) {
        // A refused input must leave the message empty, with no fields from a parse that stopped
        // halfway.
        if (!message.IsEmpty())
            __builtin_trap();
        return 0;
    }
    std::string flat;
    // The sizes are compared first, so memcmp never reads past the shorter buffer.
    if (message.Flatten(&flat) != B_OK || flat.size() != size ||
        std::memcmp(flat.data(), data, size) != 0)
        __builtin_trap();

    // Gives RemoveData below a valid name when the message has no fields.
    const char* name = "none";
    type_code type;
    int32_t count;
    for (int32_t i = 0; message.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK; ++i) {
        for (int32_t v = 0; v < count; ++v) {
            const void* bytes;
            ssize_t length;
            if (message.FindData(name, B_ANY_TYPE, v, &bytes, &length) != B_OK)
                __builtin_trap();
            volatile uint8_t sink = 0;
            // Reads every byte through a volatile, so the compiler cannot drop the loop and a
            // sanitizer sees any bad length.
            for (ssize_t b = 0; b < length; ++b)
                sink = sink ^ static_cast<const uint8_t*>(bytes)[b];
            const char* text;
            // The length counts the closing zero: "Play" has length 5 and strlen 4.
            if (message.FindString(name, v, &text) == B_OK && strlen(text) >= size_t(length))
                __builtin_trap();
            BMessenger messenger;
            message.FindMessenger(name, v, &messenger);
        }
    }
    BMessage copy(message);
    // Removing from the copy leaves the original, which name may point into, untouched.
    copy.RemoveData(name, 0);
    return 0;
}
