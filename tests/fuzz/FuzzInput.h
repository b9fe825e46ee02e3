// Takes typed values off the front of a fuzzer's input, for targets that build structured
// inputs (messages, event lists) instead of reading the bytes as they come. Once the bytes
// run out every value is zero, so any input, however short, decodes to something.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return at_ >= size_; }
    size_t Left() const { return size_ - at_; }

    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t U32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(Byte()) << (8 * i);
        return value;
    }
    // A value in [0, count); count must be at least 1.
    size_t Index(size_t count) { return count <= 256 ? Byte() % count : U32() % count; }
    template <typename T, size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Index(N)];
    }
    // Up to `max` bytes, as many as the input still has.
    std::string Bytes(size_t max) {
        size_t count = Index(max + 1);
        if (count > Left())
            count = Left();
        std::string bytes(reinterpret_cast<const char*>(data_ + at_), count);
        at_ += count;
        return bytes;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};
