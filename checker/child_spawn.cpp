#include "checker/child_spawn.h"

#include "checker/sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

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

}  // namespace

std::string errno_text(int number) {
    return std::strerror(number);
}

bool lift(platform::descriptor_guard& guard) {
    if (guard.fd < 0) return false;
    if (guard.fd >= first_high_descriptor) return true;
    int lifted = fcntl(guard.fd, F_DUPFD_CLOEXEC, first_high_descriptor);
    guard.reset();
    guard.fd = lifted;
    return lifted >= 0;
}

spawn_start start_spawn(const spawn_plan& plan) {
    spawn_start started;
    std::vector<std::string> words = plan.argv;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int failure_pipe[2];
    if (pipe2(failure_pipe, O_CLOEXEC) != 0) {
        started.error = "cannot make a pipe: " + errno_text(errno);
        return started;
    }
    platform::descriptor_guard failure_read(failure_pipe[0]), failure_write(failure_pipe[1]);
    if (!lift(failure_write)) {
        started.error = "cannot make a pipe: " + errno_text(errno);
        return started;
    }
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        started.error = "cannot start a process: " + errno_text(errno);
        return started;
    }
    if (pid == 0) start_child(plan, argv.data(), failure_write.fd, parent);

    // Also set here, so that a kill of the group cannot miss a child that has
    // not yet run its own setpgid.
    setpgid(pid, pid);
    failure_write.reset();
    started.pid = pid;
    started.failure = read_start_failure(failure_read.fd);
    return started;
}

bool end_spawned(pid_t pid, int& status, struct rusage& usage) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    return wait_for_killed_child(pid, status, usage);
}

spawn_result spawn_and_wait(const spawn_plan& plan) {
    spawn_result result;
    spawn_start started = start_spawn(plan);
    if (started.pid < 0) {
        result.error = started.error;
        return result;
    }
    result.created = true;
    result.failure = started.failure;
    wait_result waited = wait_for_child(started.pid, plan.wall_seconds, false, result.status, result.usage);
    result.finished = waited == wait_result::ended;
    // Whatever the child left running in its group goes with it.
    kill(-started.pid, SIGKILL);
    if (waited != wait_result::ended && !end_spawned(started.pid, result.status, result.usage)) {
        result.created = false;
        result.error = "lost track of a process: " + errno_text(errno);
    }
    return result;
}
