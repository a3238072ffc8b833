#pragma once
// The problem's configuration file (".config", else "config", in the problem's
// directory): "key=value" lines read as the server reads them (keys trimmed of
// blanks and tabs and compared in lower case, values trimmed). The checker
// needs "ntests" and its own keys "time_limit" (seconds, may be fractional),
// "memory_limit" (MiB) and "preliminary_tests" (how many of the first tests are
// preliminary); other keys are ignored.
#include "platform/core/checker_terms.h"

#include <string>

struct problem_config {
    std::string title;
    int ntests = 0;
    double time_limit_seconds = checker_default_time_limit_seconds;
    int memory_limit_mib = 256;
    int preliminary_tests = 1;
};

// False with a message when no configuration file can be read, a line has no
// '=', "ntests" is missing, or a value is not a number in its range.
bool load_problem_config(const std::string& directory, problem_config& config, std::string& error);

// "tests/N.in" or "tests/N.out" of the problem's directory.
std::string test_file_path(const std::string& directory, int number, const char* extension);

// False with a message naming the first test file, input or expected output,
// that cannot be read.
bool check_test_files(const std::string& directory, int ntests, std::string& error);
