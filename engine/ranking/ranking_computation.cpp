/*
 * Computes the figures behind one group's ranking from the global users, problems and attempts
 * lists. make_position_map turns list indexes into compact row and column numbers, and make_matrix
 * gives the seven zero-filled matrices. fill walks the attempts once into those matrices and then
 * add_penalties adds time for failed attempts. sum_rows totals each participant's row in user list
 * order, and sort_rows orders those totals with one of the three comparisons. The maps, counts and
 * matrices must all come from the same model state, since every matrix index goes through the
 * maps.
 */
#include "engine/ranking/ranking_computation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/base/memory.h"
#include "engine/contest/day_times.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"

namespace {

// Takes an index already inside the users list; counts_in_group checks the range first, and the
// loops here never leave it.
bool is_participant(int32_t user_index, int32_t group_id) {
    return users[user_index].existing && users[user_index].group_id == group_id;
}

bool is_group_problem(int32_t problem_index, int32_t group_id) {
    return problems[problem_index].existing && problems[problem_index].group_id == group_id;
}

// An attempt counts for a participant of the group only on an existing
// problem of the group. Both indexes come from the results file, so they are
// checked against the lists before they index anything.
bool counts_in_group(const attempt& a, int32_t group_id) {
    return a.user_index >= 0 && a.user_index < users_count && is_participant(a.user_index, group_id) &&
           a.problem_index >= 0 && a.problem_index < problems_count && is_group_problem(a.problem_index, group_id);
}

// Members get 0, 1, 2, ... in list order and every other entry gets 0: with members at indexes 1
// and 3 of four, the map is {0, 0, 0, 1}. Only members' entries may index a matrix, which is why
// every caller tests membership first.
int32_t* make_position_map(int32_t count, bool (*member)(int32_t, int32_t), int32_t group_id, const char* caller) {
    auto* map = static_cast<int32_t*>(allocate(static_cast<uint32_t>(count) * sizeof(int32_t), caller));
    int32_t position = 0;
    for (int32_t i = 0; i < count; ++i) map[i] = member(i, group_id) ? position++ : 0;
    return map;
}

// The matrices that one fill writes, with the group's shape.
struct fill_target {
    int32_t group_id;
    // These are the rows and columns of every matrix, and they must match the sizes the matrices
    // were made with.
    int32_t participants;
    int32_t problem_count;
    ranking_matrix solved, preliminary, tests, points, failed, time, ntests;
    const int32_t* user_map;
    const int32_t* problem_map;
};

// Copies each group problem's test count down its whole column, so every row of ntests holds the
// same values.
void fill_ntests(const fill_target& m) {
    for (int32_t p = 0; p < problems_count; ++p) {
        if (!is_group_problem(p, m.group_id)) continue;
        int32_t column = m.problem_map[p];
        for (int32_t row = 0; row < m.participants; ++row) m.ntests[row][column] = problems[p].ntests;
    }
}

// One walk over the attempts in list order. Each cell sees its own attempts
// in the order they were recorded, which is all that either rule depends on.
template <bool last_result>
void apply_attempts(const fill_target& m) {
    // Read once per walk, so every attempt in one table is timed against the same start.
    const double start = contest_options.start_time.load();
    for (const attempt* a = attempts; a != nullptr; a = a->next) {
        if (!counts_in_group(*a, m.group_id)) continue;
        const int32_t r = m.user_map[a->user_index];
        const int32_t c = m.problem_map[a->problem_index];
        // Each counted attempt overwrites solved, preliminary, tests and points, so a pass
        // followed by a failure leaves solved at 0. Time still keeps the last pass's minutes,
        // because only a pass writes it.
        if constexpr (last_result) {
            m.solved[r][c] = a->normal ? 1 : 0;
            if (a->normal) m.time[r][c] = minutes_from_start(a->time, start);
            m.preliminary[r][c] = a->preliminary ? 1 : 0;
            m.tests[r][c] = a->tests_passed;
            m.points[r][c] = a->points;
        } else {
            // Flags only turn on and tests and points only rise, so a later, worse attempt changes
            // nothing.
            if (a->normal) {
                // A first pass at minute 0 is indistinguishable from "not yet
                // solved", so a later pass replaces it.
                if (m.time[r][c] == 0) m.time[r][c] = minutes_from_start(a->time, start);
                m.solved[r][c] = 1;
            }
            if (a->preliminary) m.preliminary[r][c] = 1;
            if (a->tests_passed > m.tests[r][c]) m.tests[r][c] = a->tests_passed;
            if (a->points > m.points[r][c]) m.points[r][c] = a->points;
        }
        // Counted in both modes, for every failed attempt.
        if (!a->normal) ++m.failed[r][c];
    }
}

// 20 minutes for every failed attempt on a problem that ends up solved: the
// failed cell counts exactly those attempts, before and after the solve.
void add_penalties(const fill_target& m) {
    // Sums in unsigned arithmetic and converts back. A solve at minute 47 with 2 failed attempts
    // ends at 47 + 40 = 87.
    for (int32_t r = 0; r < m.participants; ++r)
        for (int32_t c = 0; c < m.problem_count; ++c)
            if (m.solved[r][c] == 1)
                m.time[r][c] = static_cast<int32_t>(static_cast<uint32_t>(m.time[r][c]) +
                                                    20u * static_cast<uint32_t>(m.failed[r][c]));
}

// The order matters: penalties need the failed counts of the whole walk. The matrices must be
// freshly zero-filled, since the walk adds to failed and the penalties add to time; filling the
// same matrices twice would count both again.
void fill(const fill_target& m, bool last_result) {
    fill_ntests(m);
    if (last_result)
        apply_attempts<true>(m);
    else
        apply_attempts<false>(m);
    add_penalties(m);
}

fill_target target_of(int32_t group_id, ranking_matrix solved, ranking_matrix preliminary, ranking_matrix tests,
                      ranking_matrix points, ranking_matrix failed, ranking_matrix time, ranking_matrix ntests,
                      const int32_t* user_map, const int32_t* problem_map) {
    // The counts come from the model as it stands now, so they match the maps and matrices only if
    // nothing changed since those were made.
    return {group_id,
            count_group_users(group_id),
            count_group_problems(group_id),
            solved,
            preliminary,
            tests,
            points,
            failed,
            time,
            ntests,
            user_map,
            problem_map};
}

fill_target target_of(const ranking_matrices& m) {
    return {m.group_id, m.participants, m.problem_count, m.solved, m.preliminary, m.tests,
            m.points,   m.failed,       m.time,          m.ntests, m.user_map,    m.problem_map};
}

// Rows are written one after another for participants in user list order, so rows needs room for
// every participant. Because the map numbers participants in the same order, the n-th row written
// takes its figures from matrix row n.
void sum_rows(int32_t group_id, int32_t problem_count, ranking_row* rows, ranking_matrix solved, ranking_matrix points,
              ranking_matrix time, ranking_matrix failed, const int32_t* user_map) {
    ranking_row* next = rows;
    for (int32_t u = 0; u < users_count; ++u) {
        if (!is_participant(u, group_id)) continue;
        const int32_t row = user_map[u];
        *next = ranking_row{u, 0, 0, 0, 0};
        // The group's problems are the columns 0 .. problem_count - 1.
        for (int32_t column = 0; column < problem_count; ++column) {
            next->solved += solved[row][column];
            next->time += time[row][column];
            next->failed += failed[row][column];
            next->points += points[row][column];
        }
        ++next;
    }
}

}  // namespace

