#include "checker/program_run.h"

#include "checker/child_spawn.h"
#include "checker/files.h"
#include "checker/launch_protocol.h"
#include "checker/process_control.h"
#include "checker/sandbox.h"
#include "checker/sandbox_session.h"
#include "platform/core/checker_terms.h"
#include "platform/core/descriptor_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace {

using platform::descriptor_guard;

// Beyond the program's own wall-clock limit, which the launcher enforces,
// the time the sandbox may take to start before check kills it.

// The size of the sandbox's private /tmp when the run sets no file size.
constexpr uint64_t default_tmp_bytes = 64ULL << 20;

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

child_limits limits_of(const run_limits& limits) {
    child_limits child;
    child.cpu_seconds = limits.cpu_seconds > 0 ? static_cast<uint64_t>(std::ceil(limits.cpu_seconds)) : 0;
    child.address_space_bytes = limits.address_space_bytes;
    child.file_size_bytes = limits.file_size_bytes;
    child.processes = limits.processes;
    child.descriptors = limits.descriptors;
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

[[noreturn]] void sandbox_failed(const std::string& reason) {
    throw sandbox_unavailable(reason);
}

// How a sandboxed run ended, seen from outside.
struct sandbox_end {
    std::string error;    // not empty: no process could be made
    bool in_time = true;  // false: killed whole once the program's time and the start allowance had passed
    int status = 0;       // of bwrap, or of the run's init in a session
    int messages_fd = -1;
};

// The run in a sandbox of its own, started for it alone.
sandbox_end run_alone(const sandbox_view& view, const child_limits& limits, uint64_t wall_ms,
                      const std::vector<std::string>& argv, const child_streams& streams, int record_fd,
                      double bound_seconds, descriptor_guard& messages, int kept_fd) {
    const sandbox_programs& programs = find_sandbox_programs();
    messages.fd = make_memory_file("sandbox-messages");
    descriptor_guard launcher(open(programs.launcher.c_str(), O_RDONLY | O_CLOEXEC));
    if (!lift(messages)) sandbox_failed("cannot make a memory file: " + errno_text(errno));
    if (!lift(launcher)) sandbox_failed("cannot open the sandbox launcher '" + programs.launcher + "'");
    if (life_line() < 0) sandbox_failed("cannot make a pipe: " + errno_text(errno));

    child_limits alone = limits;
    // The launcher runs under the same user and counts as one of them.
    if (alone.processes > 0) ++alone.processes;
    spawn_plan plan;
    plan.argv = sandbox_command(programs, view, alone, wall_ms, argv);
    // The order of launch_protocol.h and sandbox_launcher_fd.
    plan.descriptors = {streams.input.fd,  streams.output.fd, messages.fd, record_fd,
                        streams.errors.fd, launcher.fd,       life_line()};
    if (kept_fd >= 0) plan.descriptors.push_back(kept_fd);
    // bwrap is started from a folder every user may enter.
    plan.directory = "/";
    plan.drop_root = sandbox_drops_root();
    plan.own_pid_namespace = true;
    plan.life_line_at = sandbox_life_line_fd;
    plan.wall_seconds = bound_seconds;

    spawn_result spawned = spawn_and_wait(plan);
    // No process (the machine is short of them, say) is no sign of a
    // missing sandbox: the checker fails this run.
    if (!spawned.created) return {spawned.error};
    if (spawned.failure.error != 0) bwrap_start_failed(programs, spawned.failure);
    return {"", spawned.finished, spawned.status, messages.fd};
}

// The run in the judgement's one sandbox.
sandbox_end run_in_shared(const run_request& request, const sandbox_view& view, const child_limits& limits,
                          uint64_t wall_ms, const std::vector<std::string>& argv, const child_streams& streams,
                          int record_fd, int kept_fd, double bound_seconds) {
    session_order order;
    order.limits.cpu_seconds = limits.cpu_seconds;
    order.limits.address_space_bytes = limits.address_space_bytes;
    order.limits.file_size_bytes = limits.file_size_bytes;
    // The launcher and the run's init run under the same user and count
    // as two of them.
    order.limits.processes = limits.processes > 0 ? limits.processes + 2 : 0;
    order.limits.wall_ms = wall_ms;
    order.limits.tmp_bytes = view.tmp_bytes;
    order.limits.box_bytes = view.box_bytes;
    order.limits.descriptors = limits.descriptors;
    order.argv = argv;
    order.environment = view.environment;
    order.input = streams.input.fd;
    order.output = streams.output.fd;
    order.record = record_fd;
    order.errors = streams.errors.fd;
    descriptor_guard shown;
    if (!view.shown_file.empty()) {
        shown.fd = open(view.shown_file.c_str(), O_RDONLY | O_CLOEXEC);
        if (shown.fd < 0) return {"cannot open '" + view.shown_file + "': " + errno_text(errno)};
        order.shown = shown.fd;
        order.shown_name = view.shown_file.substr(view.shown_file.find_last_of('/') + 1);
    }
    order.kept = kept_fd;
    order.kept_name = view.kept;
    order.sees_header = request.sees_header;
    session_run run = run_in_session(*request.session, order, bound_seconds);
    if (!run.error.empty()) return {run.error};
    if (run.answered && run.answer.start_error != 0)
        sandbox_failed("cannot start a run in the sandbox: " + errno_text(run.answer.start_error));
    return {"", run.answered, run.answer.wait_status, request.session->messages.fd};
}

run_outcome run_sandboxed(const run_request& request, const child_streams& streams) {
    descriptor_guard record_file(make_memory_file("launch-record"));
    if (!lift(record_file)) sandbox_failed("cannot make a memory file: " + errno_text(errno));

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
    view.shown_file = request.shown_file;
    view.kept = request.kept_file;
    descriptor_guard kept;
    if (!request.kept_file.empty()) {
        kept.fd = open(request.kept_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
        if (!lift(kept)) {
            run_outcome failed;
            failed.error = "cannot create '" + request.kept_path + "': " + errno_text(errno);
            return failed;
        }
    }
    const uint64_t wall_ms = static_cast<uint64_t>(std::llround(request.limits.wall_seconds * 1000));
    const child_limits limits = limits_of(request.limits);
    const double bound_seconds = request.limits.wall_seconds + checker_sandbox_start_seconds;

    run_outcome outcome;
    descriptor_guard own_messages;
    sandbox_end end =
        request.session && view.box_bytes > 0
            ? run_in_shared(request, view, limits, wall_ms, argv, streams, record_file.fd, kept.fd, bound_seconds)
            : run_alone(view, limits, wall_ms, argv, streams, record_file.fd, bound_seconds, own_messages, kept.fd);
    if (!end.error.empty()) {
        outcome.error = end.error;
        return outcome;
    }

    launch_record record;
    if (pread(record_file.fd, &record, sizeof record, 0) != static_cast<ssize_t>(sizeof record)) {
        if (!end.in_time) {
            // The sandbox outlived the program's time and the allowance for
            // its start: it was killed whole.
            outcome.started = true;
            outcome.wall_time_exceeded = true;
            outcome.signal = SIGKILL;
            return outcome;
        }
        std::string said = sandbox_messages(end.messages_fd);
        sandbox_failed(said.empty()
                           ? "bwrap ended with status " + std::to_string(end.status) + " without starting the program"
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
    outcome.kept = record.kept != 0;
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
