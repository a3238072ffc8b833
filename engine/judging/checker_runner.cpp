#include "engine/judging/checker_runner.h"

#include "engine/base/logs.h"
#include "engine/contest/options.h"
#include "platform/core/process.h"

checker_exit classify_checker_exit(int32_t exit_code) {
    if (exit_code >= 128) return checker_exit::invalid_configuration;
    if (exit_code == 10) return checker_exit::shown_only;
    return checker_exit::recorded;
}

const char* submission_profile(int32_t group_id) {
    if (!personal.load() || group_id > 1) return "%team";
    return defer_verification.load() ? "%preliminary" : "%personal";
}

const char* recheck_profile() {
    return personal.load() ? "%alltests" : "%team";
}

bool run_checker(const char* problem_directory, const char* source_path, const char* user_name, const char* profile,
                 const char* report_path, int32_t& exit_code) {
    const std::vector<std::string> arguments{"check",   "--problem", problem_directory, "--configuration",
                                             profile,   "--source",  source_path,       "--user",
                                             user_name, "--report",  report_path};
    return run_process(arguments, exit_code);
}

bool run_process(const std::vector<std::string>& arguments, int32_t& exit_code) {
    if (platform::run_program(arguments, exit_code)) return true;
    log_message("\tFailed to spawn the process.\n");
    return false;
}
