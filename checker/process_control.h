#pragma once
// Pieces of starting and waiting for a child process that both `check` and
// its sandbox launcher use. The functions marked "child" run between fork and
// exec and make system calls only.
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>

struct child_limits {
    uint64_t cpu_seconds = 0;          // RLIMIT_CPU soft limit; the hard one is a second more. 0: none
    uint64_t address_space_bytes = 0;  // RLIMIT_AS; 0: none
    uint64_t file_size_bytes = 0;      // RLIMIT_FSIZE; 0: none
    uint64_t processes = 0;            // RLIMIT_NPROC; 0: none
    uint64_t descriptors = 0;          // RLIMIT_NOFILE; 0: as inherited
};

// Child: no core files, then the given limits.
void apply_child_limits(const child_limits& limits);

// Child: default handling for every signal and nothing blocked, whatever the
// parent ignores or blocks (SIGPIPE, say).
void reset_child_signals();

// Child: closes every descriptor from first up except keep (-1: none).
void close_descriptors_from(int first, int keep);

enum class wait_result { ended, timed_out, lost };

// Waits for the child pid until seconds have passed. With reap_others, other
// children that end meanwhile are reaped and forgotten (a process that is
// the init of a PID namespace inherits orphans). ended: pid's status and
// rusage are filled in; lost: pid cannot be waited for.
wait_result wait_for_child(pid_t pid, double seconds, bool reap_others, int& status, struct rusage& usage);

// Waits for pid without a time limit (after it was killed); false when it
// cannot be waited for.
bool wait_for_killed_child(pid_t pid, int& status, struct rusage& usage);

// Microseconds of user plus system time in a rusage.
int64_t cpu_microseconds(const struct rusage& usage);
