/*
 * Checks how append_bytes grows a growing_buffer and how append_text keeps a zero byte past the
 * counted length. Each test owns a fresh buffer that is released on every exit path. The growth
 * cases give two appends and the capacity and length expected after them.
 */
#include "engine/base/growing_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/base/memory.h"

namespace {

// Releases the block however the test ends.
struct owned_buffer : growing_buffer {
    // The destructor still runs when an ASSERT ends the test early, so a failed case does not leak
    // the block.
    ~owned_buffer() { release(data); }
};

// One growth scenario. The name field also names the generated test.
struct growth_case {
    const char* name;
    int32_t first;   // bytes appended to a fresh buffer
    int32_t second;  // then these (0: none)
    int32_t capacity;
    int32_t length;
};

class GrowingBufferGrowth : public ::testing::TestWithParam<growth_case> {};

TEST_P(GrowingBufferGrowth, GrowsByAtLeast1024AndWhenExactlyFull) {
    const growth_case& c = GetParam();
    // The letters cycle from 'a' to 'z', so bytes copied to the wrong offset change the compared
    // string.
    std::string bytes(static_cast<size_t>(c.first + c.second), 'x');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    owned_buffer buffer;
    append_bytes(buffer, bytes.data(), c.first, "test");
    if (c.second) append_bytes(buffer, bytes.data() + c.first, c.second, "test");
    EXPECT_EQ(buffer.capacity, c.capacity);
    EXPECT_EQ(buffer.length, c.length);
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(std::string(buffer.data, static_cast<size_t>(buffer.length)), bytes);
}

// Expected numbers: 10 bytes give capacity 1024, and 2000 bytes fill exactly 2000. One more byte
// after that gives 3024. 1000 + 24 reaching 1024 grows the buffer to 2048, while 1000 + 23 stays
// at 1024. 10 + 5000 gives 6024.
INSTANTIATE_TEST_SUITE_P(Cases, GrowingBufferGrowth,
                         ::testing::Values(growth_case{"small_first_append", 10, 0, 1024, 10},
                                           growth_case{"large_first_append_exactly_full", 2000, 0, 2000, 2000},
                                           growth_case{"one_byte_after_exactly_full", 2000, 1, 3024, 2001},
                                           growth_case{"reaching_capacity_grows", 1000, 24, 2048, 1024},
                                           growth_case{"staying_below_capacity_does_not_grow", 1000, 23, 1024, 1023},
                                           growth_case{"large_append_to_used_buffer", 10, 5000, 6024, 5010}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GrowingBuffer, AppendTextKeepsZeroUncounted) {
    owned_buffer buffer;
    append_text(buffer, "abc", "test");
    EXPECT_EQ(buffer.length, 3);
    EXPECT_STREQ(buffer.data, "abc");
    append_text(buffer, "de", "test");
    EXPECT_EQ(buffer.length, 5);
    // Six bytes are read: the second append starts where the first zero was and writes its own
    // zero after "de".
    EXPECT_EQ(std::string(buffer.data, 6), std::string("abcde\0", 6));
}

TEST(GrowingBuffer, AppendTextOfEmptyTextStoresOnlyTheZero) {
    owned_buffer buffer;
    append_text(buffer, "", "test");
    EXPECT_EQ(buffer.length, 0);
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.data[0], 0);
}

// 2000 bytes leave the buffer exactly full, so "z" plus its zero need two bytes beyond the old
// capacity.
TEST(GrowingBuffer, AppendTextAfterExactlyFullStillHasRoomForZero) {
    owned_buffer buffer;
    std::string filler(2000, 'f');
    append_bytes(buffer, filler.data(), 2000, "test");
    append_text(buffer, "z", "test");
    EXPECT_EQ(buffer.length, 2001);
    EXPECT_GT(buffer.capacity, buffer.length);
    EXPECT_EQ(buffer.data[2000], 'z');
    EXPECT_EQ(buffer.data[2001], 0);
}

}  // namespace
