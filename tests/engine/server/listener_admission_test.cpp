// The listener goes on accepting while data_lock is held (by a pass, say),
// so that a room connecting at once never fills the kernel's accept queue;
// the accepted connections are handed over under the lock afterwards, in the
// order they came. The listener runs in a process of its own, in a network
// namespace of this program's own, so this file holds no other test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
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

// For a listening socket, the connections waiting in its accept queue.
uint32_t waiting_to_be_accepted(int listening) {
    tcp_info info{};
    socklen_t size = sizeof info;
    getsockopt(listening, IPPROTO_TCP, TCP_INFO, &info, &size);
    return info.tcpi_unacked;
}

// A process of its own for the listener and every thread it starts, so that
// they all end with the test: the listener never returns.
class listener_process {
public:
    // Starts the listener on listening with data_lock held.
    explicit listener_process(int listening) {
        int to_child[2], to_parent[2];
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(to_parent, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Ends with the test program, whatever ends that.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(to_child[1]);
            close(to_parent[0]);
            init_locks();
            enter_lock("test");
            int32_t id = 0;
            char started = platform::start_detached_thread([listening] { do_server(listening); }, id) ? 'y' : 'n';
            (void)!write(to_parent[1], &started, 1);
            char release;
            if (read(to_child[0], &release, 1) == 1) leave_lock("test");
            // Ended by its parent.
            for (;;) pause();
        }
        close(to_child[0]);
        close(to_parent[1]);
        release_ = to_child[1];
        started_ = to_parent[0];
    }
    ~listener_process() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (release_ >= 0) close(release_);
        if (started_ >= 0) close(started_);
    }
    listener_process(const listener_process&) = delete;
    listener_process& operator=(const listener_process&) = delete;

    bool started() {
        char answer = 'n';
        return pid_ > 0 && read(started_, &answer, 1) == 1 && answer == 'y';
    }
    void release_lock() { (void)!write(release_, "r", 1); }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    int started_ = -1;
};

TEST(listener_admission, accepts_while_data_lock_is_held_and_hands_over_in_order_afterwards) {
    if (!test_support::enter_private_loopback()) GTEST_SKIP() << "no network namespace of its own can be made here";
    test_support::temp_dir dir;
    sockaddr_in address{};
    int listening = test_support::listen_on_loopback(system_listen_backlog(), address);
    ASSERT_GE(listening, 0);
    EXPECT_GE(system_listen_backlog(), SOMAXCONN);

    std::vector<int> clients;
    {
        // Ended, with all its threads, before the folder is left.
        listener_process listener(listening);
        ASSERT_TRUE(listener.started());
        std::string expected;
        for (int i = 0; i < 20; ++i) {
            int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            sockaddr_in local{};
            socklen_t local_size = sizeof local;
            getsockname(c, reinterpret_cast<sockaddr*>(&local), &local_size);
            expected += "Accepted connection from 127.0.0.1:" + std::to_string(ntohs(local.sin_port)) + ".\n";
            clients.push_back(c);
        }
        EXPECT_TRUE(
            test_support::within(std::chrono::seconds(5), [&] { return waiting_to_be_accepted(listening) == 0; }))
            << waiting_to_be_accepted(listening) << " connections still wait to be accepted";
        EXPECT_EQ(test_support::read_file_text(".messages").find("Accepted"), std::string::npos)
            << "a connection was handed over while the lock was held";
        listener.release_lock();

        auto accepted_lines = [] {
            std::string lines;
            std::string log = test_support::read_file_text(".messages");
            for (size_t at = log.find("Accepted"); at != std::string::npos; at = log.find("Accepted", at + 1))
                lines += log.substr(at, log.find('\n', at) - at + 1);
            return lines;
        };
        EXPECT_TRUE(
            test_support::within(std::chrono::seconds(10), [&] { return accepted_lines().size() >= expected.size(); }));
        EXPECT_EQ(accepted_lines(), expected);
    }
    for (int c : clients) close(c);
    close(listening);
}

}  // namespace
