#include "checker/child_spawn.h"

#include "checker/sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

struct parent_view {
    pid_t pid;
    bool new_user_namespace;  // the child is in one: these map check's own user and group to themselves
    std::string user_map, group_map;
    bool in_namespace;  // the child is in a PID namespace of its own
};

bool write_text(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) close(fd);
    return written;
}

// Child: its new user namespace maps only check's own user and group.
bool map_own_user(const parent_view& parent) {
    return write_text("/proc/self/uid_map", parent.user_map) && write_text("/proc/self/setgroups", "deny") &&
           write_text("/proc/self/gid_map", parent.group_map);
}

// Child, after its parent-death signal is set: check still runs. The life
// line is not passed on.
bool parent_still_runs(const spawn_plan& plan, bool in_namespace, pid_t parent) {
    bool runs = getppid() == parent;
    if (in_namespace) {
        pollfd line = {plan.life_line_at, POLLIN, 0};
        runs = poll(&line, 1, 0) == 0;
    }
    if (plan.life_line_at >= 0) close(plan.life_line_at);
    return runs;
}

// Child: binds plan.bind_source onto plan.bind_target when it is the file of
// plan.bind_fd; otherwise, or should the bind fail, the target stays as it
// was.
void bind_shown_file(const spawn_plan& plan) {
    if (mount(plan.bind_source.c_str(), plan.bind_target.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
    struct stat shown, meant;
    if (stat(plan.bind_target.c_str(), &shown) != 0 || fstat(plan.bind_fd, &meant) != 0 ||
        shown.st_dev != meant.st_dev || shown.st_ino != meant.st_ino)
        umount2(plan.bind_target.c_str(), MNT_DETACH);
}

// In the child between fork and exec: system calls only. A failure is sent
// back through the close-on-exec pipe.
[[noreturn]] void start_child(const spawn_plan& plan, char* const* argv, int failure_fd, const parent_view& parent) {
    if (parent.new_user_namespace && !map_own_user(parent)) fail_start(failure_fd, stage_namespace);
    // bwrap reads its own processes in /proc: the namespace's own.
    if (parent.in_namespace && (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                                mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0))
        fail_start(failure_fd, stage_namespace);
    if (parent.in_namespace && plan.bind_fd >= 0) bind_shown_file(plan);
    setpgid(0, 0);
    reset_child_signals();
    for (size_t i = 0; i < plan.descriptors.size(); ++i)
        if (dup2(plan.descriptors[i], static_cast<int>(i)) < 0) fail_start(failure_fd, stage_descriptors);
    close_descriptors_from(static_cast<int>(plan.descriptors.size()), failure_fd);
    if (chdir(plan.directory.c_str()) != 0) fail_start(failure_fd, stage_directory);
    if (plan.drop_root && (setgroups(0, nullptr) != 0 || setgid(sandbox_group) != 0 || setuid(sandbox_user) != 0))
        fail_start(failure_fd, stage_user);
    // After the user switch, which clears it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || !parent_still_runs(plan, parent.in_namespace, parent.pid))
        fail_start(failure_fd, stage_parent);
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

// Starts the plan's child, in namespaces of its own when asked; a child
// that could not make them ends with stage_namespace.
spawn_start start_once(const spawn_plan& plan, bool in_namespaces) {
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
    const std::string user = std::to_string(geteuid()), group = std::to_string(getegid());
    parent_view parent = {getpid(), in_namespaces && geteuid() != 0, user + " " + user + " 1",
                          group + " " + group + " 1", in_namespaces};
    pid_t pid;
    if (in_namespaces) {
        unsigned long flags = CLONE_NEWPID | CLONE_NEWNS | (parent.new_user_namespace ? CLONE_NEWUSER : 0);
        // Like fork, but the child starts in the new namespaces.
        pid = static_cast<pid_t>(syscall(SYS_clone, flags | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
        if (pid < 0 && errno != ENOMEM && errno != EAGAIN) {
            started.failure = {stage_namespace, errno};
            return started;
        }
    } else {
        pid = fork();
    }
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
    if (plan.own_pid_namespace && plan.life_line_at >= 0) {
        spawn_start started = start_once(plan, true);
        if (started.failure.stage != stage_namespace || started.failure.error == 0) return started;
        // Namespaces are not allowed here: the child starts as before.
        int status = 0;
        struct rusage usage;
        if (started.pid >= 0) end_spawned(started.pid, status, usage);
    }
    return start_once(plan, false);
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
