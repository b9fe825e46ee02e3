/*
 * Writes chunk headers to temporary streams and reads them back, checking the byte layout and that
 * failed reads and writes return -1. The fixture opens a fresh stream for each test and closes
 * whatever stream file_ holds at the end, so a test may put another one in its place.
 */
#include "hub/ChunkHeader.h"

#include "kit/app/FourCC.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

class ChunkHeaders : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = std::tmpfile();
        ASSERT_NE(file_, nullptr);
    }
    void TearDown() override {
        if (file_)
            std::fclose(file_);
    }
    std::string Bytes() {
        std::rewind(file_);
        std::string bytes;
        for (int c; (c = std::fgetc(file_)) != EOF;)
            bytes += char(c);
        std::rewind(file_);
        return bytes;
    }

    std::FILE* file_ = nullptr;
};

TEST_F(ChunkHeaders, RoundTripInFileOrder) {
    ASSERT_EQ(WriteChunkHeader(file_, FourCC("cnfg"), 704), 0);
    ASSERT_EQ(WriteChunkHeader(file_, FourCC("bank"), 0xA1B2C3D4u), 0);
    // The words lie low byte first, so the tag "cnfg" reads "gfnc" and 704, which is 0x2C0,
    // becomes C0 02 00 00. The explicit 16 keeps the string from ending at its first zero byte.
    EXPECT_EQ(Bytes(), std::string("gfnc\xC0\x02\0\0knab\xD4\xC3\xB2\xA1", 16));

    uint32_t tag = 0;
    uint32_t length = 0;
    ASSERT_EQ(ReadChunkHeader(file_, &tag, &length), 0);
    EXPECT_EQ(tag, FourCC("cnfg"));
    EXPECT_EQ(length, 704u);
    ASSERT_EQ(ReadChunkHeader(file_, &tag, &length), 0);
    EXPECT_EQ(tag, FourCC("bank"));
    EXPECT_EQ(length, 0xA1B2C3D4u);
    EXPECT_EQ(ReadChunkHeader(file_, &tag, &length), -1);
}

TEST_F(ChunkHeaders, ShortReadsFailAndLeaveTheOutputsAlone) {
    // Sizes 0 and 3 end inside the tag, 4 and 7 inside the length.
    for (size_t size : {0, 3, 4, 7}) {
        SCOPED_TRACE(size);
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite("2kar\x10\0\0\0", 1, size, file);
        std::rewind(file);
        uint32_t tag = 11;
        uint32_t length = 22;
        EXPECT_EQ(ReadChunkHeader(file, &tag, &length), -1);
        EXPECT_EQ(tag, 11u);
        EXPECT_EQ(length, 22u);
        std::fclose(file);
    }
    uint32_t tag = 0;
    uint32_t length = 0;
    EXPECT_EQ(ReadChunkHeader(nullptr, &tag, &length), -1);
    EXPECT_EQ(WriteChunkHeader(nullptr, 1, 2), -1);
}

TEST_F(ChunkHeaders, FailedWritesReturnMinusOne) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // Without a buffer the failure shows in the write itself instead of at the later flush.
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(WriteChunkHeader(full, FourCC("song"), 160), -1);
    std::fclose(full);

    // file_ is about to be replaced, and TearDown closes just the new stream.
    std::fclose(file_);
    char path[] = "/tmp/brume62-chunk-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    file_ = std::fopen(path, "r");
    ASSERT_NE(file_, nullptr);
    EXPECT_EQ(WriteChunkHeader(file_, FourCC("song"), 160), -1);
    std::remove(path);
}

} // namespace
