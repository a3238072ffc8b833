#include "engine/judging/checker_runner.h"

#include "engine/base/logs.h"
#include "engine/contest/options.h"
#include "engine/judging/judging_folder.h"
#include "platform/core/checker_terms.h"
#include "platform/core/config_lines.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/core/source_extension.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

checker_exit classify_checker_exit(int32_t exit_code) {
    if (exit_code >= exit_first_without_report) return checker_exit::invalid_configuration;
    if (exit_code == exit_report_shown_only) return checker_exit::shown_only;
    return checker_exit::recorded;
}

const char* submission_profile(int32_t group_id) {
    if (!contest_options.personal.load() || group_id > 1) return "%team";
    return contest_options.defer_verification.load() ? "%preliminary" : "%personal";
}

bool checker_compiles(const std::string& extension) {
    const std::string key = platform::extension_key(extension);
    for (const char* compiled : checker_compiled_extensions)
        if (key == compiled) return true;
    return false;
}

const char* recheck_profile() {
    return contest_options.personal.load() ? "%alltests" : "%team";
}

namespace {

// The checker's own work between the runs (copying the tests, comparing
// outputs) on a machine under load.
constexpr double margin_factor = 1.25;
constexpr double margin_seconds = 30;

// A number of the configuration, or the fallback when it holds none in range.
double number_or(std::string_view text, double fallback, double top) {
    const std::string digits(text);
    char* end = nullptr;
    double value = std::strtod(digits.c_str(), &end);
    if (end == digits.c_str() || !std::isfinite(value) || value <= 0) return fallback;
    return std::min(value, top);
}

}  // namespace

double checker_time_bound(const char* problem_directory) {
    std::string directory = problem_directory;
    if (!directory.empty() && directory.back() != '/') directory += '/';
    std::string text;
    if (!platform::read_whole_file(directory + ".config", text, 1 << 20))
        platform::read_whole_file(directory + "config", text, 1 << 20);
    // What the configuration does not give, or gives out of range, counts
    // as the checker would take it.
    double tests = 1, time_limit = checker_default_time_limit_seconds;
    auto take = [&](const std::string& key, std::string_view value) {
        if (key == "ntests") tests = std::floor(number_or(value, 1, checker_max_tests));
        if (key == "time_limit")
            time_limit = number_or(value, checker_default_time_limit_seconds, checker_max_time_limit_seconds);
        return true;
    };
    // A line without '=' is passed over here; check refuses the file.
    std::string_view rest = text, bad_line;
    while (!platform::read_config_lines(rest, take, bad_line))
        rest = rest.substr(static_cast<size_t>(bad_line.data() + bad_line.size() - rest.data()));
    // What the checker allows itself, as it is built (checker_terms.h): a
    // compilation, another before it once per installation (the making of
    // its precompiled header), each with its start, and each test twice its
    // time limit, one second more and its start.
    const double compiling = 2 * (checker_compile_seconds + checker_sandbox_start_seconds);
    double worst = compiling + tests * (2 * time_limit + 1 + checker_sandbox_start_seconds);
    return std::ceil(worst * margin_factor + margin_seconds);
}

bool run_checker(const char* problem_directory, const char* source_path, const char* user_name, const char* profile,
                 const char* report_path, int32_t& exit_code) {
    // The checker would look for the configuration and the tests of a
    // problem without a folder at the root of the file system.
    if (!*problem_directory) {
        log_message("\tThe problem has no folder.\n");
        return false;
    }
    const std::vector<std::string> arguments{"check",   "--problem", problem_directory, "--configuration",
                                             profile,   "--source",  source_path,       "--user",
                                             user_name, "--report",  report_path};
    platform::program_options options;
    options.time_limit_seconds = checker_time_bound(problem_directory);
    // The checker's scratch folders go where the next start finds them,
    // should the server be killed while it judges; and this run's go with it.
    std::string run_folder = make_run_folder();
    if (!run_folder.empty()) options.environment.push_back("TMPDIR=" + run_folder);
    platform::program_outcome outcome = platform::run_bounded_program(arguments, options);
    if (!run_folder.empty()) remove_run_folder(run_folder);
    if (!outcome.started) {
        log_message("\tFailed to spawn the process.\n");
        return false;
    }
    if (outcome.timed_out) {
        log_message("\tThe checker did not end within %.0f seconds and was stopped.\n", options.time_limit_seconds);
        return false;
    }
    exit_code = outcome.exit_code;
    return true;
}

bool run_process(const std::vector<std::string>& arguments, int32_t& exit_code) {
    if (platform::run_program(arguments, exit_code)) return true;
    log_message("\tFailed to spawn the process.\n");
    return false;
}
