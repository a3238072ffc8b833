// check: judges one source against one problem and writes the XML report
// that the server reads.
//
//   check --problem DIR --configuration PROFILE --source FILE --user NAME --report FILE
//
// Exit code 0 with a report written; 128 and above, with no report, when the
// command line or the problem's configuration is unusable, or when the
// submitted program cannot be run in a sandbox (and CONTEST_UNSAFE_NO_SANDBOX=1
// does not allow running it without one).
#include "checker/command_line.h"
#include "checker/files.h"
#include "checker/problem_config.h"
#include "checker/report.h"
#include "checker/sandbox.h"
#include "checker/solution_check.h"
#include "platform/core/checker_terms.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// With one of the standard descriptors closed, a file opened later would
// take its number and end up as a solution's standard stream.
void keep_standard_descriptors_open() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            int opened = open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) close(opened);
        }
    }
}

// A SIGCHLD ignored by whoever started us would be inherited, and the
// kernel would then reap our children before we could read how they ended.
void restore_child_signal() {
    signal(SIGCHLD, SIG_DFL);
}

int refuse(int code, const std::string& reason) {
    std::fprintf(stderr, "check: %s\n", reason.c_str());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    keep_standard_descriptors_open();
    restore_child_signal();
    check_arguments arguments;
    std::string error;
    if (!parse_command_line(argc, argv, arguments, error)) return refuse(exit_invalid_arguments, error);
    if (!is_readable_file(arguments.source))
        return refuse(exit_invalid_arguments, "cannot read the source file '" + arguments.source + "'");

    problem_config config;
    if (!load_problem_config(arguments.problem, config, error) ||
        !check_test_files(arguments.problem, config.ntests, error))
        return refuse(exit_invalid_configuration, error);

    const bool sandboxed = !sandbox_disabled_by_environment();
    if (!sandboxed)
        std::fprintf(stderr, "check: %s=1: the submitted program runs without a sandbox, as this user (unsafe)\n",
                     unsandboxed_variable);
    check_report report;
    try {
        report = check_solution(arguments, config, sandboxed);
    } catch (const sandbox_unavailable& failure) {
        return refuse(exit_sandbox_unavailable, std::string("refusing to judge: no sandbox for the program: ") +
                                                    failure.what() + "; only " + unsandboxed_variable +
                                                    "=1 in the environment would run it without one, unsafely");
    }
    if (!write_file_bytes(arguments.report, report_xml(report)))
        return refuse(exit_report_not_written, "cannot write the report '" + arguments.report + "'");
    return exit_report_written;
}