// Uses the same test as the maps, so the count equals the number of positions make_position_map
// hands out.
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

// Example: 3 rows of 5 columns give three row pointers into one 60-byte block, with row 2 starting
// at element 10. Sizes are multiplied in 32-bit unsigned arithmetic.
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

// matrix[0] is the start of the single block, so releasing it frees every cell before the pointer
// array goes. The null reset makes a second call do nothing.
void free_matrix(ranking_matrix& matrix) {
    if (matrix == nullptr) return;
    release(matrix[0]);
    release(matrix);
    matrix = nullptr;
}

// Members are initialized in declaration order. participants and problem_count are declared before
// the matrices, so both are already set when make_matrix reads them.
ranking_matrices::ranking_matrices(int32_t group)
    : group_id(group),
      participants(count_group_users(group)),
      problem_count(count_group_problems(group)),
      user_map(make_map_of_user_ids(group)),
      problem_map(make_map_of_problems_ids(group)),
      solved(make_matrix(problem_count, participants)),
      preliminary(make_matrix(problem_count, participants)),
      tests(make_matrix(problem_count, participants)),
      points(make_matrix(problem_count, participants)),
      failed(make_matrix(problem_count, participants)),
      time(make_matrix(problem_count, participants)),
      ntests(make_matrix(problem_count, participants)) {}

