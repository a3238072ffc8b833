/*
 * Tests the platform socket helpers over a connected loopback pair: counting readable bytes,
 * waiting on a receive low-water mark, seeing an orderly close or a reset, sending in full, and
 * setting the close-on-exec and debug options. Before a call that can block, most tests arm a
 * test_support::socket_deadline on the socket and afterwards check that it did not expire, so a
 * call that ran to the limit shows up as a failure. wait_readable_count waits for data that
 * send_raw has handed over but that may not be readable yet.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/sockets.h"
#include "tests/support/waiting.h"
#include "tests/wire/loopback.h"

namespace {

using wire_test::loopback_pair;
using wire_test::send_raw;
using wire_test::wait_readable_count;

// Every wait here on a local socket ends within this, however loaded the
// machine.
constexpr std::chrono::seconds wait_limit{20};

TEST(Sockets, ReadableBytesCountsWhatArrived) {
    loopback_pair pair;
    EXPECT_EQ(platform::readable_bytes(pair.receiver), 0);
    send_raw(pair.sender, std::vector<uint8_t>(300, 1));
    // readable_bytes gives 0 on the empty socket and -1 on an invalid handle. The 300 bytes are
    // waited for, not counted at once, because they may still be in transit when send_raw returns.
    EXPECT_TRUE(wait_readable_count(pair.receiver, 300));
    EXPECT_EQ(platform::readable_bytes(-1), -1);
}

TEST(Sockets, WaitReadableWaitsForTheLowWaterMark) {
    loopback_pair pair;
    send_raw(pair.sender, std::vector<uint8_t>(10, 1));
    platform::readiness result = platform::readiness::failed;
    int32_t readable_at_wake = -1;
    test_support::socket_deadline deadline(pair.receiver, wait_limit);
    std::thread waiter([&] {
        // With 10 bytes queued and a mark of 20, the wait may end only when the second 10 bytes
        // arrive, so the count at wake is 10 + 10 = 20.
        result = platform::wait_readable(pair.receiver, 20);
        readable_at_wake = platform::readable_bytes(pair.receiver);
    });
    // The pause lets the waiter block before the rest arrives; without it the 20 bytes could
    // already be readable and the mark would go untested.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    send_raw(pair.sender, std::vector<uint8_t>(10, 2));
    waiter.join();
    EXPECT_FALSE(deadline.expired());
    EXPECT_EQ(result, platform::readiness::readable);
    EXPECT_EQ(readable_at_wake, 20);

    // The mark is put back afterwards: a plain receive returns what is there.
    send_raw(pair.sender, std::vector<uint8_t>(3, 3));
    ASSERT_TRUE(wait_readable_count(pair.receiver, 23));
    std::vector<uint8_t> buffer(100);
    // The 20 earlier bytes plus these 3 make 23, and one receive_some into the 100-byte buffer
    // must return all of them.
    EXPECT_EQ(platform::receive_some(pair.receiver, buffer.data(), buffer.size()), 23);
}

TEST(Sockets, WaitReadableSeesThePeerClosing) {
    loopback_pair pair;
    send_raw(pair.sender, std::vector<uint8_t>(5, 1));
    shutdown(pair.sender, SHUT_WR);
    test_support::socket_deadline deadline(pair.receiver, wait_limit);
    // Only 5 bytes are queued against a mark of 100, so the wait can end only on the peer's
    // SHUT_WR, not on data.
    EXPECT_EQ(platform::wait_readable(pair.receiver, 100), platform::readiness::peer_closed);
    EXPECT_FALSE(deadline.expired());
}

TEST(Sockets, WaitReadableCountsAResetAsClosed) {
    loopback_pair pair;
    ASSERT_TRUE(platform::set_linger_reset(pair.sender));
    close(pair.sender);
    pair.sender = -1;
    test_support::socket_deadline deadline(pair.receiver, wait_limit);
    EXPECT_EQ(platform::wait_readable(pair.receiver, 1), platform::readiness::peer_closed);
    EXPECT_FALSE(deadline.expired());
}

TEST(Sockets, WaitReadableFailsOnABadHandle) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    close(fd);
    EXPECT_EQ(platform::wait_readable(fd, 1), platform::readiness::failed);
}

// Closing with linger {1, 0} resets the connection: the peer's receive fails
// with ECONNRESET instead of reading an orderly end.
TEST(Sockets, LingerResetMakesCloseAReset) {
    loopback_pair pair;
    ASSERT_TRUE(platform::set_linger_reset(pair.sender));
    linger value{};
    socklen_t size = sizeof value;
    ASSERT_EQ(getsockopt(pair.sender, SOL_SOCKET, SO_LINGER, &value, &size), 0);
    EXPECT_EQ(value.l_onoff, 1);
    EXPECT_EQ(value.l_linger, 0);
    close(pair.sender);
    pair.sender = -1;
    char byte;
    test_support::socket_deadline deadline(pair.receiver, wait_limit);
    EXPECT_EQ(recv(pair.receiver, &byte, 1, 0), -1);
    EXPECT_EQ(errno, ECONNRESET);
    EXPECT_FALSE(deadline.expired());
}

TEST(Sockets, SendAllDeliversEverythingAndFailsWithoutSignal) {
    loopback_pair pair;
    // 4 << 20 is 4 MiB, more than one send is likely to take, so send_all has to loop over partial
    // sends while the reader thread drains the other end.
    std::vector<uint8_t> big(4 << 20, 9);
    std::vector<uint8_t> got(big.size());
    {
        test_support::socket_deadline receiving(pair.receiver, wait_limit);
        test_support::socket_deadline sending(pair.sender, wait_limit);
        std::thread reader([&] {
            size_t have = 0;
            while (have < got.size()) {
                long count = platform::receive_some(pair.receiver, got.data() + have, got.size() - have);
                // A close or an error ends the reader early; the comparison of got with big below
                // then fails.
                if (count <= 0) break;
                have += static_cast<size_t>(count);
            }
        });
        EXPECT_TRUE(platform::send_all(pair.sender, big.data(), big.size()));
        reader.join();
        EXPECT_FALSE(receiving.expired() || sending.expired());
    }
    EXPECT_EQ(got, big);

    ASSERT_TRUE(platform::set_linger_reset(pair.receiver));
    close(pair.receiver);
    pair.receiver = -1;
    bool failed = false;
    // The first sends after the reset close may still succeed before the reset reaches the sender,
    // so up to 200 tries are made 1 ms apart. send_all must then return false instead of the
    // process being killed by SIGPIPE.
    for (int i = 0; i < 200 && !failed; ++i) {
        failed = !platform::send_all(pair.sender, big.data(), 1000);
        if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(failed) << "sending to a reset connection kept succeeding";
}

TEST(Sockets, CloseOnExecIsSet) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // A fresh socket starts without FD_CLOEXEC, so the later check shows the helper set it.
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_TRUE(platform::set_close_on_exec(fd));
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
    EXPECT_FALSE(platform::set_close_on_exec(fd));
}

TEST(Sockets, SocketDebugSucceedsWherePermitted) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(platform::set_socket_debug(fd));
    close(fd);
    EXPECT_FALSE(platform::set_socket_debug(fd)) << "a bad handle is a real failure";
}

// Linux lets only CAP_NET_ADMIN set SO_DEBUG; an ordinary user's refusal
// must count as success. Run as root, the test drops to "nobody" in a child.
TEST(Sockets, SocketDebugRefusalToOrdinaryUserCountsAsSuccess) {
    // Without root the user cannot be changed, so this branch only checks that the helper succeeds
    // for the current user.
    if (geteuid() != 0) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_TRUE(platform::set_socket_debug(fd));
        close(fd);
        return;
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The exit code tells the parent what happened: 4 when dropping privileges fails, 3 when
        // the kernel accepts SO_DEBUG anyway, 0 or 1 for the helper's result.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(4);
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_DEBUG, &on, sizeof on) == 0) _exit(3);  // not refused here
        _exit(platform::set_socket_debug(fd) ? 0 : 1);
    }
    int status = test_support::wait_child_within(child, wait_limit);
    ASSERT_TRUE(WIFEXITED(status));
    // Codes 3 and 4 both mean the refusal could not be produced here, so the test is skipped
    // rather than failed.
    if (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 4) GTEST_SKIP() << "the option is not refused here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
