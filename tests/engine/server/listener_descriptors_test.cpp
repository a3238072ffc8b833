// Out of descriptors, the listener says so in the log once (the log may
// need a descriptor to be written) and goes on accepting as soon as
// descriptors are free again. The listener runs for the rest of this
// program, in a network namespace of this program's own, so this file holds
// no other test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/locks.h"
#include "engine/server/listener.h"
#include "platform/core/threads.h"
#include "tests/support/private_loopback.h"
#include "tests/support/temp_dir.h"
#include "tests/support/waiting.h"

namespace {

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The four shared writers (engine/server/outgoing_queue.cpp) hold one event
// descriptor each, and so does the admission's watcher
// (engine/server/login_admission.cpp), from the first connection on.
int open_event_descriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string().find("eventfd") != std::string::npos) ++count;
    }
    return count;
}

void connect_client(const sockaddr_in& address) {
    int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(c, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
}

TEST(listener_descriptors, out_of_descriptors_logs_once_and_accepts_again_once_they_are_free) {
    if (!test_support::enter_private_loopback()) GTEST_SKIP() << "no network namespace of its own can be made here";
    test_support::temp_dir dir;
    init_locks();
    sockaddr_in address{};
    int listening = test_support::listen_on_loopback(system_listen_backlog(), address);
    ASSERT_GE(listening, 0);
    int32_t id = 0;
    ASSERT_TRUE(platform::start_detached_thread([listening] { do_server(listening); }, id));

    // A first connection shows the listener at work, once its thread has
    // all it needs. The clients stay open to the end of the program: their
    // connection threads would log their ends into whatever folder is
    // current then.
    connect_client(address);
    auto log = [] { return test_support::read_file_text(".messages"); };
    ASSERT_TRUE(test_support::within(std::chrono::seconds(10), [&] { return open_event_descriptors() == 5; }));
    ASSERT_TRUE(test_support::within(std::chrono::seconds(10), [&] {
        return log().find(", thread ") != std::string::npos;
    })) << log();
    std::vector<int> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));

    // Every descriptor taken, connections wait and the accepts fail, one
    // each 100 ms.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    rlimit small{256, limit.rlim_max};
    rlimit roomy{std::max<rlim_t>(limit.rlim_cur, 1024), limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &small), 0);
    std::vector<int> fillers;
    // A descriptor that the server's threads were holding for a moment while
    // a round took the rest is free again by a later one: rounds go on until
    // one finds none free (on a loaded machine a thread may be slow to let
    // its descriptor go).
    bool took_one = true;
    for (int round = 0; took_one || round < 2; ++round) {
        ASSERT_LT(round, 100) << "the server kept freeing descriptors for 20 s";
        took_one = false;
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0; took_one = true) fillers.push_back(fd);
        ASSERT_EQ(errno, EMFILE);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (int c : waiting) ASSERT_EQ(connect(c, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // Descriptors free again: a new connection is accepted.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &roomy), 0);
    int last = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(last, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    sockaddr_in local{};
    socklen_t local_size = sizeof local;
    getsockname(last, reinterpret_cast<sockaddr*>(&local), &local_size);
    std::string accepted = "Accepted connection from 127.0.0.1:" + std::to_string(ntohs(local.sin_port)) + ".\n";
    EXPECT_TRUE(test_support::within(std::chrono::seconds(10), [&] { return count_of(log(), accepted) == 1; }))
        << log();
    const std::string line =
        "Failed to accept a connection: Too many open files; accepting goes on as connections end.\n";
    EXPECT_EQ(count_of(log(), line), 1) << log();
    for (int fd : fillers) close(fd);
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace
