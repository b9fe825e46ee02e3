/*
 * Writes and reads chunk headers through shifts, so the bytes in the file don't depend on the
 * machine's byte order.
 */
#include "hub/ChunkHeader.h"

namespace {

// Low byte first: 0x01020304 becomes 04 03 02 01.
void PutLittleEndian(uint32_t value, unsigned char* bytes) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetLittleEndian(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

} // namespace

int WriteChunkHeader(std::FILE* file, uint32_t tag, uint32_t length) {
    if (file == nullptr)
        return -1;
    unsigned char bytes[4];
    PutLittleEndian(tag, bytes);
    if (std::fwrite(bytes, 1, 4, file) != 4)
        return -1;
    // The tag is already in the stream here, so a failure from now on leaves a partial header
    // behind.
    PutLittleEndian(length, bytes);
    if (std::fwrite(bytes, 1, 4, file) != 4)
        return -1;
    return 0;
}

int ReadChunkHeader(std::FILE* file, uint32_t* tag, uint32_t* length) {
    if (file == nullptr || tag == nullptr || length == nullptr)
        return -1;
    // Both parts are read before either output is assigned.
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