ranking_matrices::~ranking_matrices() {
    release(problem_map);
    release(user_map);
    free_matrix(ntests);
    free_matrix(time);
    free_matrix(failed);
    free_matrix(points);
    free_matrix(tests);
    free_matrix(preliminary);
    free_matrix(solved);
}

// A zero or negative difference gives 0; otherwise whole minutes are rounded down, so 125 seconds
// after the start gives 2.
int32_t minutes_from_start(double time, double start) {
    int32_t seconds = second_of_day(time) - second_of_day(start);
    return seconds > 0 ? seconds / 60 : 0;
}

void fill_in_results(ranking_matrices& m, bool last_result) {
    fill(target_of(m), last_result);
}

void fill_in_best_results(int32_t group_id, ranking_matrix solved, ranking_matrix preliminary, ranking_matrix tests,
                          ranking_matrix points, ranking_matrix failed, ranking_matrix time, ranking_matrix ntests,
                          const int32_t* user_map, const int32_t* problem_map) {
    fill(target_of(group_id, solved, preliminary, tests, points, failed, time, ntests, user_map, problem_map), false);
}

void fill_in_last_results(int32_t group_id, ranking_matrix solved, ranking_matrix preliminary, ranking_matrix tests,
                          ranking_matrix points, ranking_matrix failed, ranking_matrix time, ranking_matrix ntests,
                          const int32_t* user_map, const int32_t* problem_map) {
    fill(target_of(group_id, solved, preliminary, tests, points, failed, time, ntests, user_map, problem_map), true);
}

void find_totals(const ranking_matrices& m, ranking_row* rows) {
    sum_rows(m.group_id, m.problem_count, rows, m.solved, m.points, m.time, m.failed, m.user_map);
}

void find_totals(int32_t group_id, ranking_row* rows, ranking_matrix solved, ranking_matrix points, ranking_matrix time,
                 ranking_matrix failed, const int32_t* user_map, const int32_t* /*problem_map*/) {
    // Recounts the group's problems instead of using a map; the problem_map argument is not read.
    sum_rows(group_id, count_group_problems(group_id), rows, solved, points, time, failed, user_map);
}

bool compare_by_solved_and_time(const ranking_row& a, const ranking_row& b) {
    // True when a ranks below b: fewer solved, or as many solved with more time. With a at 3
    // solved in 200 minutes and b at 3 solved in 150, a ranks below b.
    return a.solved < b.solved || (a.solved == b.solved && a.time > b.time);
}

bool compare_by_solved_and_attempts(const ranking_row& a, const ranking_row& b) {
    // The same rule, with failed attempts in place of time.
    return a.solved < b.solved || (a.solved == b.solved && a.failed > b.failed);
}

bool compare_by_points(const ranking_row& a, const ranking_row& b) {
    return a.points < b.points;
}

void sort_rows(ranking_row* rows, int32_t count, row_comparison compare) {
    // The comparison is called with its arguments swapped, so a row goes first when the other
    // ranks below it, which gives a best-first order.
    if (count < 2) return;
    // Each comparison is a strict weak order ("a ranks below b"), so the
    // stable sort gives exactly the order of a full bubble sort: ties keep
    // their order.
    std::stable_sort(rows, rows + count,
                     [compare](const ranking_row& a, const ranking_row& b) { return compare(b, a); });
}
