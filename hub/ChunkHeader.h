// A chunk header of the rack file: the 4-byte tag, then the 4-byte length, both
// little-endian. Each returns 0, or -1 when either 4-byte part was not fully written or read
// (a short read leaves *tag and *length unchanged).
#pragma once

#include <cstdint>
#include <cstdio>

int WriteChunkHeader(std::FILE* file, uint32_t tag, uint32_t length);
int ReadChunkHeader(std::FILE* file, uint32_t* tag, uint32_t* length);
