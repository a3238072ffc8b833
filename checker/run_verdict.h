#pragma once
// The verdict of a solution's run on one test, before its output is compared.
#include "checker/program_run.h"

#include <cstdint>
#include <string>

struct test_limits {
    double time_limit_seconds;
    uint64_t memory_limit_bytes;
    uint64_t output_limit_bytes;
};

struct run_verdict {
    std::string code;  // "TL", "IL", "OL", "ML", "CR" or "RE"; empty: compare the output
    std::string note;
};

// output_bytes: the size of what the program wrote to standard output;
// error_stream: the start of what it wrote to standard error; image_bytes:
// the memory its loaded image takes (program_image.h), 0 when unknown.
run_verdict verdict_of_run(const run_outcome& outcome, const test_limits& limits, uint64_t output_bytes,
                           const std::string& error_stream, uint64_t image_bytes);

// Processes and threads a solution may have at once (in the sandbox): room
// for a few helpers, none for a fork bomb.
constexpr uint64_t solution_processes = 16;

// Descriptors each of a solution's processes may have open at once: its
// standard streams and a few files, while every pipe and socket, and every
// descriptor in flight between processes, stays within a small bound of
// kernel memory.
constexpr uint64_t solution_descriptors = 32;

// The limits under which a solution runs for those test limits: CPU time a
// little above the time limit (the verdict compares the exact time), real
// time twice the limit plus a second, address space the memory limit, file
// size the output limit, solution_processes, solution_descriptors.
run_limits solution_run_limits(const test_limits& limits);
