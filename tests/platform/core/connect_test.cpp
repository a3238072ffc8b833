// connect_to: an ordinary connection, a refused one, and the connection of a
// socket to itself that Linux makes when the port asked for is free and lies
// in the ephemeral range.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/core/descriptor_guard.h"
#include "platform/core/sockets.h"
#include "tests/support/waiting.h"

namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listener on a free loopback port; port is set to it.
int listen_on_free_port(uint16_t& port) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        ADD_FAILURE() << std::strerror(errno);
    port = ntohs(address.sin_port);
    return listener;
}

TEST(ConnectTo, ConnectsToAListenerAndIsRefusedWhereNothingListens) {
    uint16_t port = 0;
    platform::descriptor_guard listener(listen_on_free_port(port));
    platform::descriptor_guard client(socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_TRUE(platform::connect_to(client.fd, loopback(port)));
    platform::descriptor_guard accepted(accept(listener.fd, nullptr, nullptr));
    EXPECT_GE(accepted.fd, 0);

    listener.reset();
    platform::descriptor_guard refused(socket(AF_INET, SOCK_STREAM, 0));
    errno = 0;
    EXPECT_FALSE(platform::connect_to(refused.fd, loopback(port)));
    EXPECT_EQ(errno, ECONNREFUSED);
}

int bring_loopback_up() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    int result = ioctl(s, SIOCGIFFLAGS, &request);
    if (result == 0) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        result = ioctl(s, SIOCSIFFLAGS, &request);
    }
    close(s);
    return result;
}

// In a child with a network namespace of its own whose only ephemeral port is
// `port`: 0 when connecting to that free port is refused and the port can be
// bound by a listener right after; 77 when no such namespace can be made.
int self_connection_in_own_namespace(uint16_t port) {
    if (unshare(CLONE_NEWNET) != 0 || bring_loopback_up() != 0) return 77;
    FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "w");
    if (range == nullptr) return 77;
    std::fprintf(range, "%d %d", port, port);
    if (std::fclose(range) != 0) return 77;
    int client = socket(AF_INET, SOCK_STREAM, 0);
    errno = 0;
    if (platform::connect_to(client, loopback(port))) return 1;
    if (errno != ECONNREFUSED) return 2;
    close(client);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(port);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 3;
    return 0;
}

TEST(ConnectTo, AConnectionToItselfIsRefusedAndLeavesThePortFree) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(self_connection_in_own_namespace(60000));
    int status = test_support::wait_child_within(child, std::chrono::seconds(20));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace of its own can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: connected to itself, 2: wrong errno, 3: the port stayed taken";
}

}  // namespace
