/*
 * Renders hooks on request and inspects the samples. AddHook adds its Adder's value to each
 * sample, so a sample equals the sum of the hooks that were entered, and the call counters show
 * who took part.
 */
#include "kit/media/ManualOutputStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Adder {
    int16_t value;
    int calls = 0;
    bool stay = true;
};

bool AddHook(void* user, int16_t* buffer, size_t byteCount) {
    auto* adder = static_cast<Adder*>(user);
    ++adder->calls;
    // The hook is given bytes, not samples, hence the division.
    for (size_t i = 0; i < byteCount / sizeof(int16_t); ++i)
        buffer[i] = int16_t(buffer[i] + adder->value);
    return adder->stay;
}

} // namespace

TEST(ManualOutputStream, HooksAddIntoOneZeroedBuffer) {
    ManualOutputStream stream;
    Adder a{3};
    Adder b{-10};
    ASSERT_EQ(stream.Enter(AddHook, &a), B_OK);
    ASSERT_EQ(stream.Enter(AddHook, &b), B_OK);

    std::vector<int16_t> buffer(512, 1234); // stale contents must not survive
    stream.Render(buffer.data(), buffer.size() * sizeof(int16_t));
    // 3 + (-10) = -7; the old 1234 would show if the buffer were not zeroed first.
    for (int16_t v : buffer)
        ASSERT_EQ(v, -7);

    stream.RenderBlocks(3);
    ASSERT_EQ(stream.Buffer().size(), 3u * 128u);
    for (int16_t v : stream.Buffer())
        ASSERT_EQ(v, -7);
}

TEST(ManualOutputStream, HooksLeaveByReturningFalseOrExiting) {
    ManualOutputStream stream;
    Adder a{1};
    Adder b{2};
    Adder c{4};
    stream.Enter(AddHook, &a);
    stream.Enter(AddHook, &b);
    stream.Enter(AddHook, &c);
    b.stay = false;
    stream.RenderBlocks(1); // b adds once more, then leaves
    EXPECT_EQ(stream.Buffer()[0], 7);
    stream.ExitHook(AddHook, &a);
    stream.RenderBlocks(1);
    // Only c is left: a was taken out by ExitHook and b by its false return, so 7 drops to 4.
    EXPECT_EQ(stream.Buffer()[0], 4);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(c.calls, 2);
    stream.Exit();
    EXPECT_EQ(stream.HookCount(), 0u);
    EXPECT_EQ(stream.Enter(nullptr, nullptr), B_BAD_VALUE);
}
