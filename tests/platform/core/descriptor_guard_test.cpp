/*
 * Tests descriptor_guard, which holds a descriptor in its public fd field. Leaving scope or
 * calling reset closes the descriptor, and reset also sets fd to -1. Calling release sets fd to -1
 * and returns the descriptor open, for the caller to close.
 */
#include "platform/core/descriptor_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// F_GETFD fails with -1 on a descriptor that is not open, so this probes the descriptor without
// changing it.
bool is_open(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

int open_null() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

TEST(descriptor_guard, closes_what_it_holds_when_it_goes) {
    int fd = -1;
    {
        platform::descriptor_guard guard{open_null()};
        fd = guard.fd;
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(is_open(fd));
    }
    EXPECT_FALSE(is_open(fd));
}

TEST(descriptor_guard, reset_closes_at_once_and_release_hands_the_descriptor_on) {
    platform::descriptor_guard early{open_null()};
    int closed = early.fd;
    ASSERT_GE(closed, 0);
    early.reset();
    EXPECT_EQ(early.fd, -1);
    EXPECT_FALSE(is_open(closed));

    int kept = -1;
    {
        platform::descriptor_guard guard{open_null()};
        // From here kept belongs to the test: the guard's scope end must not close it, and the
        // test closes it itself.
        kept = guard.release();
        EXPECT_EQ(guard.fd, -1);
    }
    ASSERT_GE(kept, 0);
    EXPECT_TRUE(is_open(kept));
    ::close(kept);
}

}  // namespace
