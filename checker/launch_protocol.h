#pragma once
// What `check` and its sandbox launcher (check_launcher, launcher/) agree on.
//
// bwrap starts the launcher as the init of the sandbox's PID namespace:
//
//   /launcher CPU_SECONDS ADDRESS_SPACE_BYTES FILE_SIZE_BYTES PROCESSES WALL_MS PROGRAM [ARGUMENT...]
//
// (whole decimal numbers, 0 for "no limit"). The launcher starts PROGRAM
// under those limits, kills everything in the sandbox once WALL_MS have
// passed, and writes one launch_record, once the program has ended or could
// not be started, to the descriptor launch_record_fd. The program's own
// resource usage is measured there, inside, so that the time bwrap takes to
// build the sandbox is never counted as the program's.
#include <cstdint>

// Descriptors the launcher is started with, besides standard input and
// output (the program's own): standard error receives the messages of bwrap
// and of the launcher itself.
constexpr int launch_record_fd = 3;
constexpr int launch_program_errors_fd = 4;  // becomes the program's standard error

struct launch_record {
    int32_t exec_error;     // errno of a failed exec of PROGRAM; 0 when it ran
    int32_t wait_status;    // as wait4 gives it
    int32_t wall_exceeded;  // 1: killed when WALL_MS had passed
    int32_t reserved;
    int64_t cpu_microseconds;  // user + system time of the program and its waited-for children
    int64_t max_rss_kib;
};
