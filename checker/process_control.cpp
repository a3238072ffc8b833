/*
 * Helpers around one child process: apply_child_limits, reset_child_signals and
 * close_descriptors_from are meant for the child before exec, while wait_for_child,
 * wait_for_killed_child and cpu_microseconds serve the parent, which gets status and rusage
 * together from wait4.
 */
#include "checker/process_control.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// The result of setrlimit is ignored: a limit the kernel refuses, such as one above the inherited
// hard limit, leaves the previous one.
void set_limit(int resource, rlim_t soft, rlim_t hard) {
    struct rlimit limit = {soft, hard};
    setrlimit(resource, &limit);
}

}  // namespace

void apply_child_limits(const child_limits& limits) {
    // A crash must not write a core file of up to the memory limit.
    set_limit(RLIMIT_CORE, 0, 0);
    // SIGXCPU at the soft limit, SIGKILL one second later for a program
    // that catches it.
    if (limits.cpu_seconds > 0) set_limit(RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds + 1);
    if (limits.address_space_bytes > 0) set_limit(RLIMIT_AS, limits.address_space_bytes, limits.address_space_bytes);
    if (limits.file_size_bytes > 0) set_limit(RLIMIT_FSIZE, limits.file_size_bytes, limits.file_size_bytes);
    if (limits.processes > 0) set_limit(RLIMIT_NPROC, limits.processes, limits.processes);
    if (limits.descriptors > 0) set_limit(RLIMIT_NOFILE, limits.descriptors, limits.descriptors);
}

void reset_child_signals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    // exec keeps ignored dispositions and the blocked mask, so both are reset; calls that fail, as
    // for SIGKILL and SIGSTOP, are ignored.
    for (int number = 1; number < NSIG; ++number) sigaction(number, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// With first 3 and keep 5, close_range closes 3 to 4, then 6 upward; with keep -1 or below first,
// only first upward. Should a call fail, descriptors up to _SC_OPEN_MAX (65536 when unknown) are
// closed one by one.
void close_descriptors_from(int first, int keep) {
    bool closed =
        keep > first ? close_range(static_cast<unsigned>(first), static_cast<unsigned>(keep - 1), 0) == 0 : true;
    unsigned after = static_cast<unsigned>(keep >= first ? keep + 1 : first);
    closed = closed && close_range(after, ~0U, 0) == 0;
    if (closed) return;
    long max_fd = sysconf(_SC_OPEN_MAX);
    if (max_fd < 0) max_fd = 65536;
    for (long fd = first; fd < max_fd; ++fd)
        if (fd != keep) close(static_cast<int>(fd));
}

wait_result wait_for_child(pid_t pid, double seconds, bool reap_others, int& status, struct rusage& usage) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration<double>(seconds);
    // The end of a child is waited for, not looked for again and again:
    // SIGCHLD is held meanwhile, so that one that ends between a look and
    // the wait still wakes the wait. Each wait lasts at most a second.
    sigset_t child_ends, previous;
    sigemptyset(&child_ends);
    sigaddset(&child_ends, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child_ends, &previous);
    wait_result result = wait_result::lost;
    for (;;) {
        int got_status = 0;
        struct rusage got_usage;
        pid_t done;
        // Drains ended children without blocking: with reap_others any child is taken and other
        // children's status dropped, stopping at pid, at 0 when none has ended, or at -1.
        while ((done = wait4(reap_others ? -1 : pid, &got_status, WNOHANG, &got_usage)) > 0 && done != pid) {
        }
        if (done == pid) {
            status = got_status;
            usage = got_usage;
            result = wait_result::ended;
            break;
        }
        // EINTR only retries; any other error, ECHILD for one, means pid is lost.
        if (done < 0 && errno != EINTR) {
            result = wait_result::lost;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - clock::now()).count();
        if (left <= 0) {
            result = wait_result::timed_out;
            break;
        }
        // At most one second per pause: with 2.5 s left, the pause is 1 s and wait4 looks again.
        left = std::min<long long>(left, 1000000000LL);
        const timespec pause = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        sigtimedwait(&child_ends, nullptr, &pause);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

bool wait_for_killed_child(pid_t pid, int& status, struct rusage& usage) {
    pid_t done;
    do {
        done = wait4(pid, &status, 0, &usage);
    } while (done < 0 && errno == EINTR);
    return done == pid;
}

int64_t cpu_microseconds(const struct rusage& usage) {
    // Seconds and microseconds are summed apart, which still adds up: 1 s 600000 µs plus 0 s
    // 500000 µs gives 2100000.
    return static_cast<int64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
           static_cast<int64_t>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}
