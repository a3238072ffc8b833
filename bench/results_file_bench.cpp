// Reading and writing the results file of 50,000 attempts: start-up reads it
// once, and every judged submission rewrites it under data_lock.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "engine/base/memory.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/contest/results_file.h"

namespace {

// Number of records write_results_file puts in the file, and the base for the 40-bytes-a-line
// reserve in bench_format.
constexpr int32_t attempt_count = 50000;

// The fixed seed 103 gives the same file on every run. Each line holds seven numbers: a user from
// 0 to 999, a problem from 0 to 25, a value from 0.4 up to 0.599998 (0.4 + 99999 / 500000), two
// equal flags that are 1 for about one line in three, and values from 0 to 10 and from 0 to 100.
void write_results_file() {
    std::mt19937 random(103);
    // The path is relative, so the file lands in the temporary folder main has made current.
    std::FILE* file = std::fopen(".results", "w");
    for (int32_t i = 0; i < attempt_count; ++i) {
        bool normal = random() % 3 == 0;
        std::fprintf(file, "%d %d %f %d %d %d %d\n", static_cast<int>(random() % 1000), static_cast<int>(random() % 26),
                     0.4 + (random() % 100000) / 500000.0, normal ? 1 : 0, normal ? 1 : 0,
                     static_cast<int>(random() % 11), static_cast<int>(random() % 101));
    }
    std::fclose(file);
}

// Freeing the attempts happens with the clock paused, so each timed load starts from an empty list
// and only the load is measured.
void bench_load(benchmark::State& state) {
    for (auto _ : state) {
        load_results();
        state.PauseTiming();
        free_attempts();
        state.ResumeTiming();
    }
}

// The lines alone, then the whole rewrite with its two file syncs.
void bench_format(benchmark::State& state) {
    // Loaded once, outside the loop, so that only the formatting is timed.
    load_results();
    for (auto _ : state) {
        std::string content;
        // 50,000 lines at 40 bytes come to 2,000,000 bytes, so appends should rarely need to grow
        // the string.
        content.reserve(attempt_count * 40);
        for (const attempt* a = attempts; a; a = a->next) append_results_line(content, *a);
        // Without this use of the result, the compiler could drop the whole build of the string.
        benchmark::DoNotOptimize(content.data());
    }
    free_attempts();
}

void bench_save(benchmark::State& state) {
    load_results();
    // Every iteration rewrites the whole file from the same loaded list.
    for (auto _ : state) save_results();
    free_attempts();
}

}  // namespace

BENCHMARK(bench_load)->Unit(benchmark::kMillisecond);
BENCHMARK(bench_format)->Unit(benchmark::kMillisecond);
BENCHMARK(bench_save)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Kept so that the old directory can be made current again before the temporary folder is
    // removed.
    std::filesystem::path previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "results_file_bench.XXXXXX").string();
    // mkdtemp fills in the XXXXXX of pattern in place, so pattern then names the folder it made.
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    std::filesystem::current_path(pattern);
    // Points the results file at ".results", the same relative name write_results_file writes.
    contest_options.results_file = copy_text(".results", "results_file_bench");
    // The records name users 0 to 999 and problems 0 to 25.
    add_group("Pupils", true);
    for (int32_t i = 0; i < 1000; ++i) add_user(0, ("u" + std::to_string(i)).c_str(), "", true);
    for (int32_t i = 0; i < 26; ++i) add_problem(0, ("p" + std::to_string(i)).c_str(), true);
    // Written only after every user and problem the records name exists.
    write_results_file();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::current_path(previous);
    std::error_code ignored;
    // The error_code overload reports a failure there instead of throwing, so a leftover folder
    // does not change the exit code.
    std::filesystem::remove_all(pattern, ignored);
    return 0;
}
