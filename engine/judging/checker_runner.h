#pragma once
// Judging (this folder): running the checker for one submission, and the full
// re-check of every kept solution.
//
// Starting the external checker "check" on one source and reading what its
// exit code means. The checker gets its arguments as a vector and no shell
// ever sees them, so a problem directory or user name holding blanks or
// quotes reaches it as one argument.
#include <cstdint>
#include <string>
#include <vector>

// What a checker's exit code (a signed 32-bit number) tells its caller.
enum class checker_exit {
    invalid_configuration,  // 128 or more: bad arguments or configuration, no report to read
    shown_only,             // exactly 10: a report to show, never to record
    recorded,               // anything else, negative values included: a report to read and record
};

checker_exit classify_checker_exit(int32_t exit_code);

// The profile for a submission: "%team" when personal is off or the group id
// is above 1; otherwise "%preliminary" when defer_verification is on, else
// "%personal".
const char* submission_profile(int32_t group_id);
// Whether the checker compiles sources of this extension (c, cpp, pas, dpr;
// the letter case carries no meaning, as for the checker).
bool checker_compiles(const std::string& extension);

// The profile for the full re-check: "%alltests" when personal is on, else
// "%team".
const char* recheck_profile();

// The seconds a checker run on the problem may take before it is killed:
// the most the checker allows itself for the compilation and every test of
// the problem's configuration (its "ntests" and "time_limit"), with a margin.
double checker_time_bound(const char* problem_directory);

// Runs "check --problem DIR --configuration PROFILE --source FILE --user NAME
// --report FILE" and waits for it, at most checker_time_bound seconds; then
// the checker is killed with all it started. Its scratch folders are made in
// a folder of this run in the judging folder (judging_folder.h), removed
// afterwards. False when the checker cannot be started or was killed
// (logged); exit_code is valid only when the result is true.
bool run_checker(const char* problem_directory, const char* source_path, const char* user_name, const char* profile,
                 const char* report_path, int32_t& exit_code);

// Starts arguments[0] with the argument vector and waits for it without a
// time limit. False only when the process cannot be created, after the line
// "\tFailed to spawn the process.\n" in ".messages". A death by signal gives
// minus the signal number.
bool run_process(const std::vector<std::string>& arguments, int32_t& exit_code);
