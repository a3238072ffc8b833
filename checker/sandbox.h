#pragma once
// Theory of operation
//
// The processes of one judgement, each started by the one above it:
//
//   check           the judgement: compiles, runs the tests, writes the report.
//    bwrap          started by child_spawn as the init of a PID and mount
//                   namespace of check's own, with SIGKILL as its parent-death
//                   signal: it and all it started die with check. It makes
//                   the sandbox (namespaces, the read-only view below) and
//                   execs, as the sandbox's PID 1 (--as-pid-1):
//     launcher      check_launcher (launcher/), copied in from a descriptor.
//                   Alone, for one run: applies the limits, starts the
//                   program, writes its record. Serving a judgement
//                   (sandbox_session.h, the compilation and every test): for
//                   each run order it clones
//      run's init   the init of fresh PID, mount, IPC, UTS and network
//                   namespaces, with its own /tmp, /sandbox and /proc, every
//                   capability dropped and the call filter installed, which
//                   starts
//       program     the compiler or the judged program, under the limits;
//                   when it ends, or at its wall time, the init kills all it
//                   left and writes the record.
//
// The channels between them:
//   - errno pipes: close-on-exec pipes through which a child that failed
//     between fork and exec says why: the stage and errno of bwrap's start
//     (child_spawn.h), exec's errno for the program (launcher/program_launch).
//   - the life line (life_line(), sandbox_life_line_fd): a pipe whose write
//     end only check holds; bwrap's process reads it once before its exec,
//     since as a namespace's init it cannot see check's end in its parent.
//   - the messages memfd: bwrap's and the launcher's standard error, read
//     by check when a run went wrong.
//   - the orders socket (launch_orders_fd, launch_protocol.h): a
//     SOCK_SEQPACKET pair; check sends one run_order with the run's
//     descriptors per run, the launcher answers with one run_answer.
//   - the record fd (launch_record_fd): a memfd of check's into which the
//     init of a run writes the launch_record (how the program ended, its CPU
//     time and memory), measured inside so that no start-up is counted.
//   - the kept fd (launch_kept_fd): where the compiled program is copied out
//     of the compiler's folder in memory.
//
// The sandbox in which `check` runs every compiler and every submitted
// program: bubblewrap ("bwrap", Debian package bubblewrap) with new user,
// PID, network, IPC and UTS namespaces; the system's folders (/usr, /lib*,
// the loader's and compilers' files of /etc) read-only, a private empty /tmp,
// an empty /dev of the harmless devices and the run's scratch folder as the
// working directory /sandbox, and nothing else: not the contest's folder,
// not "files/", not ".users", not the server's home. Only loopback, in a
// network of its own. The program runs as user 65534 without capabilities,
// in a session of its own, under the launcher (launch_protocol.h), which
// measures its resource usage and kills the whole sandbox at the end.
//
// When check runs as root, bwrap itself is started as user 65534, so that
// the process count limit holds (the kernel never applies it to root).
#include "checker/process_control.h"

#include <sys/types.h>
#include <stdexcept>
#include <string>
#include <vector>

// Set to "1" in check's environment (the server's), submitted programs run
// without the sandbox, as the server's own user: unsafe.
constexpr char unsandboxed_variable[] = "CONTEST_UNSAFE_NO_SANDBOX";
bool sandbox_disabled_by_environment();

// The sandbox cannot be made here (bwrap is missing, or the kernel or a
// container forbids its namespaces): check must refuse to judge.
struct sandbox_unavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr uid_t sandbox_user = 65534;
constexpr gid_t sandbox_group = 65534;

// True when bwrap is to be started as sandbox_user (check runs as root).
bool sandbox_drops_root();

// Gives a folder or file of the scratch area to sandbox_user when bwrap is
// started as that user; false when that fails.
bool hand_over_to_sandbox(const std::string& path);

// Lets sandbox_user pass through a folder of ours on the way to the folders
// handed over to it (mode 0711: nobody else may list it), when bwrap is
// started as that user; false when that fails.
bool let_sandbox_pass(const std::string& folder);

// bwrap, found on PATH, and check_launcher, found beside the running check;
// throws sandbox_unavailable when either is missing.
struct sandbox_programs {
    std::string bwrap;
    std::string launcher;
};
const sandbox_programs& find_sandbox_programs();

// The descriptor from which bwrap copies the launcher into the sandbox.
constexpr int sandbox_launcher_fd = 5;

// The read end of check's life line, made at the first call; -1 when no
// pipe can be made. Its write end stays in this process alone, closed on
// exec, so that it closes when check ends: bwrap is started in a PID
// namespace of its own, as its init (child_spawn.h), where it cannot tell
// check's end by its parent; it is given the life line at this descriptor
// until its exec.
int life_line();
constexpr int sandbox_life_line_fd = 6;

// What one run shows inside the sandbox.
struct sandbox_view {
    std::string box;         // host folder shown read-write as /sandbox
    std::string program;     // host file shown read-only as /solution; empty: none
    uint64_t tmp_bytes = 0;  // size of the private /tmp
    // Above 0: /sandbox is a private folder of this size in memory instead of
    // box, and nothing written there comes back.
    uint64_t box_bytes = 0;
    std::vector<std::string> environment;  // "NAME=value" set inside besides PATH and the locale
    // With box_bytes: a host file shown read-only in that folder under its
    // own name, and the name of the file there that the launcher copies out
    // (launch_kept_fd) when the program succeeds; empty: none.
    std::string shown_file;
    std::string kept;
};

constexpr char sandbox_program_path[] = "/solution";

// The whole command line: bwrap with its options, then the launcher with
// the limits, then argv, the program's arguments as seen inside.
std::vector<std::string> sandbox_command(const sandbox_programs& programs, const sandbox_view& view,
                                         const child_limits& limits, uint64_t wall_ms,
                                         const std::vector<std::string>& argv);

// The command line of a sandbox that serves many runs, each with its own
// /tmp and /sandbox in memory and its program, arguments and environment
// (launch_protocol.h): program, when not empty, is shown read-only as
// /solution to every run; header, when not empty, read-only at header_path,
// under run_header_folder.
std::vector<std::string> serving_sandbox_command(const sandbox_programs& programs, const std::string& program,
                                                 const std::string& header, const std::string& header_path);
