#include "checker/program_run.h"

#include "checker/launch_protocol.h"
#include "checker/process_control.h"
#include "checker/sandbox.h"
#include "platform/core/descriptor_guard.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

extern char** environ;

namespace {

using platform::descriptor_guard;

// Descriptors handed to the child are kept at this number or above, so that
// placing them at 0, 1, 2, ... never overwrites one still to be placed.
constexpr int first_high_descriptor = 10;

// Beyond the program's own wall-clock limit, which the launcher enforces,
// the time the sandbox may take to start before check kills it.
constexpr double sandbox_start_seconds = 10;

// The size of the sandbox's private /tmp when the run sets no file size.
constexpr uint64_t default_tmp_bytes = 64ULL << 20;

std::string errno_text(int number) {
    return std::strerror(number);
}

// Moves the guarded descriptor to first_high_descriptor or above, still
// close-on-exec; false when it is not valid.
bool lift(descriptor_guard& guard) {
    if (guard.fd < 0) return false;
    if (guard.fd >= first_high_descriptor) return true;
    int lifted = fcntl(guard.fd, F_DUPFD_CLOEXEC, first_high_descriptor);
    guard.reset();
    guard.fd = lifted;
    return lifted >= 0;
}

struct child_streams {
    descriptor_guard input, output, errors;
};

bool open_streams(const run_request& request, child_streams& streams, std::string& error) {
    const std::string& input = request.stdin_path.empty() ? std::string("/dev/null") : request.stdin_path;
    streams.input.fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (!lift(streams.input)) {
        error = "cannot open '" + input + "': " + errno_text(errno);
        return false;
    }
    const int write_flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
    streams.output.fd = open(request.stdout_path.c_str(), write_flags, 0600);
    if (!lift(streams.output)) {
        error = "cannot create '" + request.stdout_path + "': " + errno_text(errno);
        return false;
    }
    if (request.stderr_path.empty()) {
        streams.errors.fd = fcntl(streams.output.fd, F_DUPFD_CLOEXEC, first_high_descriptor);
    } else {
        streams.errors.fd = open(request.stderr_path.c_str(), write_flags, 0600);
    }
    if (!lift(streams.errors)) {
        error = "cannot open the error stream: " + errno_text(errno);
        return false;
    }
    return true;
}

// The first max_bytes bytes of the file behind fd, from its start.
std::string read_from_start(int fd, size_t max_bytes) {
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < max_bytes) {
        size_t wanted = std::min(sizeof buffer, max_bytes - bytes.size());
        ssize_t got = pread(fd, buffer, wanted, static_cast<off_t>(bytes.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

// How the child is set up before it executes argv[0].
struct spawn_plan {
    std::vector<std::string> argv;
    std::vector<int> descriptors;  // placed at 0, 1, 2, ... in that order
    std::string directory;
    bool drop_root = false;  // become sandbox_user before the exec
    child_limits limits;
    double wall_seconds = 0;
};

enum start_stage : int { stage_descriptors, stage_directory, stage_user, stage_parent, stage_exec };

struct start_failure {
    int stage = stage_exec;
    int error = 0;  // 0: the exec succeeded
};

[[noreturn]] void fail_start(int fd, int stage) {
    start_failure failure{stage, errno};
    (void)!write(fd, &failure, sizeof failure);
    _exit(127);
}

// In the child between fork and exec: system calls only. A failure is sent
// back through the close-on-exec pipe.
[[noreturn]] void start_child(const spawn_plan& plan, char* const* argv, int failure_fd, pid_t parent) {
    setpgid(0, 0);
    reset_child_signals();
    for (size_t i = 0; i < plan.descriptors.size(); ++i)
        if (dup2(plan.descriptors[i], static_cast<int>(i)) < 0) fail_start(failure_fd, stage_descriptors);
    close_descriptors_from(static_cast<int>(plan.descriptors.size()), failure_fd);
    if (chdir(plan.directory.c_str()) != 0) fail_start(failure_fd, stage_directory);
    if (plan.drop_root && (setgroups(0, nullptr) != 0 || setgid(sandbox_group) != 0 || setuid(sandbox_user) != 0))
        fail_start(failure_fd, stage_user);
    // After the user switch, which clears it.
    if (!die_with_parent(parent)) fail_start(failure_fd, stage_parent);
    apply_child_limits(plan.limits);
    execve(argv[0], argv, environ);
    fail_start(failure_fd, stage_exec);
}

start_failure read_start_failure(int fd) {
    start_failure failure;
    ssize_t got;
    do {
        got = read(fd, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof failure) ? failure : start_failure{};
}

struct spawn_result {
    bool created = false;  // false: no process; error says why
    std::string error;
    start_failure failure;
    bool finished = false;  // it ended before the wall-clock limit
    int status = 0;
    struct rusage usage = {};
};

// Starts the plan's child in a process group of its own and waits for it
// until its wall-clock limit, then kills the whole group.
spawn_result spawn_and_wait(const spawn_plan& plan) {
    spawn_result result;
    std::vector<std::string> words = plan.argv;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int failure_pipe[2];
    if (pipe2(failure_pipe, O_CLOEXEC) != 0) {
        result.error = "cannot make a pipe: " + errno_text(errno);
        return result;
    }
    descriptor_guard failure_read(failure_pipe[0]), failure_write(failure_pipe[1]);
    if (!lift(failure_write)) {
        result.error = "cannot make a pipe: " + errno_text(errno);
        return result;
    }
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        result.error = "cannot start a process: " + errno_text(errno);
        return result;
    }
    if (pid == 0) start_child(plan, argv.data(), failure_write.fd, parent);

    // Also set here, so that a kill of the group cannot miss a child that has
    // not yet run its own setpgid.
    setpgid(pid, pid);
    failure_write.reset();
    result.created = true;
    result.failure = read_start_failure(failure_read.fd);
    wait_result waited = wait_for_child(pid, plan.wall_seconds, false, result.status, result.usage);
    result.finished = waited == wait_result::ended;
    // Whatever the child left running in its group goes with it.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    if (waited != wait_result::ended && !wait_for_killed_child(pid, result.status, result.usage)) {
        result.created = false;
        result.error = "lost track of a process: " + errno_text(errno);
    }
    return result;
}

child_limits limits_of(const run_limits& limits) {
    child_limits child;
    child.cpu_seconds = limits.cpu_seconds > 0 ? static_cast<uint64_t>(std::ceil(limits.cpu_seconds)) : 0;
    child.address_space_bytes = limits.address_space_bytes;
    child.file_size_bytes = limits.file_size_bytes;
    child.processes = limits.processes;
    return child;
}

void set_ending(run_outcome& outcome, int status) {
    outcome.exited = WIFEXITED(status);
    outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : 0;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Unsafe: the program runs as check's own user, limited only by rlimits.
run_outcome run_directly(const run_request& request, const child_streams& streams) {
    spawn_plan plan;
    plan.argv = request.argv;
    plan.descriptors = {streams.input.fd, streams.output.fd, streams.errors.fd};
    plan.directory = request.directory;
    plan.limits = limits_of(request.limits);
    // The kernel would count every process of check's user, the server's.
    plan.limits.processes = 0;
    plan.wall_seconds = request.limits.wall_seconds;

    run_outcome outcome;
    spawn_result spawned = spawn_and_wait(plan);
    if (!spawned.created) {
        outcome.error = spawned.error;
        return outcome;
    }
    if (spawned.failure.error != 0) {
        outcome.error = "cannot run '" + request.argv[0] + "': " + errno_text(spawned.failure.error);
        return outcome;
    }
    outcome.started = true;
    outcome.wall_time_exceeded = !spawned.finished;
    set_ending(outcome, spawned.status);
    outcome.cpu_seconds = static_cast<double>(cpu_microseconds(spawned.usage)) / 1e6;
    outcome.max_rss_kib = spawned.usage.ru_maxrss;
    return outcome;
}

// A memory file for what the sandbox tells back; -1 when none can be made.
int make_memory_file(const char* name) {
    return memfd_create(name, MFD_CLOEXEC);
}

// What bwrap and the launcher said on their standard error, on one line.
std::string sandbox_messages(int fd) {
    std::string text = read_from_start(fd, 2048);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

[[noreturn]] void sandbox_failed(const std::string& reason) {
    throw sandbox_unavailable(reason);
}

run_outcome run_sandboxed(const run_request& request, const child_streams& streams) {
    const sandbox_programs& programs = find_sandbox_programs();
    descriptor_guard messages(make_memory_file("sandbox-messages")), record_file(make_memory_file("launch-record"));
    descriptor_guard launcher(open(programs.launcher.c_str(), O_RDONLY | O_CLOEXEC));
    if (!lift(messages) || !lift(record_file)) sandbox_failed("cannot make a memory file: " + errno_text(errno));
    if (!lift(launcher)) sandbox_failed("cannot open the sandbox launcher '" + programs.launcher + "'");

    sandbox_view view;
    view.box = request.directory;
    std::vector<std::string> argv = request.argv;
    if (request.program_is_ours) {
        view.program = request.argv[0];
        argv[0] = sandbox_program_path;
    }
    view.tmp_bytes = request.tmp_bytes > 0                ? request.tmp_bytes
                     : request.limits.file_size_bytes > 0 ? request.limits.file_size_bytes
                                                          : default_tmp_bytes;
    view.box_bytes = request.folder_bytes;
    view.environment = request.environment;
    const uint64_t wall_ms = static_cast<uint64_t>(std::llround(request.limits.wall_seconds * 1000));

    child_limits limits = limits_of(request.limits);
    // The launcher runs under the same user and counts as one of them.
    if (limits.processes > 0) ++limits.processes;
    spawn_plan plan;
    plan.argv = sandbox_command(programs, view, limits, wall_ms, argv);
    // The order of launch_protocol.h and sandbox_launcher_fd.
    plan.descriptors = {streams.input.fd, streams.output.fd, messages.fd,
                        record_file.fd,   streams.errors.fd, launcher.fd};
    // bwrap is started from a folder every user may enter.
    plan.directory = "/";
    plan.drop_root = sandbox_drops_root();
    plan.wall_seconds = request.limits.wall_seconds + sandbox_start_seconds;

    run_outcome outcome;
    spawn_result spawned = spawn_and_wait(plan);
    // No process (the machine is short of them, say) is no sign of a
    // missing sandbox: the checker fails this run.
    if (!spawned.created) {
        outcome.error = spawned.error;
        return outcome;
    }
    if (spawned.failure.error != 0) {
        std::string cause = errno_text(spawned.failure.error);
        if (spawned.failure.stage == stage_user)
            sandbox_failed("cannot become user " + std::to_string(sandbox_user) + " to start bwrap: " + cause);
        sandbox_failed("cannot run bwrap '" + programs.bwrap + "': " + cause);
    }

    launch_record record;
    if (pread(record_file.fd, &record, sizeof record, 0) != static_cast<ssize_t>(sizeof record)) {
        if (!spawned.finished) {
            // The sandbox outlived the program's time and the allowance for
            // its start: it was killed whole.
            outcome.started = true;
            outcome.wall_time_exceeded = true;
            outcome.signal = SIGKILL;
            return outcome;
        }
        std::string said = sandbox_messages(messages.fd);
        sandbox_failed(said.empty() ? "bwrap ended with status " + std::to_string(spawned.status) +
                                          " without starting the program"
                                    : said);
    }
    if (record.exec_error != 0) {
        outcome.error = "cannot run '" + request.argv[0] + "' in the sandbox: " + errno_text(record.exec_error);
        return outcome;
    }
    outcome.started = true;
    outcome.wall_time_exceeded = record.wall_exceeded != 0;
    set_ending(outcome, record.wait_status);
    outcome.cpu_seconds = static_cast<double>(record.cpu_microseconds) / 1e6;
    outcome.max_rss_kib = static_cast<long>(record.max_rss_kib);
    return outcome;
}

}  // namespace

run_outcome run_program(const run_request& request) {
    run_outcome outcome;
    child_streams streams;
    if (!open_streams(request, streams, outcome.error)) return outcome;
    outcome = request.sandboxed ? run_sandboxed(request, streams) : run_directly(request, streams);
    if (!outcome.started) return outcome;
    outcome.output = read_from_start(streams.output.fd, request.kept_output_bytes);
    if (!request.stderr_path.empty()) outcome.errors = read_from_start(streams.errors.fd, request.kept_error_bytes);
    return outcome;
}
