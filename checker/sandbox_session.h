#pragma once
// One sandbox for all the runs of one judgement, its compilation and its
// tests: bwrap starts once, with check_launcher serving the runs
// (launch_protocol.h), each as the init of namespaces of its own, with a
// fresh /tmp and /sandbox in memory, so that nothing one run leaves (a
// process, a file, shared memory) is seen by the next, while bwrap's start
// is paid once instead of once per run.
#include "checker/child_spawn.h"
#include "checker/launch_protocol.h"
#include "checker/sandbox.h"
#include "platform/core/descriptor_guard.h"

#include <sys/types.h>

#include <string>
#include <vector>

struct sandbox_session {
    pid_t bwrap = -1;                     // -1: not running
    platform::descriptor_guard orders;    // our end of the orders socket
    platform::descriptor_guard messages;  // what bwrap and the launcher said, from the start
    // Set before the sandbox starts: the host file shown read-only as
    // /solution to every run (the program the judgement compiles; it must
    // exist then); and a precompiled header shown read-only at header_path,
    // under run_header_folder, to the runs that ask for it: the file at
    // header_file, when it is still that of header_fd (-1: none), which must
    // stay open until then, bound onto header_stand_in, an empty file of
    // ours that the sandbox's user can reach (child_spawn.h), which is what
    // is shown should the bind fail.
    std::string program;
    int header_fd = -1;
    std::string header_file;
    std::string header_path;
    std::string header_stand_in;

    sandbox_session() = default;
    sandbox_session(const sandbox_session&) = delete;
    sandbox_session& operator=(const sandbox_session&) = delete;
    ~sandbox_session();
};

// What became of one run order.
struct session_run {
    std::string error;      // not empty: no process could be made for the sandbox
    bool answered = false;  // false: no answer within the bound; the sandbox was killed whole
    run_answer answer = {};
};

// One run order: the limits, the program's path and arguments, the entries
// added to its environment, and its descriptors in the order of
// launch_protocol.h (shown and kept: -1 for none), with the names of the
// shown and kept files.
struct session_order {
    run_order limits = {};
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    int input = -1, output = -1, record = -1, errors = -1;
    int shown = -1, kept = -1;
    std::string shown_name, kept_name;
    bool sees_header = false;  // the run sees the session's precompiled header
};

// Runs the order in the session, starting its sandbox first when it is not
// running; waits for the answer at most bound_seconds. Throws
// sandbox_unavailable when the sandbox cannot be made or ends without an
// answer.
session_run run_in_session(sandbox_session& session, const session_order& order, double bound_seconds);

// Ends the session's sandbox and waits for it.
void end_session(sandbox_session& session);

// Throws sandbox_unavailable for bwrap that could not be started.
[[noreturn]] void bwrap_start_failed(const sandbox_programs& programs, const start_failure& failure);

// What bwrap and the launcher said on their standard error, on one line.
std::string sandbox_messages(int fd);
