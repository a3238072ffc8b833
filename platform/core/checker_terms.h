#pragma once
// What `check` and the server that runs it agree on: the checker's exit
// codes, the bounds the checker allows itself, from which the server makes
// its own bound on a checker run, and the ranges of a problem's tests and
// time limit.

// Exit codes as the server reads them: 128 and above means that the command
// line or the problem's configuration is unusable and no report is read;
// exactly 10, a report that is shown and never recorded (check itself never
// ends so); every other code means that a report was written and is to be
// recorded.
constexpr int exit_report_written = 0;
constexpr int exit_report_shown_only = 10;
constexpr int exit_first_without_report = 128;
constexpr int exit_invalid_arguments = 128;
constexpr int exit_invalid_configuration = 129;
// The report could not be written: the server must not read a stale or
// missing file, so this too lies in the "no report" range.
constexpr int exit_report_not_written = 130;
// No sandbox can be made for the submitted programs, and the environment
// does not allow running them without one: nothing is judged.
constexpr int exit_sandbox_unavailable = 131;

// Seconds a compiler may run before it is stopped and the source counts as
// not compiled.
constexpr double checker_compile_seconds = 30;
// Seconds a sandbox, or a run in a judgement's sandbox, may take to start
// beyond the run's own time.
constexpr double checker_sandbox_start_seconds = 10;

// A problem's tests ("ntests") and time limit ("time_limit", seconds) range
// up to these; the time limit is 1 s when not given.
constexpr long checker_max_tests = 100000;
constexpr double checker_max_time_limit_seconds = 3600;
constexpr double checker_default_time_limit_seconds = 1;

// The extensions of the sources check compiles (its compilers' table), in
// lower case.
constexpr const char* checker_compiled_extensions[] = {"c", "cpp", "pas", "dpr"};
