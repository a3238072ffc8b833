#include "engine/ranking/ranking_computation.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/base/memory.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"

namespace {

bool is_participant(int32_t user_index, int32_t group_id) {
    return users[user_index].existing && users[user_index].group_id == group_id;
}

bool is_group_problem(int32_t problem_index, int32_t group_id) {
    return problems[problem_index].existing && problems[problem_index].group_id == group_id;
}

// An attempt counts for a participant only on an existing problem of the
// group. Its problem index comes from the results file, so it is checked
// against the list before it indexes anything.
bool counts_for(const attempt& a, int32_t user_index, int32_t group_id) {
    return a.user_index == user_index && a.problem_index >= 0 && a.problem_index < problems_count &&
           is_group_problem(a.problem_index, group_id);
}

int32_t* make_position_map(int32_t count, bool (*member)(int32_t, int32_t), int32_t group_id, const char* caller) {
    auto* map = static_cast<int32_t*>(allocate(static_cast<uint32_t>(count) * sizeof(int32_t), caller));
    int32_t position = 0;
    for (int32_t i = 0; i < count; ++i) map[i] = member(i, group_id) ? position++ : 0;
    return map;
}

// Which fill rule a first walk applies to one counted attempt.
using first_walk_step = void (*)(const attempt& a, int32_t row, int32_t column, int32_t minutes, ranking_matrix solved,
                                 ranking_matrix preliminary, ranking_matrix tests, ranking_matrix points,
                                 ranking_matrix failed, ranking_matrix time);

void best_result_step(const attempt& a, int32_t row, int32_t column, int32_t minutes, ranking_matrix solved,
                      ranking_matrix preliminary, ranking_matrix tests, ranking_matrix points, ranking_matrix failed,
                      ranking_matrix time) {
    if (a.normal) {
        // A first pass at minute 0 is indistinguishable from "not yet
        // solved", so a later pass replaces it.
        if (time[row][column] == 0) time[row][column] = minutes;
        solved[row][column] = 1;
    }
    if (a.preliminary) preliminary[row][column] = 1;
    if (a.tests_passed > tests[row][column]) tests[row][column] = a.tests_passed;
    if (a.points > points[row][column]) points[row][column] = a.points;
    if (!a.normal) ++failed[row][column];
}

void last_result_step(const attempt& a, int32_t row, int32_t column, int32_t minutes, ranking_matrix solved,
                      ranking_matrix preliminary, ranking_matrix tests, ranking_matrix points, ranking_matrix failed,
                      ranking_matrix time) {
    solved[row][column] = a.normal ? 1 : 0;
    if (a.normal) time[row][column] = minutes;
    preliminary[row][column] = a.preliminary ? 1 : 0;
    tests[row][column] = a.tests_passed;
    points[row][column] = a.points;
    if (!a.normal) ++failed[row][column];
}

void fill_ntests_row(int32_t group_id, int32_t row, ranking_matrix ntests, const int32_t* problem_map) {
    for (int32_t p = 0; p < problems_count; ++p)
        if (is_group_problem(p, group_id)) ntests[row][problem_map[p]] = problems[p].ntests;
}

// 20 minutes for every failed attempt on a problem that ends up solved.
void add_penalties(int32_t user_index, int32_t group_id, int32_t row, ranking_matrix solved, ranking_matrix time,
                   const int32_t* problem_map) {
    for (const attempt* a = attempts; a != nullptr; a = a->next) {
        if (!counts_for(*a, user_index, group_id) || a->normal) continue;
        int32_t column = problem_map[a->problem_index];
        if (solved[row][column] == 1) time[row][column] += 20;
    }
}

void fill_in_results(int32_t group_id, first_walk_step step, ranking_matrix solved, ranking_matrix preliminary,
                     ranking_matrix tests, ranking_matrix points, ranking_matrix failed, ranking_matrix time,
                     ranking_matrix ntests, const int32_t* user_map, const int32_t* problem_map) {
    double start = start_time.load();
    for (int32_t u = 0; u < users_count; ++u) {
        if (!is_participant(u, group_id)) continue;
        int32_t row = user_map[u];
        fill_ntests_row(group_id, row, ntests, problem_map);
        for (const attempt* a = attempts; a != nullptr; a = a->next) {
            if (!counts_for(*a, u, group_id)) continue;
            step(*a, row, problem_map[a->problem_index], minutes_from_start(a->time, start), solved, preliminary, tests,
                 points, failed, time);
        }
        add_penalties(u, group_id, row, solved, time, problem_map);
    }
}

}  // namespace

