#include "platform/core/threads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

TEST(Threads, MainThreadIdIsProcessIdAndOthersDiffer) {
    EXPECT_EQ(platform::current_thread_id(), getpid());
    int32_t other = 0;
    std::thread t([&] { other = platform::current_thread_id(); });
    t.join();
    EXPECT_NE(other, 0);
    EXPECT_NE(other, platform::current_thread_id());
}
