/*
 * Runs the compiled solution on one test and fills its record. judge_test reads the test's input
 * and expected output, makes a scratch directory with an empty box folder as the program's working
 * directory, writes the input to a file there and runs the program through run_program, in the
 * judgement's sandbox session when it has one. verdict_of_run first decides any verdict from
 * limits or from how the run ended, and only when it gives none does token comparison decide OK,
 * WA or PE. The record then holds the verdict, the time and memory used, and shortened copies of
 * the three texts.
 */
#include "checker/test_judging.h"

#include "checker/compare.h"
#include "checker/files.h"
#include "checker/program_image.h"
#include "checker/program_run.h"
#include "checker/run_verdict.h"
#include "checker/sandbox.h"
#include "checker/scratch_dir.h"
#include "platform/core/files.h"

#include <sys/stat.h>

#include <cmath>

namespace {

// Enough of standard error to find an allocation failure's message.
constexpr size_t kept_error_bytes = 65536;

std::string shown_part(const std::string& bytes) {
    // One byte beyond shown_stream_bytes is kept, so the shown text can still tell that the stream
    // was longer than that.
    return bytes.substr(0, std::min(bytes.size(), shown_stream_bytes + 1));
}

const char* comparison_code(comparison_verdict verdict) {
    switch (verdict) {
    case comparison_verdict::accepted: return "OK";
    case comparison_verdict::wrong_answer: return "WA";
    case comparison_verdict::presentation_error: return "PE";
    }
    // Reached only for a value outside the enumerators; it counts as a wrong answer.
    return "WA";
}

}  // namespace

bool judge_test(const judge_setup& setup, int number, test_record& record, std::string& error) {
    const std::string name = std::to_string(number);
    std::string input, expected;
    if (!platform::read_whole_file(test_file_path(setup.problem_directory, number, ".in"), input) ||
        !platform::read_whole_file(test_file_path(setup.problem_directory, number, ".out"), expected)) {
        error = "cannot read the files of test " + name;
        return false;
    }
    scratch_dir scratch(setup.scratch_parent, "test-");
    const std::string box = scratch.path + "/box";
    // The scratch directory and its box must both exist before anything runs; a sandboxed run also
    // needs the directory passable and box handed over to the sandbox's user.
    if (scratch.path.empty() || mkdir(box.c_str(), 0700) != 0 ||
        (setup.sandboxed && (!let_sandbox_pass(scratch.path) || !hand_over_to_sandbox(box)))) {
        error = "cannot make a scratch directory for test " + name;
        return false;
    }
    run_request request;
    request.argv = {setup.executable};
    request.program_is_ours = true;
    request.directory = box;
    request.sandboxed = setup.sandboxed;
    request.stdin_path = scratch.path + "/stdin.txt";
    request.stdout_path = scratch.path + "/stdout.txt";
    request.stderr_path = scratch.path + "/stderr.txt";
    request.kept_output_bytes = output_limit_bytes;
    request.kept_error_bytes = kept_error_bytes;
    if (!write_file_bytes(request.stdin_path, input)) {
        error = "cannot copy the input of test " + name;
        return false;
    }
    const test_limits limits{setup.config.time_limit_seconds,
                             static_cast<uint64_t>(setup.config.memory_limit_mib) << 20, output_limit_bytes};
    request.limits = solution_run_limits(limits);
    // All the program may write, in its folder and in /tmp, beside its
    // output: twice the output limit, in memory and gone with the sandbox.
    request.folder_bytes = output_limit_bytes;
    request.session = setup.session;
    run_outcome outcome = run_program(request);
    if (!outcome.started) {
        error = "test " + name + ": " + outcome.error;
        return false;
    }
    const std::string& output = outcome.output;
    const std::string& error_stream = outcome.errors;

    run_verdict verdict =
        verdict_of_run(outcome, limits, output.size(), error_stream, program_image_bytes(setup.executable));
    // An empty code means no limit was broken and the run ended normally, so only the output
    // decides.
    if (verdict.code.empty()) {
        comparison compared = compare_tokens(output, expected);
        verdict = {comparison_code(compared.verdict), compared.note};
    }
    record.name = name;
    record.result = verdict.code;
    record.note = verdict.note;
    // CPU time is rounded to the nearest millisecond, halves away from zero: 0.0125 s gives 13.
    record.cpu_ms = std::lround(outcome.cpu_seconds * 1000);
    record.max_mem_kib = outcome.max_rss_kib;
    record.input_name = name + ".in";
    record.input = shown_part(input);
    record.output_name = "output";
    record.output = shown_part(output);
    record.expected_name = name + ".out";
    record.expected = shown_part(expected);
    return true;
}