int32_t count_group_users(int32_t group_id) {
    int32_t count = 0;
    for (int32_t u = 0; u < users_count; ++u)
        if (is_participant(u, group_id)) ++count;
    return count;
}

int32_t count_group_problems(int32_t group_id) {
    int32_t count = 0;
    for (int32_t p = 0; p < problems_count; ++p)
        if (is_group_problem(p, group_id)) ++count;
    return count;
}

int32_t* make_map_of_user_ids(int32_t group_id) {
    return make_position_map(users_count, is_participant, group_id, "make_map_of_user_ids");
}

int32_t* make_map_of_problems_ids(int32_t group_id) {
    return make_position_map(problems_count, is_group_problem, group_id, "make_map_of_problems_ids");
}

ranking_matrix make_matrix(int32_t columns, int32_t rows) {
    if (columns <= 0) columns = 1;
    if (rows <= 0) rows = 1;
    auto* row_pointers =
        static_cast<ranking_matrix>(allocate(static_cast<uint32_t>(rows) * sizeof(int32_t*), "make_matrix"));
    uint32_t block_size = static_cast<uint32_t>(rows) * static_cast<uint32_t>(columns) * sizeof(int32_t);
    auto* block = static_cast<int32_t*>(allocate(block_size, "make_matrix"));
    std::memset(block, 0, block_size);
    for (int32_t r = 0; r < rows; ++r) row_pointers[r] = block + static_cast<std::ptrdiff_t>(r) * columns;
    return row_pointers;
}

void free_matrix(ranking_matrix& matrix) {
    if (matrix == nullptr) return;
    release(matrix[0]);
    release(matrix);
    matrix = nullptr;
}

int32_t minutes_from_start(double time, double start) {
    double d = (time - std::floor(time)) - (start - std::floor(start));
    if (d < 0) d = 0;
    // The product is exact in extended precision; a double product would
    // round some just-below-whole-minute values up to the next minute.
    return static_cast<int32_t>(static_cast<long double>(d) * 1440);
}

void fill_in_best_results(int32_t group_id, ranking_matrix solved, ranking_matrix preliminary, ranking_matrix tests,
                          ranking_matrix points, ranking_matrix failed, ranking_matrix time, ranking_matrix ntests,
                          const int32_t* user_map, const int32_t* problem_map) {
    fill_in_results(group_id, best_result_step, solved, preliminary, tests, points, failed, time, ntests, user_map,
                    problem_map);
}

void fill_in_last_results(int32_t group_id, ranking_matrix solved, ranking_matrix preliminary, ranking_matrix tests,
                          ranking_matrix points, ranking_matrix failed, ranking_matrix time, ranking_matrix ntests,
                          const int32_t* user_map, const int32_t* problem_map) {
    fill_in_results(group_id, last_result_step, solved, preliminary, tests, points, failed, time, ntests, user_map,
                    problem_map);
}

void find_totals(int32_t group_id, ranking_row* rows, ranking_matrix solved, ranking_matrix points, ranking_matrix time,
                 ranking_matrix failed, const int32_t* user_map, const int32_t* problem_map) {
    ranking_row* next = rows;
    for (int32_t u = 0; u < users_count; ++u) {
        if (!is_participant(u, group_id)) continue;
        int32_t row = user_map[u];
        *next = ranking_row{u, 0, 0, 0, 0};
        for (int32_t p = 0; p < problems_count; ++p) {
            if (!is_group_problem(p, group_id)) continue;
            int32_t column = problem_map[p];
            next->solved += solved[row][column];
            next->time += time[row][column];
            next->failed += failed[row][column];
            next->points += points[row][column];
        }
        ++next;
    }
}

bool compare_by_solved_and_time(const ranking_row& a, const ranking_row& b) {
    return a.solved < b.solved || (a.solved == b.solved && a.time > b.time);
}

bool compare_by_solved_and_attempts(const ranking_row& a, const ranking_row& b) {
    return a.solved < b.solved || (a.solved == b.solved && a.failed > b.failed);
}

bool compare_by_points(const ranking_row& a, const ranking_row& b) {
    return a.points < b.points;
}

void sort_rows(ranking_row* rows, int32_t count, row_comparison compare) {
    for (int32_t pass = 0; pass < count; ++pass)
        for (int32_t j = 0; j + 1 < count - pass; ++j)
            if (compare(rows[j], rows[j + 1])) {
                ranking_row moved = rows[j];
                rows[j] = rows[j + 1];
                rows[j + 1] = moved;
            }
}
