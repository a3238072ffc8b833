#pragma once
// Running a compiled solution on one test of the problem and judging it.
#include "checker/problem_config.h"
#include "checker/report.h"

#include <string>

struct sandbox_session;

struct judge_setup {
    std::string problem_directory;
    std::string executable;      // absolute path
    std::string scratch_parent;  // where each test's scratch directory is made
    problem_config config;
    bool sandboxed = true;
    // The judgement's one sandbox for all its tests; none: one for each.
    sandbox_session* session = nullptr;
};

// A solution's output beyond this size is a verdict of its own.
constexpr uint64_t output_limit_bytes = 64ULL << 20;

// Runs test number (tests/N.in, expected tests/N.out) in a scratch directory
// of its own, removed afterwards, and fills the record. The program's
// standard streams are files of that directory, and its working directory
// (the sandbox's only writable folder) an empty folder inside it. False when the checker
// itself failed (error says why); the record is then incomplete.
bool judge_test(const judge_setup& setup, int number, test_record& record, std::string& error);
