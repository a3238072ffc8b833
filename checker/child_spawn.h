#pragma once
// Starting a program of check's own (bwrap, or the program itself when the
// sandbox is turned off) as a child in a process group of its own, with the
// descriptors it is given and no other, and waiting for it.
#include "checker/process_control.h"
#include "platform/core/descriptor_guard.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

std::string errno_text(int number);

// Descriptors handed to a child are kept at this number or above, so that
// placing them at 0, 1, 2, ... never overwrites one still to be placed.
constexpr int first_high_descriptor = 10;

// Moves the guarded descriptor to first_high_descriptor or above, still
// close-on-exec; false when it is not valid.
bool lift(platform::descriptor_guard& guard);

// How the child is set up before it executes argv[0].
struct spawn_plan {
    std::vector<std::string> argv;
    std::vector<int> descriptors;  // placed at 0, 1, 2, ... in that order
    std::string directory;
    bool drop_root = false;  // become sandbox_user before the exec
    child_limits limits;
    double wall_seconds = 0;
    // The child is the init of a PID namespace of its own, with a mount
    // namespace for its /proc (and, when check is not root, a user namespace
    // that maps only check's own user), where that is allowed: whatever it starts, its own children that have
    // not yet set a parent-death signal included, dies with it. The child's
    // parent is then outside its namespace, so it tells that check still
    // runs by check's life line (sandbox.h), placed at this descriptor.
    bool own_pid_namespace = false;
    int life_line_at = -1;
    // In that namespace, before the exec: the file at bind_source, when it
    // is still the file of bind_fd, is bound onto bind_target, a file of ours
    // the child's user can reach, so that bwrap, which finds a file to show
    // by its path, reaches it there, wherever it lies. (The descriptor alone
    // cannot be bound: it belongs to check's mounts, not the namespace's.)
    // Without the namespace, or should the bind fail, bind_target stays as
    // it is.
    int bind_fd = -1;
    std::string bind_source;
    std::string bind_target;
};

enum start_stage : int { stage_namespace, stage_descriptors, stage_directory, stage_user, stage_parent, stage_exec };

struct start_failure {
    int stage = stage_exec;
    int error = 0;  // 0: the exec succeeded
};

struct spawn_start {
    pid_t pid = -1;  // -1: no process; error says why
    std::string error;
    start_failure failure;  // when the child could not execute argv[0]
};

// Starts the plan's child and waits until it has executed argv[0] or failed
// to; its pid is then the id of its process group.
spawn_start start_spawn(const spawn_plan& plan);

// Kills the started child's whole process group and waits for the child;
// false when it cannot be waited for.
bool end_spawned(pid_t pid, int& status, struct rusage& usage);

struct spawn_result {
    bool created = false;  // false: no process; error says why
    std::string error;
    start_failure failure;
    bool finished = false;  // it ended before the wall-clock limit
    int status = 0;
    struct rusage usage = {};
};

// Starts the plan's child and waits for it until its wall-clock limit, then
// kills the whole group.
spawn_result spawn_and_wait(const spawn_plan& plan);
