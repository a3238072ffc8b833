/*
 * Judges one source against one problem, from a scratch directory to the finished report. It makes
 * the scratch directory, compiles into it, and on success hands the executable to judge_groups; a
 * failure of the checker itself at any step becomes a report through checker_failed. One
 * sandbox_session serves the compilation and every test, and because it is declared after work it
 * is destroyed first, so the sandbox ends before the scratch directory is removed.
 */
#include "checker/solution_check.h"

#include "checker/compile.h"
#include "checker/group_judging.h"
#include "checker/profiles.h"
#include "checker/sandbox.h"
#include "checker/sandbox_session.h"
#include "checker/scratch_dir.h"

namespace {

// The report keeps what was already filled in, but its profile, result and points say that the
// checker failed.
check_report checker_failed(check_report report, const std::string& error) {
    report.profile = "error";
    report.result = "FL";
    report.points = 0;
    report.errors.push_back("The checker failed: " + error + ".");
    return report;
}

}  // namespace

check_report check_solution(const check_arguments& arguments, const problem_config& config, bool sandboxed) {
    // arguments.profile must name a known profile, since the lookup is dereferenced unchecked.
    const profile_kind profile = *profile_from_name(arguments.profile);
    check_report report;
    report.profile = arguments.profile;

    // Removed, with every test's scratch directory inside it, on return.
    scratch_dir work(scratch_parent(), "check-");
    // In a sandboxed check the directory must also be made reachable to the sandbox's user.
    if (work.path.empty() || (sandboxed && !let_sandbox_pass(work.path)))
        return checker_failed(report, "cannot make a scratch directory");

    // One sandbox for the compilation and the tests, which ends before the
    // scratch directory goes.
    sandbox_session session;
    compile_result compiled = compile_source(arguments.source, work.path, sandboxed, session);
    if (compiled.checker_failure) return checker_failed(report, compiled.error);
    report.has_compilation = true;
    report.compiled = compiled.compiled;
    report.compiler_messages = compiled.messages;
    // A source that did not compile still gets every group of the profile, marked not run.
    if (!compiled.compiled) {
        report.result = "CE";
        report.groups = groups_not_run(profile);
        return report;
    }

    judge_setup setup{arguments.problem, compiled.executable, work.path, config, sandboxed, &session};
    std::string error;
    if (!judge_groups(setup, profile, report, error)) return checker_failed(report, error);
    return report;
}
