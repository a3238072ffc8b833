#pragma once
// What `check` and its sandbox launcher (check_launcher, launcher/) agree on.
//
// bwrap starts the launcher as the init of the sandbox's PID namespace:
//
//   /launcher CPU_SECONDS ADDRESS_SPACE_BYTES FILE_SIZE_BYTES PROCESSES DESCRIPTORS WALL_MS KEPT PROGRAM [ARGUMENT...]
//
// (the numbers whole and decimal, 0 for "no limit", or for DESCRIPTORS "as
// inherited"). The launcher starts PROGRAM under those limits, kills
// everything in the sandbox once WALL_MS have passed, and writes one
// launch_record, once the program has ended or could not be started, to the
// descriptor launch_record_fd. The program's own resource usage is measured
// there, inside, so that the time bwrap takes to build the sandbox is never
// counted as the program's. KEPT is the name of a file in the working
// folder that the launcher then copies to launch_kept_fd, when the program
// ended with exit code 0 and every process of it is gone (a compiled program
// out of a folder in memory), or launch_nothing_kept.
//
// One sandbox may also serve all the runs of one judgement, its compilation
// and its tests:
//
//   /launcher --runs
//
// The launcher then stays as the sandbox's init and takes run orders on
// launch_orders_fd, a SOCK_SEQPACKET socket. Each message is one run_order,
// then the texts it counts, each ending in a zero byte: the program's path
// and arguments, "NAME=value" entries set for this run alone, and the names
// of the shown and the kept file when the order has them; with it come the
// descriptors: four placed for the run at 0, 1, launch_record_fd and
// launch_program_errors_fd (the program's standard input and output, the
// record's, the program's standard error), then the shown file's, whose
// bytes are copied into the run's /sandbox under its name before the
// program starts (a source to compile), then the kept file's, placed at
// launch_kept_fd (a compiled program, as above).
// It runs each order as the init of new PID, mount, IPC, UTS and network
// namespaces, with a private /tmp and /sandbox in memory, without any
// capability; that init writes the launch_record as above, and the launcher
// answers with one run_answer once it has ended, with every process of the
// run. It ends when the socket is closed.
//
// Such a sandbox may show a precompiled header read-only under
// run_header_folder, for its compilation; a run whose order has
// run_hides_header sees that folder empty.
#include <cstddef>
#include <cstdint>

// Descriptors the launcher is started with, besides standard input and
// output (the program's own): standard error receives the messages of bwrap
// and of the launcher itself.
constexpr int launch_record_fd = 3;
constexpr int launch_program_errors_fd = 4;  // becomes the program's standard error
constexpr int launch_kept_fd = 7;
constexpr char launch_nothing_kept[] = "-";

constexpr char launch_runs_option[] = "--runs";
constexpr int launch_orders_fd = 3;
constexpr int run_order_descriptors = 4;  // those of every run
constexpr int run_order_most_descriptors = 6;
constexpr size_t run_order_most_bytes = 65536;
constexpr char run_header_folder[] = "/precompiled";

// What a run order brings besides the four descriptors (run_order.parts).
constexpr uint32_t run_shows_file = 1;
constexpr uint32_t run_keeps_file = 2;
constexpr uint32_t run_hides_header = 4;

struct run_order {
    uint64_t cpu_seconds;  // the limits, as on the command line above
    uint64_t address_space_bytes;
    uint64_t file_size_bytes;
    uint64_t processes;
    uint64_t wall_ms;
    uint64_t tmp_bytes;  // sizes of the run's private /tmp and /sandbox
    uint64_t box_bytes;
    uint64_t descriptors;  // RLIMIT_NOFILE; 0: as inherited
    uint32_t argument_count;
    uint32_t environment_count;
    uint32_t parts;
    uint32_t reserved;  // 0
};

struct run_answer {
    int32_t start_error;  // errno of a failed start of the run's init; 0 when it ran
    int32_t wait_status;  // the init's, as waitpid gives it
};

struct launch_record {
    int32_t exec_error;        // errno of a failed exec of PROGRAM; 0 when it ran
    int32_t wait_status;       // as wait4 gives it
    int32_t wall_exceeded;     // 1: killed when WALL_MS had passed
    int32_t kept;              // 1: the file KEPT was copied whole
    int64_t cpu_microseconds;  // user + system time of the program and its waited-for children
    int64_t max_rss_kib;
};
