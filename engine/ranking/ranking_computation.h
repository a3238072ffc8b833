#pragma once
// The figures behind a ranking table: which users and problems of a group
// take part, one cell per participant and problem in seven matrices, each
// participant's totals and the order of the rows. Pure computation over the
// model and the options; the caller holds data_lock throughout.
#include <cstdint>

// One participant's totals; the fields keep this order and width.
struct ranking_row {
    int32_t user;  // index in the users list
    int32_t solved;
    int32_t time;
    int32_t failed;
    int32_t points;
};

// R row pointers into one contiguous zero-filled block of R x C integers;
// row r begins at element r x C.
using ranking_matrix = int32_t**;

// Existing users (problems) whose group id is group_id.
int32_t count_group_users(int32_t group_id);
int32_t count_group_problems(int32_t group_id);

// One entry per user (problem) record: a participant's row number (a
// problem's column number) in list order; every other entry is 0 and unused.
int32_t* make_map_of_user_ids(int32_t group_id);
int32_t* make_map_of_problems_ids(int32_t group_id);

// 0 rows or 0 columns are allocated as 1, so every matrix has a cell.
ranking_matrix make_matrix(int32_t columns, int32_t rows);
void free_matrix(ranking_matrix& matrix);

// Everything one ranking of a group is computed in: the participants and
// problems counted, the two maps and the seven matrices (participants x
// problems), made zero-filled for the group as the model stands, and given
// back when it goes.
struct ranking_matrices {
    int32_t group_id;
    int32_t participants;
    int32_t problem_count;
    int32_t* user_map;
    int32_t* problem_map;
    ranking_matrix solved;
    ranking_matrix preliminary;
    ranking_matrix tests;
    ranking_matrix points;
    ranking_matrix failed;
    ranking_matrix time;
    ranking_matrix ntests;

    explicit ranking_matrices(int32_t group);
    ~ranking_matrices();
    ranking_matrices(const ranking_matrices&) = delete;
    ranking_matrices& operator=(const ranking_matrices&) = delete;
};

// Whole minutes after the start's time of day, counted from the whole
// seconds of both (engine/contest/day_times.h); 0 before it.
int32_t minutes_from_start(double time, double start);

// Fills the matrices by the last-result rule (last_result) or the
// best-result rule, in one walk over the attempts in list order.
void fill_in_results(ranking_matrices& m, bool last_result);
// The same on matrices and maps made one by one.
void fill_in_best_results(int32_t group_id, ranking_matrix solved, ranking_matrix preliminary, ranking_matrix tests,
                          ranking_matrix points, ranking_matrix failed, ranking_matrix time, ranking_matrix ntests,
                          const int32_t* user_map, const int32_t* problem_map);
void fill_in_last_results(int32_t group_id, ranking_matrix solved, ranking_matrix preliminary, ranking_matrix tests,
                          ranking_matrix points, ranking_matrix failed, ranking_matrix time, ranking_matrix ntests,
                          const int32_t* user_map, const int32_t* problem_map);

// Writes one row per participant, in participant order, into rows (room for
// m.participants rows).
void find_totals(const ranking_matrices& m, ranking_row* rows);
void find_totals(int32_t group_id, ranking_row* rows, ranking_matrix solved, ranking_matrix points, ranking_matrix time,
                 ranking_matrix failed, const int32_t* user_map, const int32_t* problem_map);

// True when a (just before b) must move behind b.
using row_comparison = bool (*)(const ranking_row& a, const ranking_row& b);
bool compare_by_solved_and_time(const ranking_row& a, const ranking_row& b);
bool compare_by_solved_and_attempts(const ranking_row& a, const ranking_row& b);
bool compare_by_points(const ranking_row& a, const ranking_row& b);

// Stable: rows that compare equal keep their order.
void sort_rows(ranking_row* rows, int32_t count, row_comparison compare);
