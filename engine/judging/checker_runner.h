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
// The profile for the full re-check: "%alltests" when personal is on, else
// "%team".
const char* recheck_profile();

// Runs "check --problem DIR --configuration PROFILE --source FILE --user NAME
// --report FILE" and waits for it. False when the checker cannot be started
// (logged); exit_code is valid only when the result is true.
bool run_checker(const char* problem_directory, const char* source_path, const char* user_name, const char* profile,
                 const char* report_path, int32_t& exit_code);

// Starts arguments[0] with the argument vector and waits for it without a
// time limit. False only when the process cannot be created, after the line
// "\tFailed to spawn the process.\n" in ".messages". A death by signal gives
// minus the signal number.
bool run_process(const std::vector<std::string>& arguments, int32_t& exit_code);
