/*
 * Turns a finished run into a verdict code and a note, before any output is compared. The checks
 * run in a fixed order, and the first that matches wins: image too large, CPU time, wall time,
 * output size, memory, signal, exit code. When none matches, the code is empty.
 * solution_run_limits gives the limits the run was started under, and the wall-time note
 * recomputes them so that it states the bound that was applied.
 */
#include "checker/run_verdict.h"

#include <signal.h>

#include <cstdio>
#include <cstring>

namespace {

std::string seconds_text(double seconds) {
    char text[32];
    // %g drops trailing zeros: 1.5 gives "1.5" and 2 gives "2".
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

std::string mib_text(uint64_t bytes) {
    // Whole MiB, rounded down: 1.5 MiB is shown as "1 MiB".
    return std::to_string(bytes >> 20) + " MiB";
}

// libstdc++ ends a program whose allocation failed with abort() after naming
// the exception; that is the only sign that RLIMIT_AS was hit.
bool failed_allocation(const run_outcome& outcome, const std::string& error_stream) {
    return !outcome.exited && outcome.signal == SIGABRT && error_stream.find("std::bad_alloc") != std::string::npos;
}

}  // namespace

run_limits solution_run_limits(const test_limits& limits) {
    run_limits run;
    run.processes = solution_processes;
    run.descriptors = solution_descriptors;
    // With a 1 s limit this gives 1.5, rounded up to an RLIMIT_CPU of 2 s. A run using 1.2 s
    // therefore ends normally and gets TL from the exact comparison below.
    run.cpu_seconds = limits.time_limit_seconds + 0.5;
    // A 2 s limit gives 5 s of real time.
    run.wall_seconds = 2 * limits.time_limit_seconds + 1;
    run.address_space_bytes = limits.memory_limit_bytes;
    run.file_size_bytes = limits.output_limit_bytes;
    return run;
}

run_verdict verdict_of_run(const run_outcome& outcome, const test_limits& limits, uint64_t output_bytes,
                           const std::string& error_stream, uint64_t image_bytes) {
    // Such a program is killed while it is loaded, whatever it would do.
    if (image_bytes > limits.memory_limit_bytes)
        return {"ML", "The program's image of " + mib_text(image_bytes) + " does not fit the memory limit of " +
                          mib_text(limits.memory_limit_bytes) + "."};
    const double time_limit = limits.time_limit_seconds;
    // This comes before the wall-time check, so a run killed at its wall time that had also used
    // too much CPU time gets TL, not IL.
    if (outcome.cpu_seconds > time_limit || (!outcome.exited && outcome.signal == SIGXCPU))
        return {"TL", "The CPU time limit of " + seconds_text(time_limit) + " s was exceeded."};
    if (outcome.wall_time_exceeded)
        return {"IL", "The program was still running after " + seconds_text(solution_run_limits(limits).wall_seconds) +
                          " s of real time, having used little CPU time."};
    // Reaching the limit exactly counts, since RLIMIT_FSIZE stops writes at that size, so the
    // output may have been cut.
    if ((!outcome.exited && outcome.signal == SIGXFSZ) || output_bytes >= limits.output_limit_bytes)
        return {"OL", "The output size limit of " + mib_text(limits.output_limit_bytes) + " was exceeded."};
    // KiB are converted to bytes: 262145 KiB is 268436480 bytes, which is above a 256 MiB limit of
    // 268435456, so the run gets ML.
    if (static_cast<uint64_t>(outcome.max_rss_kib) * 1024 > limits.memory_limit_bytes ||
        failed_allocation(outcome, error_stream))
        return {"ML", "The memory limit of " + mib_text(limits.memory_limit_bytes) + " was exceeded."};
    if (!outcome.exited) {
        // strsignal may return null; the note then says "unknown".
        const char* name = strsignal(outcome.signal);
        return {"CR", "The program was ended by signal " + std::to_string(outcome.signal) + " (" +
                          (name ? name : "unknown") + ")."};
    }
    if (outcome.exit_code != 0)
        return {"RE", "The program ended with exit code " + std::to_string(outcome.exit_code) + "."};
    return {};
}
