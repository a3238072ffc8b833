// Time to build one ranking table of a large group, in every format: 1000
// participants, 26 problems, 50000 attempts. The ranking update thread
// builds one such table per group each time it wakes, holding data_lock.
//
// Beside each make_rankings figure runs a reference: the same table made
// straight from the model in one walk over the attempts, with vectors, a
// stable sort and snprintf, and no log lines. Before anything is timed, the
// reference's bytes are compared with make_rankings' for every format and
// both result rules.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/base/memory.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/ranking/ranking_tables.h"

namespace {

// The contest's size; with 26 problems the column headers run from A to Z.
constexpr int32_t participant_count = 1000;
constexpr int32_t problem_count = 26;
constexpr int32_t attempt_count = 50000;

// The contest is built once, in a temporary working directory, since
// problems read their configuration files and make_rankings writes to
// ".messages".
void build_contest() {
    // A fixed seed, so every run builds the same contest and the timings and the reference
    // comparison stay repeatable.
    std::mt19937 random(20240601);
    for (int32_t i = 0; i < participant_count; ++i) add_user(0, ("user" + std::to_string(i)).c_str(), "password", true);
    for (int32_t k = 0; k < problem_count; ++k) {
        std::string directory = "problem" + std::to_string(k);
        std::filesystem::create_directory(directory);
        std::FILE* config = std::fopen((directory + "/.config").c_str(), "w");
        // Each problem gets 10 + k % 7 tests, between 10 and 16; problem 3, for example, gets 13.
        std::fprintf(config, "title=Problem %d\nntests=%d\n", k, 10 + k % 7);
        std::fclose(config);
        add_problem(0, directory.c_str(), true);
    }
    std::uniform_int_distribution<int32_t> any_user(0, participant_count - 1);
    std::uniform_int_distribution<int32_t> any_problem(0, problem_count - 1);
    std::uniform_real_distribution<double> any_minute(0, 300);
    std::uniform_int_distribution<int32_t> percent(0, 99);
    // Times are fractions of a day, as reference_minutes shows, so 10/24 puts the start ten hours
    // into the day.
    contest_options.start_time = 10.0 / 24;
    for (int32_t i = 0; i < attempt_count; ++i) {
        int32_t problem = any_problem(random);
        // About 60% of attempts are preliminary, and half of those are normal, so about 30% of all
        // attempts count as solving.
        bool preliminary = percent(random) < 60;
        bool normal = preliminary && percent(random) < 50;
        int32_t ntests = problems[problem].ntests;
        // A normal attempt passes every test; any other passes 0 to ntests - 1, so it never
        // reaches full marks.
        int32_t tests = normal ? ntests : std::uniform_int_distribution<int32_t>(0, ntests - 1)(random);
        // Each attempt lands within 300 minutes of the start, and its points are the share of
        // tests passed, e.g. 7 of 13 gives 700 / 13 = 53.
        add_attempt(any_user(random), problem, contest_options.start_time + any_minute(random) / 1440, preliminary,
                    normal, tests, tests * 100 / ntests);
    }
}

// Puts every user and problem into one group, so the table for that group covers the whole
// contest.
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

// Writes the global options that both make_rankings and reference_table read, so it must run
// before either builds a table.
void apply(const format_setting& setting, bool last_result) {
    move_group(setting.group_id);
    contest_options.personal = setting.personal;
    contest_options.detailed_ranking = setting.detailed_ranking;
    contest_options.dont_count_time = false;
    contest_options.use_last_result = last_result;
}

// ---- the reference ---------------------------------------------------------

enum class order { none, solved_and_time, solved_and_attempts, points };

// One participant's standing on one problem: solved and preliminary are 0/1 flags, failed counts
// non-normal attempts, and time is in minutes.
struct reference_cell {
    int32_t solved = 0, preliminary = 0, tests = 0, points = 0, failed = 0, time = 0;
};

struct reference_row {
    int32_t user, solved, time, failed, points;
};

int32_t reference_minutes(double time, double start) {
    double d = (time - std::floor(time)) - (start - std::floor(start));
    if (d < 0) d = 0;
    return static_cast<int32_t>(static_cast<long double>(d) * 1440);
}

// The printf attribute lets the compiler check each call's arguments against its format.
void add_cell(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add_cell(std::string& out, const char* format, ...) {
    char text[128];
    va_list arguments;
    va_start(arguments, format);
    int n = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // Every cell is stored as its text followed by a NUL byte.
    out.append(text, static_cast<size_t>(n)).push_back('\0');
}

void add_word(std::string& out, int32_t value) {
    // Writes the low byte first whatever the host, so 265 becomes the bytes 0x09 0x01 0x00 0x00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(static_cast<uint32_t>(value) >> (8 * i)));
}

std::string reference_table(int32_t g, bool brief) {
    // The participants (rows) and the group's problems (columns) in list order.
    std::vector<int32_t> row_of(users_count, -1), column_of(problems_count, -1), row_user, column_problem;
    // row_of and column_of map a user or problem index to its row or column, or -1 when it lies
    // outside group g.
    for (int32_t u = 0; u < users_count; ++u)
        if (users[u].existing && users[u].group_id == g) {
            row_of[u] = static_cast<int32_t>(row_user.size());
            row_user.push_back(u);
        }
    for (int32_t p = 0; p < problems_count; ++p)
        if (problems[p].existing && problems[p].group_id == g) {
            column_of[p] = static_cast<int32_t>(column_problem.size());
            column_problem.push_back(p);
        }
    const size_t R = row_user.size(), C = column_problem.size();
    std::vector<reference_cell> cells(R * C);
    const bool last = contest_options.use_last_result;
    const double start = contest_options.start_time;
    // Attempts are visited in list order, which decides which attempt is "last" and which normal
    // attempt is first.
    for (const attempt* a = attempts; a; a = a->next) {
        // Attempts with indices outside the user or problem arrays are skipped before they can
        // index row_of or column_of.
        if (a->user_index < 0 || a->user_index >= users_count || a->problem_index < 0 ||
            a->problem_index >= problems_count)
            continue;
        int32_t r = row_of[a->user_index], c = column_of[a->problem_index];
        if (r < 0 || c < 0) continue;
        reference_cell& x = cells[r * C + c];
        // Under the last-result rule each attempt overwrites the cell, but time changes only on a
        // normal attempt, so a later failed attempt clears solved while keeping the earlier time.
        if (last) {
            x.solved = a->normal;
            if (a->normal) x.time = reference_minutes(a->time, start);
            x.preliminary = a->preliminary;
            x.tests = a->tests_passed;
            x.points = a->points;
        } else {
            // Under the best-result rule the first normal attempt fixes the time, and tests and
            // points keep their maxima.
            if (a->normal) {
                if (x.time == 0) x.time = reference_minutes(a->time, start);
                x.solved = 1;
            }
            if (a->preliminary) x.preliminary = 1;
            x.tests = std::max(x.tests, a->tests_passed);
            x.points = std::max(x.points, a->points);
        }
        // Failed attempts are counted under both rules, including those after a solve.
        if (!a->normal) ++x.failed;
    }
    std::vector<reference_row> rows;
    for (size_t r = 0; r < R; ++r) {
        reference_row row{row_user[r], 0, 0, 0, 0};
        for (size_t c = 0; c < C; ++c) {
            reference_cell& x = cells[r * C + c];
            // Each failed attempt adds 20 penalty minutes to a solved problem: solved at minute 90
            // after 2 failures gives 130.
            if (x.solved) x.time += 20 * x.failed;
            row.solved += x.solved;
            row.time += x.time;
            row.failed += x.failed;
            row.points += x.points;
        }
        rows.push_back(row);
    }

    // Groups 2 and above always sort by solved then failed; only groups 0 and 1 look at the
    // personal and dont_count_time options.
    order sort_by = order::solved_and_attempts;
    const char* format = brief ? "normal-for-pupil" : "normal-with-n-passed-tests";
    if (g < 2 && contest_options.personal) {
        sort_by = brief && !contest_options.detailed_ranking ? order::none : order::points;
        format = brief && !contest_options.detailed_ranking ? "personal-simple" : "personal-full";
    } else if (g < 2 && contest_options.dont_count_time) {
        format = "normal-for-pupil";
    } else if (g < 2) {
        sort_by = order::solved_and_time;
        format = brief ? "normal-brief" : "normal-full";
    }
    // Ties compare as not better, so stable_sort keeps them in user list order; order::none leaves
    // the whole list order as it is.
    auto better = [sort_by](const reference_row& a, const reference_row& b) {
        switch (sort_by) {
        case order::solved_and_time: return a.solved > b.solved || (a.solved == b.solved && a.time < b.time);
        case order::solved_and_attempts: return a.solved > b.solved || (a.solved == b.solved && a.failed < b.failed);
        case order::points: return a.points > b.points;
        case order::none: break;
        }
        return false;
    };
    if (sort_by != order::none) std::stable_sort(rows.begin(), rows.end(), better);

    const std::string f = format;
    std::vector<const char*> after;
    // The columns after the problems depend on the format; "personal-simple" has none.
    if (f == "normal-full" || f == "normal-brief") after = {"Solved", "Time", "Place"};
    if (f == "normal-with-n-passed-tests") after = {"Solved", "Place"};
    if (f == "normal-for-pupil") after = {"Solved"};
    if (f == "personal-full") after = {"Points", "Solved", "Place"};

    std::string out;
    out.reserve(64 + (R + 1) * (C + 4) * 16);
    // The header is three words: a fixed 265, the column count (1 + 26 + 3 = 30 for
    // "normal-full"), and the row count including the header row (1001).
    add_word(out, 265);
    add_word(out, static_cast<int32_t>(1 + C + after.size()));
    add_word(out, static_cast<int32_t>(R + 1));
    add_cell(out, "User");
    // Problem columns are labelled by letter from 65 ('A'), so column 0 is A and column 25 is Z.
    for (size_t k = 0; k < C; ++k) add_cell(out, "%c", static_cast<int>(65 + k));
    for (const char* header : after) add_cell(out, "%s", header);
    for (size_t i = 0; i < rows.size(); ++i) {
        const reference_row& row = rows[i];
        add_cell(out, "%s", users[row.user].name);
        for (size_t c = 0; c < C; ++c) {
            // The rows are sorted, so the cells are found through the user's original row index.
            const reference_cell& x = cells[row_of[row.user] * C + c];
            const char* sign = x.solved ? "+" : "-";
            // A full cell reads like "+/2, 13 of 13": solved sign, failed attempts, tests passed
            // and the problem's test count.
            if (f == "normal-full" || f == "normal-with-n-passed-tests")
                add_cell(out, "%s/%d, %d of %d", sign, x.failed, x.tests, problems[column_problem[c]].ntests);
            else if (f == "personal-full")
                add_cell(out, "%s/%d, %d pts", sign, x.failed, x.points);
            else if (f == "personal-simple")
                add_cell(out, "%s", x.preliminary ? "passed" : "not passed");
            else
                add_cell(out, "%s/%d", sign, x.failed);
        }
        // Places follow the sorted position one by one, so tied rows still get different places.
        int32_t place = static_cast<int32_t>(i + 1);
        if (f == "personal-full") {
            add_cell(out, "%d", row.points);
            add_cell(out, "%d", row.solved);
            add_cell(out, "%d", place);
        } else if (f != "personal-simple") {
            add_cell(out, "%d", row.solved);
            if (f == "normal-full" || f == "normal-brief") add_cell(out, "%d", row.time);
            if (f != "normal-for-pupil") add_cell(out, "%d", place);
        }
    }
    return out;
}

// ---- the figures -----------------------------------------------------------

std::string make_table(const format_setting& setting) {
    // Copies make_rankings' buffer into a string before releasing it, so the comparison owns its
    // bytes.
    char* table = nullptr;
    int32_t length = 0;
    make_rankings(setting.group_id, setting.brief, table, length);
    std::string bytes(table, static_cast<size_t>(length));
    release(table);
    return bytes;
}

// Arguments: the rule (0 best result, 1 last result).
void bench_table(benchmark::State& state, format_setting setting) {
    // The benchmark argument picks the rule: 1 means last result, anything else best result.
    apply(setting, state.range(0) == 1);
    int32_t bytes = 0;
    for (auto _ : state) {
        char* table = nullptr;
        int32_t length = 0;
        make_rankings(setting.group_id, setting.brief, table, length);
        benchmark::DoNotOptimize(table);
        bytes = length;
        release(table);
        // make_rankings writes to ".messages", so the file is removed on every iteration; the
        // removal is timed as well.
        std::remove(".messages");
    }
    // The counter reports the size of the last table built.
    state.counters["table_bytes"] = bytes;
    state.SetLabel(state.range(0) == 1 ? "last result" : "best result");
}

void bench_reference(benchmark::State& state, format_setting setting) {
    apply(setting, state.range(0) == 1);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string table = reference_table(setting.group_id, setting.brief);
        benchmark::DoNotOptimize(table.data());
        bytes = table.size();
    }
    state.counters["table_bytes"] = static_cast<double>(bytes);
    state.SetLabel(state.range(0) == 1 ? "last result" : "best result");
}

struct named {
    const char* name;
    format_setting setting;
};

// "normal-for-pupil" and "normal-with-n-passed-tests" use group 2 because groups below 2 pick the
// normal or personal formats; detailed_ranking stays false throughout.
const named formats[] = {
    {"normal-full", {0, false, false, false}},     {"normal-brief", {0, true, false, false}},
    {"normal-for-pupil", {2, true, false, false}}, {"normal-with-n-passed-tests", {2, false, false, false}},
    {"personal-full", {0, false, true, false}},    {"personal-simple", {0, true, true, false}},
};

// Checks all 6 formats under both rules, 12 tables in all, and reports every mismatch instead of
// stopping at the first.
bool tables_agree() {
    bool agree = true;
    for (const named& f : formats)
        for (bool last : {false, true}) {
            apply(f.setting, last);
            if (make_table(f.setting) != reference_table(f.setting.group_id, f.setting.brief)) {
                std::fprintf(stderr, "%s (%s result): make_rankings and the reference differ\n", f.name,
                             last ? "last" : "best");
                agree = false;
            }
        }
    std::remove(".messages");
    return agree;
}

// Registration happens only after tables_agree passes, so nothing is timed when the two builders
// differ.
void register_formats() {
    for (const named& f : formats) {
        // Each format gets a make_rankings and a reference benchmark under both rules, with the
        // setting passed through to the benchmark function.
        benchmark::RegisterBenchmark((std::string("make_rankings/") + f.name).c_str(), bench_table, f.setting)
            ->Arg(0)
            ->Arg(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("reference/") + f.name).c_str(), bench_reference, f.setting)
            ->Arg(0)
            ->Arg(1)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::filesystem::path previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "rankings_bench.XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in pattern, so pattern then names the directory that is entered
    // and later removed.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::filesystem::current_path(pattern);
    build_contest();

    // The exit status stays 1 unless the tables agree and the benchmarks have run.
    int status = 1;
    if (tables_agree()) {
        register_formats();
        benchmark::RunSpecifiedBenchmarks();
        status = 0;
    }
    benchmark::Shutdown();

    // The model is freed before leaving and deleting the temporary directory.
    free_model();
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return status;
}
