/*
 * Pins the exact text StatusText gives for status codes. Some codes have a text of their own; the
 * others get the name of the range they fall in, the code as a signed decimal and a newline. A
 * last test formats several codes on parallel threads and compares each result with the text
 * obtained beforehand on one thread.
 */
#include "kit/kernel/StatusText.h"

#include "kit/app/FourCC.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// These texts carry no number and no newline, and they win over the range: 0x80006001 has its own
// text, while 0x80006005 in the next test falls to the storage range.
TEST(StatusText, ExactCodes) {
    const std::pair<status_t, const char*> cases[] = {
        {B_OK, "absence of error"},
        {B_ERROR, "generic error"},
        {status_t(FourCC("NONE")), "absence of reply"},
        {status_t(0x80000000u), "not enough memory to do something"},
        {status_t(0x80000001u), "general io error"},
        {status_t(0x80000002u), "permission denied"},
        {status_t(0x80000003u), "bad index"},
        {status_t(0x80000004u), "bad type"},
        {status_t(0x80000005u), "bad value"},
        {status_t(0x80000006u), "mismatched values"},
        {status_t(0x80000007u), "name not found"},
        {status_t(0x80000008u), "for named token creation functions"},
        {status_t(0x80000009u), "time-out limit expired"},
        {status_t(0x8000000Au), "call was interrupted by a signal"},
        {status_t(0x8000000Bu), "call would have blocked"},
        {status_t(0x8000000Cu), "User did stop operation"},
        {status_t(0x80001100u), "bad thread id"},
        {status_t(0x80001103u), "bad team id"},
        {status_t(0x80001200u), "bad port id"},
        {status_t(0x80002000u), "bad reply"},
        {status_t(0x80002001u), "duplicate reply"},
        {status_t(0x80002002u), "message to self"},
        {status_t(0x80002003u), "bad handler"},
        {status_t(0x80006000u), "general file error"},
        {status_t(0x80006001u), "obvious"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(StatusText(code), text) << std::hex << code;
}

TEST(StatusText, OtherCodesByRange) {
    // Codes are written unsigned but printed signed: 0x80006005 is 2147508229, and less 2^32 that
    // is -2147459067. Positive codes and negative ones above the mail range share the "print err"
    // text.
    const std::pair<uint32_t, const char*> cases[] = {
        {0x80006005u, "storage err -2147459067\n"},
        {0x80005003u, "midi err -2147463165\n"},
        {5u, "print err 5\n"},
        {0xFFFFFFFEu, "print err -2\n"},
        {0x7FFFFFFFu, "print err 2147483647\n"},
        {0x80009001u, "print err -2147446783\n"},
        // A base itself belongs to the range below it.
        {0x80009000u, "mail err -2147446784\n"},
        {0x80007000u, "storage err -2147454976\n"},
        {0x80004001u, "media err -2147467263\n"},
        {0x80003001u, "interface err -2147471359\n"},
        {0x80002004u, "app err -2147475452\n"},
        {0x80001001u, "os err -2147479551\n"},
        {0x80001000u, "unknown err -2147479552\n"},
        {0x8000000Du, "unknown err -2147483635\n"},
        {0x80008001u, "mail err -2147450879\n"},
        {0x80007001u, "posix err -2147454975\n"},
    };
    for (const auto& [code, text] : cases) {
        const std::string got = StatusText(status_t(code));
        EXPECT_EQ(got, text) << std::hex << code;
        // The limit counts the newline too; the longest text here, the interface one, has 26
        // characters.
        EXPECT_LE(got.size(), 56u);
    }
}

TEST(StatusText, ManyThreadsEachKeepTheirOwnText) {
    // Mixes a fixed text with numbered ones from different ranges, so a text leaking from one
    // thread to another would differ from the expected one.
    const status_t codes[] = {status_t(0x80006005u), status_t(0x80005003u), 5,
                              B_TIMED_OUT,           status_t(0x80003123u), -7};
    std::vector<std::string> expected;
    for (status_t code : codes)
        expected.push_back(StatusText(code));

    // Each thread writes only its own element, and the elements are read after the joins, so plain
    // ints are enough.
    std::vector<int> mismatches(std::size(codes), 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < std::size(codes); ++t) {
        // The index is captured by value because the loop changes t while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5000; ++i) {
                const std::string text = StatusText(codes[t]);
                if (text != expected[t])
                    ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t t = 0; t < std::size(codes); ++t)
        EXPECT_EQ(mismatches[t], 0) << expected[t];
}

} // namespace
