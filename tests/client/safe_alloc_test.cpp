/*
 * Checks that safe_malloc and safe_realloc return usable blocks, including for size zero and for a
 * null block passed to safe_realloc. When the heap cannot give the memory, each of them, and new
 * once install_client_new_handler has run, ends the program with exit code 1 and the
 * allocation-failure box.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "client/safe_alloc.h"

namespace {

TEST(safe_alloc, a_size_of_zero_still_gives_a_block) {
    void* block = safe_malloc(0);
    ASSERT_NE(block, nullptr);
    // A size of zero must still give a non-null block that can be freed.
    block = safe_realloc(block, 0);
    ASSERT_NE(block, nullptr);
    std::free(block);
}

TEST(safe_alloc, realloc_keeps_the_contents_and_takes_a_null_block) {
    auto* block = static_cast<char*>(safe_realloc(nullptr, 4));
    std::memcpy(block, "abc", 4);
    block = static_cast<char*>(safe_realloc(block, 4096));
    EXPECT_STREQ(block, "abc");
    std::free(block);
}

// An exhausted heap ends the program with the box and exit code 1, whichever
// way the memory was asked for.
class exhausted_heap : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // EXPECT_EXIT matches its pattern against the child's standard error, so the box text has
        // to reach that stream.
        setenv("CONTEST_BOXES", "stderr", 1);
    }
    static constexpr const char* box = "Progamming Contest: Memory allocation failed. Client has been shut down.";
};

// volatile keeps the size from being known at compile time. SIZE_MAX - 64 can never be satisfied,
// so every allocation that asks for it fails.
volatile size_t impossible_size = SIZE_MAX - 64;

TEST_F(exhausted_heap, safe_malloc_shows_the_box_and_ends_the_program) {
    EXPECT_EXIT(safe_malloc(impossible_size), ::testing::ExitedWithCode(1), box);
}

TEST_F(exhausted_heap, safe_realloc_shows_the_box_and_ends_the_program) {
    EXPECT_EXIT(
        {
            void* block = safe_malloc(16);
            safe_realloc(block, impossible_size);
        },
        ::testing::ExitedWithCode(1), box);
}

TEST_F(exhausted_heap, new_takes_the_same_way_out) {
    EXPECT_EXIT(
        {
            install_client_new_handler();
            char* never = new char[impossible_size];
            never[0] = 0;
        },
        ::testing::ExitedWithCode(1), box);
}

}  // namespace
