// Four-character codes: the first character lands in the most significant byte, so
// FourCC("cutf") == 0x63757466.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t FourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

// The four characters of a code, for diagnostics ("cutf"); unprintable bytes become '.'.
inline std::string FourCCText(uint32_t code) {
    std::string text(4, '.');
    for (int i = 0; i < 4; ++i) {
        char c = char(code >> (24 - 8 * i));
        if (c >= 0x20 && c < 0x7f)
            text[size_t(i)] = c;
    }
    return text;
}
