#include "checker/launcher/program_launch.h"

#include "checker/launch_protocol.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// Between fork and exec: system calls only. A failed exec is told through
// the close-on-exec pipe as an errno value.
[[noreturn]] void start_program(char** argv, const child_limits& limits, int failure_fd) {
    setpgid(0, 0);
    reset_child_signals();
    if (dup2(launch_program_errors_fd, 2) >= 0) {
        close_descriptors_from(3, failure_fd);
        apply_child_limits(limits);
        execve(argv[0], argv, environ);
    }
    int failure = errno;
    (void)!write(failure_fd, &failure, sizeof failure);
    _exit(127);
}

int read_exec_failure(int fd) {
    int failure = 0;
    ssize_t got;
    do {
        got = read(fd, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof failure) ? failure : 0;
}

void write_record(const launch_record& record) {
    ssize_t written;
    do {
        written = write(launch_record_fd, &record, sizeof record);
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(sizeof record)) launcher_failure("cannot write the record");
}

bool write_all(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The file as the program left it: a plain file, never through a link.
bool copy_kept_file(const char* name) {
    int fd = open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool copied = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    static char buffer[1 << 16];
    while (copied) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        copied = write_all(launch_kept_fd, buffer, static_cast<size_t>(got));
    }
    close(fd);
    return copied;
}

}  // namespace

void launcher_failure(const char* message) {
    std::fprintf(stderr, "check_launcher: %s\n", message);
    std::exit(125);
}

int launch_program(char** argv, const child_limits& limits, uint64_t wall_ms, const char* kept) {
    // The program runs under the same user id: it must not trace us.
    prctl(PR_SET_DUMPABLE, 0);
    const double wall_seconds = wall_ms > 0 ? static_cast<double>(wall_ms) / 1000 : 1e9;
    if (fcntl(launch_record_fd, F_SETFD, FD_CLOEXEC) != 0) launcher_failure("no record descriptor");
    int failure_pipe[2];
    if (pipe2(failure_pipe, O_CLOEXEC) != 0) launcher_failure("cannot make a pipe");
    pid_t pid = fork();
    if (pid < 0) launcher_failure("cannot start a process");
    if (pid == 0) start_program(argv, limits, failure_pipe[1]);
    close(failure_pipe[1]);

    launch_record record;
    std::memset(&record, 0, sizeof record);
    record.exec_error = read_exec_failure(failure_pipe[0]);
    close(failure_pipe[0]);
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    wait_result waited = wait_for_child(pid, wall_seconds, true, status, usage);
    // As the namespace's init, this reaches every other process in it: what
    // the program left running ends with it.
    kill(-1, SIGKILL);
    if (waited != wait_result::ended) {
        if (!wait_for_killed_child(pid, status, usage)) launcher_failure("lost track of the program");
        record.wall_exceeded = waited == wait_result::timed_out;
    }
    // Every process of the run was this init's child or became one when its
    // parent ended: once all are reaped, their usage together is the run's,
    // so work handed to processes left behind counts too.
    while (wait4(-1, nullptr, 0, nullptr) > 0 || errno == EINTR) {
    }
    struct rusage all;
    std::memset(&all, 0, sizeof all);
    getrusage(RUSAGE_CHILDREN, &all);
    record.wait_status = status;
    record.cpu_microseconds = cpu_microseconds(all);
    record.max_rss_kib = all.ru_maxrss;
    if (kept && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !record.wall_exceeded)
        record.kept = copy_kept_file(kept) ? 1 : 0;
    write_record(record);
    return 0;
}
