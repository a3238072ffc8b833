#pragma once
// Waiting in tests, always with a bound: a fault that leaves a test waiting
// for something that never comes fails it within the bound, in seconds, not
// at ctest's time-out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace test_support {

// True as soon as test() is, false once limit has passed without it.
template <typename Test>
bool within(std::chrono::milliseconds limit, Test test) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!test()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Shuts a socket down both ways once limit has passed, unless the deadline
// ended first: a read of the test's that waits for bytes that never come
// then ends as a closed connection, and the test fails on what it read and
// on expired().
class socket_deadline {
public:
    socket_deadline(int socket, std::chrono::milliseconds limit)
        : watcher_([this, socket, limit] {
              std::unique_lock<std::mutex> hold(guard_);
              if (changed_.wait_for(hold, limit, [this] { return ended_; })) return;
              expired_ = true;
              shutdown(socket, SHUT_RDWR);
          }) {}
    ~socket_deadline() {
        {
            std::lock_guard<std::mutex> hold(guard_);
            ended_ = true;
        }
        changed_.notify_all();
        watcher_.join();
    }
    socket_deadline(const socket_deadline&) = delete;
    socket_deadline& operator=(const socket_deadline&) = delete;

    bool expired() const { return expired_; }

private:
    std::mutex guard_;
    std::condition_variable changed_;
    bool ended_ = false;
    std::atomic<bool> expired_{false};
    std::thread watcher_;
};

// A thread that the test joins with a bound. One still running then is stuck
// for good, and nothing can stop it from outside while it uses the test's
// data: the test program ends at once, with the failure named, rather than
// hang until ctest's time-out.
class bounded_thread {
public:
    template <typename Body>
    explicit bounded_thread(Body body)
        : thread_([this, body = std::move(body)]() mutable {
              body();
              std::lock_guard<std::mutex> hold(guard_);
              done_ = true;
              changed_.notify_all();
          }) {}
    ~bounded_thread() {
        if (thread_.joinable()) join_within(std::chrono::seconds(60), "a thread the test did not join");
    }
    bounded_thread(const bounded_thread&) = delete;
    bounded_thread& operator=(const bounded_thread&) = delete;

    void join_within(std::chrono::milliseconds limit, const std::string& what) {
        std::unique_lock<std::mutex> hold(guard_);
        if (!changed_.wait_for(hold, limit, [this] { return done_; })) {
            ADD_FAILURE() << what << " did not end within " << limit.count() << " ms";
            std::fflush(stdout);
            std::fprintf(stderr, "%s did not end within %lld ms: the test program ends here.\n", what.c_str(),
                         static_cast<long long>(limit.count()));
            std::_Exit(1);
        }
        hold.unlock();
        thread_.join();
    }

private:
    std::mutex guard_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

// Waits for a child process at most limit; one still running then is
// killed (with its process group when it leads one) and reaped. The status
// waitpid gave, or -1 when the child had to be killed or could not be
// waited for.
inline int wait_child_within(pid_t child, std::chrono::milliseconds limit) {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pid_t got = waitpid(child, &status, WNOHANG);
        if (got == child) return status;
        if (got < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() > end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "child " << child << " still ran after " << limit.count() << " ms; killed";
    if (getpgid(child) == child) kill(-child, SIGKILL);
    kill(child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

}  // namespace test_support
