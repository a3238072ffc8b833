/*
 * Checks the allocation wrappers: allocate and reallocate for ordinary sizes, null and zero, and
 * the path a failed request takes, which shows a box naming the caller and the requested size and
 * then ends the process with code 1. The death tests cap the address space so that a huge request
 * really fails. They send the box text to stderr, either through the CONTEST_BOXES variable or
 * through a sink set with set_box_sink, and match it there. Under a sanitizer, its allocator is
 * told to return null so that the failure reaches the wrappers.
 */
#include "engine/base/memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/base/boxes.h"

#if defined(__SANITIZE_ADDRESS__)
// The operator new test reads this macro and skips itself when it is 1.
#define CONTEST_UNDER_ASAN 1
// A failed allocation must come back as null for the exhaustion path to run;
// by default the sanitizer ends the process itself.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#elif defined(__SANITIZE_THREAD__)
#define CONTEST_UNDER_ASAN 1  // the thread sanitizer's allocator behaves alike
extern "C" const char* __tsan_default_options() {
    return "allocator_may_return_null=1";
}
#else
#define CONTEST_UNDER_ASAN 0
#endif

namespace {

// Caps the address space a little above what the process uses now, so that a
// request of gigabytes fails even on a machine that overcommits.
void limit_address_space() {
    // If /proc/self/statm cannot be read, pages stays 0 and the cap is just the 256 MiB of room.
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    // The first field of statm is the program's size in pages, taken here as 4096 bytes each. For
    // example, 50000 pages give 204800000 + 268435456 = 473235456 bytes.
    rlim_t limit = static_cast<rlim_t>(pages) * 4096 + (256u << 20);
    rlimit cap{limit, limit};
    // Soft and hard limits are equal, so the child process cannot raise the cap again.
    setrlimit(RLIMIT_AS, &cap);
}

void boxes_to_stderr() {
    setenv("CONTEST_BOXES", "stderr", 1);
}

// 4294967295 is UINT32_MAX, the size both users of this pattern request. The anchors make the
// pattern cover the whole stderr output, so nothing else may be printed.
const char* const exhausted_huge =
    "^Contest Server: Memory allocation failed in function huge_block\\(\\)\\. 4294967295 bytes were requested\\.\n"
    "The server has been shut down\\.\n$";

// Even a zero-byte request must give a block that can hold one byte.
TEST(Memory, AllocateOfZeroGivesAUsableByte) {
    auto* block = static_cast<char*>(allocate(0, "test"));
    ASSERT_NE(block, nullptr);
    block[0] = 'x';
    EXPECT_EQ(block[0], 'x');
    release(block);
}

TEST(Memory, ReallocateKeepsContentsAndAcceptsNull) {
    // With a null block, reallocate acts as a fresh allocation of 4 bytes.
    auto* block = static_cast<char*>(reallocate(nullptr, 4, "test"));
    std::memcpy(block, "abc", 4);
    // Growing to 100000 bytes must keep the first four bytes, including the zero that EXPECT_STREQ
    // relies on.
    block = static_cast<char*>(reallocate(block, 100000, "test"));
    EXPECT_STREQ(block, "abc");
    release(block);
    release(nullptr);
}

TEST(MemoryDeathTest, ExhaustedAllocateShowsTheBoxAndExitsWithOne) {
    EXPECT_EXIT(
        {
            boxes_to_stderr();
            limit_address_space();
            allocate(UINT32_MAX, "huge_block");
        },
        ::testing::ExitedWithCode(1), exhausted_huge);
}

TEST(MemoryDeathTest, ExhaustedReallocateNamesItsCaller) {
    EXPECT_EXIT(
        {
            boxes_to_stderr();
            void* block = allocate(16, "test");
            limit_address_space();
            reallocate(block, INT32_MAX, "grow_block");
        },
        ::testing::ExitedWithCode(1),
        "^Contest Server: Memory allocation failed in function grow_block\\(\\)\\. 2147483647 bytes were "
        "requested\\.\nThe server has been shut down\\.\n$");
}

TEST(MemoryDeathTest, ExhaustionBoxIsAWarningWithAnOkButton) {
    EXPECT_EXIT(
        {
            set_box_sink([](const char* caption, const char*, platform::box_icon icon, platform::box_buttons buttons) {
                std::fprintf(stderr, "[%s|%d|%d]", caption, icon == platform::box_icon::warning,
                             buttons == platform::box_buttons::ok);
                return platform::box_answer::ok;
            });
            limit_address_space();
            allocate(UINT32_MAX, "huge_block");
        },
        ::testing::ExitedWithCode(1), "^\\[Contest Server\\|1\\|1\\]$");
}

TEST(MemoryDeathTest, OperatorNewTakesTheSamePath) {
    if (CONTEST_UNDER_ASAN) GTEST_SKIP() << "the sanitizer ends a failed operator new itself";
    EXPECT_EXIT(
        {
            boxes_to_stderr();
            install_new_handler();
            limit_address_space();
            void* volatile block = ::operator new (size_t{1} << 40);
            ::operator delete(block);
        },
        ::testing::ExitedWithCode(1),
        "^Contest Server: Memory allocation failed in function operator new\\(\\)\\. [0-9]+ bytes were "
        "requested\\.\nThe server has been shut down\\.\n$");
}

TEST(MemoryDeathTest, InstalledNewHandlerEndsTheProcess) {
    // The handler itself, as operator new calls it when the heap refuses.
    EXPECT_EXIT(
        {
            boxes_to_stderr();
            install_new_handler();
            std::new_handler handler = std::get_new_handler();
            if (handler) handler();
            std::exit(7);
        },
        ::testing::ExitedWithCode(1), "^Contest Server: Memory allocation failed in function operator new\\(\\)");
}

}  // namespace
