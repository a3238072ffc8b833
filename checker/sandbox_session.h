#pragma once
// One sandbox for all the test runs of one judgement: bwrap starts once,
// with check_launcher serving the runs (launch_protocol.h), each as the init
// of namespaces of its own, with a fresh /tmp and /sandbox in memory, so
// that nothing one run leaves (a process, a file, shared memory) is seen by
// the next, while bwrap's start is paid once instead of once per run.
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
    std::vector<std::string> command;     // the running sandbox's bwrap command line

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

// The descriptors of one run, in the order of launch_protocol.h.
struct run_descriptors {
    int input, output, record, errors;
};

// Runs argv (argv[0]: sandbox_program_path) with the order in the session,
// starting its sandbox first when it is not running (or shows another
// program or environment); waits for the answer at most bound_seconds. Throws
// sandbox_unavailable when the sandbox cannot be made or ends without an
// answer.
session_run run_in_session(sandbox_session& session, const sandbox_view& view, const std::vector<std::string>& argv,
                           const run_order& order, const run_descriptors& descriptors, double bound_seconds);

// Ends the session's sandbox and waits for it; it may be started again.
void end_session(sandbox_session& session);

// Throws sandbox_unavailable for bwrap that could not be started.
[[noreturn]] void bwrap_start_failed(const sandbox_programs& programs, const start_failure& failure);

// What bwrap and the launcher said on their standard error, on one line.
std::string sandbox_messages(int fd);
