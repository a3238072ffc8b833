// check_launcher: runs inside the sandbox that `check` builds with bwrap, as
// the init of its PID namespace, and starts one program there under limits;
// the command line and the record it writes back are in launch_protocol.h.
//
// Being the namespace's init keeps the launcher out of the program's reach:
// no signal sent from inside the namespace kills it, kill(-1, ...) skips it,
// and once it ends the kernel kills whatever else still runs there, so no
// process of the program outlives the run.
#include "checker/launch_protocol.h"
#include "checker/process_control.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

constexpr int first_program_argument = 6;

[[noreturn]] void fail(const char* message) {
    std::fprintf(stderr, "check_launcher: %s\n", message);
    std::exit(125);
}

uint64_t number_argument(const char* text) {
    if (!text || text[0] < '0' || text[0] > '9') fail("invalid arguments");
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') fail("invalid arguments");
    return value;
}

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
    if (written != static_cast<ssize_t>(sizeof record)) fail("cannot write the record");
}

}  // namespace

int main(int argc, char** argv) {
    // The program runs under the same user id: it must not trace us.
    prctl(PR_SET_DUMPABLE, 0);
    if (argc <= first_program_argument) fail("invalid arguments");
    child_limits limits;
    limits.cpu_seconds = number_argument(argv[1]);
    limits.address_space_bytes = number_argument(argv[2]);
    limits.file_size_bytes = number_argument(argv[3]);
    limits.processes = number_argument(argv[4]);
    const uint64_t wall_ms = number_argument(argv[5]);
    const double wall_seconds = wall_ms > 0 ? static_cast<double>(wall_ms) / 1000 : 1e9;

    if (fcntl(launch_record_fd, F_SETFD, FD_CLOEXEC) != 0) fail("no record descriptor");
    int failure_pipe[2];
    if (pipe2(failure_pipe, O_CLOEXEC) != 0) fail("cannot make a pipe");
    pid_t pid = fork();
    if (pid < 0) fail("cannot start a process");
    if (pid == 0) start_program(argv + first_program_argument, limits, failure_pipe[1]);
    close(failure_pipe[1]);

    launch_record record;
    std::memset(&record, 0, sizeof record);
    record.exec_error = read_exec_failure(failure_pipe[0]);
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    wait_result waited = wait_for_child(pid, wall_seconds, true, status, usage);
    if (waited != wait_result::ended) {
        // As the namespace's init, this reaches every other process in it.
        kill(-1, SIGKILL);
        if (!wait_for_killed_child(pid, status, usage)) fail("lost track of the program");
        record.wall_exceeded = waited == wait_result::timed_out;
    }
    record.wait_status = status;
    record.cpu_microseconds = cpu_microseconds(usage);
    record.max_rss_kib = usage.ru_maxrss;
    write_record(record);
    return 0;
}
