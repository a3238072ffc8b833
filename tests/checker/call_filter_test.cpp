// The system call filter of the judged programs, installed in a child
// process of the test: the calls it refuses fail with their errno, the
// others, the harmless commands of the same calls included, still work.
#include "checker/launcher/call_filter.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

// One call tried in the filtered child; its name labels its result line, and refused_with is what
// that line must read.
struct call_case {
    const char* name;
    std::function<long(int fd)> call;  // fd: a file of the test's own
    int refused_with;                  // 0: the call must succeed
};

// Tries an fcntl lock command with a write lock over the whole file. The raw call is used so that
// the command word reaches the kernel as given, high bits included.
long lock_command(int fd, long command) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return syscall(SYS_fcntl, fd, command, &lock);
}

// Built once and read by both the child that makes the calls and the parent that writes the
// expected lines, so both walk the cases in the same order.
const std::vector<call_case>& call_cases() {
    static const std::vector<call_case> cases = {
        {"memfd_create", [](int) { return static_cast<long>(memfd_create("held", 0)); }, ENOSYS},
        {"shmget", [](int) { return static_cast<long>(shmget(IPC_PRIVATE, 1 << 20, IPC_CREAT | 0600)); }, ENOSYS},
        {"shmat", [](int) { return reinterpret_cast<long>(shmat(0, nullptr, 0)); }, ENOSYS},
        {"msgget", [](int) { return static_cast<long>(msgget(IPC_PRIVATE, IPC_CREAT | 0600)); }, ENOSYS},
        {"add_key", [](int) { return syscall(SYS_add_key, "user", "left", "x", 1, -4); }, ENOSYS},
        {"flock", [](int fd) { return static_cast<long>(flock(fd, LOCK_EX | LOCK_NB)); }, ENOLCK},
        {"F_SETLK", [](int fd) { return lock_command(fd, F_SETLK); }, ENOLCK},
        {"F_SETLKW", [](int fd) { return lock_command(fd, F_SETLKW); }, ENOLCK},
        {"F_GETLK", [](int fd) { return lock_command(fd, F_GETLK); }, ENOLCK},
        {"F_OFD_SETLK", [](int fd) { return lock_command(fd, F_OFD_SETLK); }, ENOLCK},
        {"F_OFD_SETLKW", [](int fd) { return lock_command(fd, F_OFD_SETLKW); }, ENOLCK},
        {"F_OFD_GETLK", [](int fd) { return lock_command(fd, F_OFD_GETLK); }, ENOLCK},
        // The kernel reads the command as 32 bits: higher ones change nothing.
        {"F_SETLK with high bits", [](int fd) { return lock_command(fd, (1L << 32) | F_SETLK); }, ENOLCK},
        {"F_GETFL", [](int fd) { return static_cast<long>(fcntl(fd, F_GETFL)); }, 0},
        {"F_DUPFD_CLOEXEC", [](int fd) { return static_cast<long>(fcntl(fd, F_DUPFD_CLOEXEC, 0)); }, 0},
        {"F_SETFD", [](int fd) { return static_cast<long>(fcntl(fd, F_SETFD, FD_CLOEXEC)); }, 0},
        {"read",
         [](int fd) {
             // Reads at offset 0, so the result does not depend on the descriptor's position; the
             // file holds one byte.
             char c;
             return static_cast<long>(pread(fd, &c, 1, 0));
         },
         0},
        {"getpid", [](int) { return static_cast<long>(getpid()); }, 0},
    };
    return cases;
}

// One line per case: its errno after the call, 0 when it succeeded.
std::string run_filtered(int fd) {
    std::string lines;
    for (const call_case& c : call_cases()) {
        // Cleared first so that a success cannot report an errno left by an earlier case; only a
        // result of -1 reads it.
        errno = 0;
        long result = c.call(fd);
        lines += std::string(c.name) + ":" + std::to_string(result == -1 ? errno : 0) + "\n";
    }
    return lines;
}

TEST(CallFilter, RefusedCallsFailWithTheirErrorAndOthersWork) {
    test_support::temp_dir dir;
    const std::string path = dir.path() + "/file";
    test_support::write_file(path, "x");
    int results[2];
    ASSERT_EQ(pipe(results), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // Once installed, the filter stays for the rest of the process, so it is put on a forked child
    // and the test process is left free.
    if (pid == 0) {
        close(results[0]);
        int fd = open(path.c_str(), O_RDWR);
        // Exit code 2 marks a failed set-up (open, no_new_privs or the filter), and 3 marks a
        // short write, so the parent's status check tells them from success.
        if (fd < 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !install_call_filter()) _exit(2);
        std::string lines = run_filtered(fd);
        _exit(write(results[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size()) ? 0 : 3);
    }
    close(results[1]);
    std::string lines;
    // One 30-second deadline over all the reading keeps a child stuck in a call from holding the
    // test; each poll gets only what is left of it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        pollfd waiting = {results[0], POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[4096];
        ssize_t got = read(results[0], buffer, sizeof buffer);
        if (got <= 0) break;
        lines.append(buffer, static_cast<size_t>(got));
    }
    close(results[0]);
    // Kills a child still alive when the deadline ran out; for one that has already exited this
    // changes nothing, and waitpid reaps it either way.
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The child's lines are shown with its status, so a failed run still reports what it wrote.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << lines;
    std::string expected;
    for (const call_case& c : call_cases())
        expected += std::string(c.name) + ":" + std::to_string(c.refused_with) + "\n";
    EXPECT_EQ(lines, expected);
}

}  // namespace
