#include "checker/program_run.h"

#include "platform/core/descriptor_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

using platform::descriptor_guard;

struct child_streams {
    descriptor_guard input, output, errors;
};

bool open_streams(const run_request& request, child_streams& streams, std::string& error) {
    const std::string& input = request.stdin_path.empty() ? std::string("/dev/null") : request.stdin_path;
    streams.input.fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (streams.input.fd < 0) {
        error = "cannot open '" + input + "': " + std::strerror(errno);
        return false;
    }
    const int write_flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    streams.output.fd = open(request.stdout_path.c_str(), write_flags, 0600);
    if (streams.output.fd < 0) {
        error = "cannot create '" + request.stdout_path + "': " + std::strerror(errno);
        return false;
    }
    if (request.stderr_path.empty()) {
        streams.errors.fd = dup(streams.output.fd);
    } else {
        streams.errors.fd = open(request.stderr_path.c_str(), write_flags, 0600);
    }
    if (streams.errors.fd < 0) {
        error = "cannot open the error stream: " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

// Closes every descriptor from 3 up except keep. Runs in the forked child, so
// only system calls are used.
void close_other_descriptors(int keep, long max_fd) {
    bool closed = keep > 3 ? close_range(3, static_cast<unsigned>(keep - 1), 0) == 0 : true;
    closed = closed && close_range(static_cast<unsigned>(keep + 1), ~0U, 0) == 0;
    if (closed) return;
    for (long fd = 3; fd < max_fd; ++fd)
        if (fd != keep) close(static_cast<int>(fd));
}

void set_limit(int resource, rlim_t value) {
    struct rlimit limit = {value, value};
    setrlimit(resource, &limit);
}

void apply_limits(const run_limits& limits) {
    // A crash must not write a core file of up to the memory limit.
    set_limit(RLIMIT_CORE, 0);
    if (limits.cpu_seconds > 0) {
        // SIGXCPU at the soft limit, SIGKILL one second later for a program
        // that catches it.
        rlim_t seconds = static_cast<rlim_t>(std::ceil(limits.cpu_seconds));
        struct rlimit cpu = {seconds, seconds + 1};
        setrlimit(RLIMIT_CPU, &cpu);
    }
    if (limits.address_space_bytes > 0) set_limit(RLIMIT_AS, limits.address_space_bytes);
    if (limits.file_size_bytes > 0) set_limit(RLIMIT_FSIZE, limits.file_size_bytes);
}

// The program starts with default signal handling and nothing blocked,
// whatever the server ignores or blocks (SIGPIPE, say).
void reset_signals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) sigaction(number, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In the child between fork and exec: system calls only. A failure is sent
// back through the close-on-exec pipe as an errno value.
[[noreturn]] void start_child(const run_request& request, const child_streams& streams, char* const* argv,
                              int report_fd, long max_fd) {
    setpgid(0, 0);
    reset_signals();
    if (dup2(streams.input.fd, 0) < 0 || dup2(streams.output.fd, 1) < 0 || dup2(streams.errors.fd, 2) < 0 ||
        chdir(request.directory.c_str()) != 0) {
        int failure = errno;
        (void)!write(report_fd, &failure, sizeof failure);
        _exit(127);
    }
    close_other_descriptors(report_fd, max_fd);
    apply_limits(request.limits);
    execve(argv[0], argv, environ);
    int failure = errno;
    (void)!write(report_fd, &failure, sizeof failure);
    _exit(127);
}

// The errno the child sent before exec failed, or 0 once exec succeeded
// (the pipe then closes without data).
int read_start_failure(int fd) {
    int failure = 0;
    ssize_t got;
    do {
        got = read(fd, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof failure) ? failure : 0;
}

// Waits for the child until the deadline, then kills its whole group and
// waits for it anyway.
pid_t wait_with_deadline(pid_t pid, double wall_seconds, int& status, struct rusage& usage, bool& deadline_passed) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration<double>(wall_seconds);
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid || (done < 0 && errno != EINTR)) return done;
        if (clock::now() >= deadline) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    deadline_passed = true;
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    pid_t done;
    do {
        done = wait4(pid, &status, 0, &usage);
    } while (done < 0 && errno == EINTR);
    return done;
}

}  // namespace

run_outcome run_program(const run_request& request) {
    run_outcome outcome;
    child_streams streams;
    if (!open_streams(request, streams, outcome.error)) return outcome;

    std::vector<std::string> words = request.argv;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int report_pipe[2];
    if (pipe2(report_pipe, O_CLOEXEC) != 0) {
        outcome.error = "cannot make a pipe: " + std::string(std::strerror(errno));
        return outcome;
    }
    descriptor_guard report_read(report_pipe[0]), report_write(report_pipe[1]);
    long max_fd = sysconf(_SC_OPEN_MAX);
    if (max_fd < 0) max_fd = 65536;

    pid_t pid = fork();
    if (pid < 0) {
        outcome.error = "cannot start a process: " + std::string(std::strerror(errno));
        return outcome;
    }
    if (pid == 0) start_child(request, streams, argv.data(), report_write.fd, max_fd);

    // Also set here, so that a kill of the group cannot miss a child that has
    // not yet run its own setpgid.
    setpgid(pid, pid);
    report_write.reset();
    streams.input.reset();
    streams.output.reset();
    streams.errors.reset();

    int start_failure = read_start_failure(report_read.fd);
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    pid_t done = wait_with_deadline(pid, request.limits.wall_seconds, status, usage, outcome.wall_time_exceeded);
    // Whatever the program left running in its group goes with it.
    kill(-pid, SIGKILL);
    if (start_failure != 0) {
        outcome.error = "cannot run '" + request.argv[0] + "': " + std::strerror(start_failure);
        return outcome;
    }
    if (done != pid) {
        outcome.error = "lost track of a process: " + std::string(std::strerror(errno));
        return outcome;
    }
    outcome.started = true;
    outcome.exited = WIFEXITED(status);
    outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : 0;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    outcome.max_rss_kib = usage.ru_maxrss;
    return outcome;
}
