// Time to build one ranking table of a large group, in every format: 1000
// participants, 26 problems, 50000 attempts. The ranking update thread
// builds one such table per group each time it wakes, holding data_lock.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "engine/base/memory.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/ranking/ranking_tables.h"

namespace {

constexpr int32_t participant_count = 1000;
constexpr int32_t problem_count = 26;
constexpr int32_t attempt_count = 50000;

// The contest is built once, in a temporary working directory, since
// problems read their configuration files and make_rankings writes to
// ".messages".
void build_contest() {
    std::mt19937 random(20240601);
    for (int32_t i = 0; i < participant_count; ++i) add_user(0, ("user" + std::to_string(i)).c_str(), "password", true);
    for (int32_t k = 0; k < problem_count; ++k) {
        std::string directory = "problem" + std::to_string(k);
        std::filesystem::create_directory(directory);
        std::FILE* config = std::fopen((directory + "/.config").c_str(), "w");
        std::fprintf(config, "title=Problem %d\nntests=%d\n", k, 10 + k % 7);
        std::fclose(config);
        add_problem(0, directory.c_str(), true);
    }
    std::uniform_int_distribution<int32_t> any_user(0, participant_count - 1);
    std::uniform_int_distribution<int32_t> any_problem(0, problem_count - 1);
    std::uniform_real_distribution<double> any_minute(0, 300);
    std::uniform_int_distribution<int32_t> percent(0, 99);
    start_time = 10.0 / 24;
    for (int32_t i = 0; i < attempt_count; ++i) {
        int32_t problem = any_problem(random);
        bool preliminary = percent(random) < 60;
        bool normal = preliminary && percent(random) < 50;
        int32_t ntests = problems[problem].ntests;
        int32_t tests = normal ? ntests : std::uniform_int_distribution<int32_t>(0, ntests - 1)(random);
        add_attempt(any_user(random), problem, start_time + any_minute(random) / 1440, preliminary, normal, tests,
                    tests * 100 / ntests);
    }
}

void move_group(int32_t group_id) {
    for (int32_t i = 0; i < users_count; ++i) users[i].group_id = group_id;
    for (int32_t i = 0; i < problems_count; ++i) problems[i].group_id = group_id;
}

struct format_setting {
    int32_t group_id;
    bool brief;
    bool personal;
    bool detailed_ranking;
};

// Arguments: the rule (0 best result, 1 last result).
void bench_table(benchmark::State& state, format_setting setting) {
    move_group(setting.group_id);
    personal = setting.personal;
    detailed_ranking = setting.detailed_ranking;
    dont_count_time = false;
    use_last_result = state.range(0) == 1;
    int32_t bytes = 0;
    for (auto _ : state) {
        char* table = nullptr;
        int32_t length = 0;
        make_rankings(setting.group_id, setting.brief, table, length);
        benchmark::DoNotOptimize(table);
        bytes = length;
        release(table);
        std::remove(".messages");
    }
    state.counters["table_bytes"] = bytes;
    state.SetLabel(state.range(0) == 1 ? "last result" : "best result");
}

void register_formats() {
    struct named {
        const char* name;
        format_setting setting;
    };
    const named formats[] = {
        {"normal-full", {0, false, false, false}},     {"normal-brief", {0, true, false, false}},
        {"normal-for-pupil", {2, true, false, false}}, {"normal-with-n-passed-tests", {2, false, false, false}},
        {"personal-full", {0, false, true, false}},    {"personal-simple", {0, true, true, false}},
    };
    for (const named& f : formats)
        benchmark::RegisterBenchmark((std::string("make_rankings/") + f.name).c_str(), bench_table, f.setting)
            ->Arg(0)
            ->Arg(1)
            ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::filesystem::path previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "rankings_bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::filesystem::current_path(pattern);
    build_contest();

    register_formats();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    free_attempts();
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return 0;
}
