#include "engine/ranking/ranking_tables.h"

#include <cstring>
#include <initializer_list>

#include "engine/base/logs.h"
#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "wire/message_codes.h"

namespace {

enum class table_format {
    normal_full,
    normal_with_n_passed_tests,
    normal_brief,
    normal_for_pupil,
    personal_full,
    personal_simple,
};

const char* format_name(table_format format) {
    switch (format) {
    case table_format::normal_full: return "normal-full";
    case table_format::normal_with_n_passed_tests: return "normal-with-n-passed-tests";
    case table_format::normal_brief: return "normal-brief";
    case table_format::normal_for_pupil: return "normal-for-pupil";
    case table_format::personal_full: return "personal-full";
    case table_format::personal_simple: return "personal-simple";
    }
    return "";
}

struct table_choice {
    row_comparison order;  // null: the rows stay in user list order
    table_format format;
};

// Groups 0 and 1 (and any negative id) follow the contest options; the
// groups above them always get the pupils' order.
table_choice choose_table(int32_t group_id, bool brief) {
    if (group_id >= 2) {
        return {compare_by_solved_and_attempts,
                brief ? table_format::normal_for_pupil : table_format::normal_with_n_passed_tests};
    }
    if (personal) {
        if (brief && !detailed_ranking) return {nullptr, table_format::personal_simple};
        return {compare_by_points, table_format::personal_full};
    }
    if (dont_count_time) return {compare_by_solved_and_attempts, table_format::normal_for_pupil};
    return {compare_by_solved_and_time, brief ? table_format::normal_brief : table_format::normal_full};
}

void put_le32(unsigned char* out, int32_t value) {
    auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

const char* sign(ranking_matrix solved, int32_t row, int32_t column) {
    return solved[row][column] == 1 ? "+" : "-";
}

// Every format shares this shape: the User column, one column per existing
// problem of the group in problems list order, then the format's own
// columns. problem_cell(buffer, row, column) writes one problem cell and
// after_cells(buffer, ranking_row, place) the cells behind the problems.
template <typename ProblemCell, typename AfterCells>
void write_table(int32_t group_id, int32_t participants, int32_t problem_count, const ranking_row* rows,
                 std::initializer_list<const char*> headers_after, const int32_t* user_map, const int32_t* problem_map,
                 growing_buffer& buffer, int32_t& length, ProblemCell problem_cell, AfterCells after_cells) {
    int32_t columns = 1 + problem_count + static_cast<int32_t>(headers_after.size());
    say_columns_and_rows(columns, participants + 1, buffer);

    psprintf_cell(buffer, "User");
    for (int32_t k = 0; k < problem_count; ++k) psprintf_cell(buffer, "%c", 65 + k);
    for (const char* header : headers_after) psprintf_cell(buffer, "%s", header);

    for (int32_t i = 0; i < participants; ++i) {
        const ranking_row& row = rows[i];
        psprintf_cell(buffer, "%s", users[row.user].name);
        int32_t matrix_row = user_map[row.user];
        for (int32_t p = 0; p < problems_count; ++p)
            if (problems[p].existing && problems[p].group_id == group_id)
                problem_cell(buffer, matrix_row, problem_map[p]);
        after_cells(buffer, row, i + 1);
    }
    length = buffer.length;
}

}  // namespace

void say_columns_and_rows(int32_t columns, int32_t rows, growing_buffer& buffer) {
    unsigned char head[12];
    put_le32(head, static_cast<int32_t>(wire::msg_ranking));
    put_le32(head + 4, columns);
    put_le32(head + 8, rows);
    append_bytes(buffer, head, sizeof head, "say_columns_and_rows");
}

void write_normal_full(int32_t group_id, int32_t participants, int32_t problem_count, const ranking_row* rows,
                       ranking_matrix solved, ranking_matrix failed, ranking_matrix tests, ranking_matrix ntests,
                       const int32_t* user_map, const int32_t* problem_map, growing_buffer& buffer, int32_t& length) {
    write_table(
        group_id, participants, problem_count, rows, {"Solved", "Time", "Place"}, user_map, problem_map, buffer, length,
        [&](growing_buffer& out, int32_t r, int32_t c) {
            psprintf_cell(out, "%s/%d, %d of %d", sign(solved, r, c), failed[r][c], tests[r][c], ntests[r][c]);
        },
        [](growing_buffer& out, const ranking_row& row, int32_t place) {
            psprintf_cell(out, "%d", row.solved);
            psprintf_cell(out, "%d", row.time);
            psprintf_cell(out, "%d", place);
        });
}

void write_normal_with_n_passed_tests(int32_t group_id, int32_t participants, int32_t problem_count,
                                      const ranking_row* rows, ranking_matrix solved, ranking_matrix failed,
                                      ranking_matrix tests, ranking_matrix ntests, const int32_t* user_map,
                                      const int32_t* problem_map, growing_buffer& buffer, int32_t& length) {
    write_table(
        group_id, participants, problem_count, rows, {"Solved", "Place"}, user_map, problem_map, buffer, length,
        [&](growing_buffer& out, int32_t r, int32_t c) {
            psprintf_cell(out, "%s/%d, %d of %d", sign(solved, r, c), failed[r][c], tests[r][c], ntests[r][c]);
        },
        [](growing_buffer& out, const ranking_row& row, int32_t place) {
            psprintf_cell(out, "%d", row.solved);
            psprintf_cell(out, "%d", place);
        });
}

void write_normal_brief(int32_t group_id, int32_t participants, int32_t problem_count, const ranking_row* rows,
                        ranking_matrix solved, ranking_matrix failed, const int32_t* user_map,
                        const int32_t* problem_map, growing_buffer& buffer, int32_t& length) {
    write_table(
        group_id, participants, problem_count, rows, {"Solved", "Time", "Place"}, user_map, problem_map, buffer, length,
        [&](growing_buffer& out, int32_t r, int32_t c) {
            psprintf_cell(out, "%s/%d", sign(solved, r, c), failed[r][c]);
        },
        [](growing_buffer& out, const ranking_row& row, int32_t place) {
            psprintf_cell(out, "%d", row.solved);
            psprintf_cell(out, "%d", row.time);
            psprintf_cell(out, "%d", place);
        });
}

void write_normal_for_pupil(int32_t group_id, int32_t participants, int32_t problem_count, const ranking_row* rows,
                            ranking_matrix solved, ranking_matrix failed, const int32_t* user_map,
                            const int32_t* problem_map, growing_buffer& buffer, int32_t& length) {
    write_table(
        group_id, participants, problem_count, rows, {"Solved"}, user_map, problem_map, buffer, length,
        [&](growing_buffer& out, int32_t r, int32_t c) {
            psprintf_cell(out, "%s/%d", sign(solved, r, c), failed[r][c]);
        },
        [](growing_buffer& out, const ranking_row& row, int32_t) { psprintf_cell(out, "%d", row.solved); });
}

void write_personal_full(int32_t group_id, int32_t participants, int32_t problem_count, const ranking_row* rows,
                         ranking_matrix solved, ranking_matrix failed, ranking_matrix points, const int32_t* user_map,
                         const int32_t* problem_map, growing_buffer& buffer, int32_t& length) {
    write_table(
        group_id, participants, problem_count, rows, {"Points", "Solved", "Place"}, user_map, problem_map, buffer,
        length,
        [&](growing_buffer& out, int32_t r, int32_t c) {
            psprintf_cell(out, "%s/%d, %d pts", sign(solved, r, c), failed[r][c], points[r][c]);
        },
        [](growing_buffer& out, const ranking_row& row, int32_t place) {
            psprintf_cell(out, "%d", row.points);
            psprintf_cell(out, "%d", row.solved);
            psprintf_cell(out, "%d", place);
        });
}

void write_personal_simple(int32_t group_id, int32_t participants, int32_t problem_count, const ranking_row* rows,
                           ranking_matrix preliminary, const int32_t* user_map, const int32_t* problem_map,
                           growing_buffer& buffer, int32_t& length) {
    write_table(
        group_id, participants, problem_count, rows, {}, user_map, problem_map, buffer, length,
        [&](growing_buffer& out, int32_t r, int32_t c) {
            psprintf_cell(out, "%s", preliminary[r][c] == 1 ? "passed" : "not passed");
        },
        [](growing_buffer&, const ranking_row&, int32_t) {});
}

void make_rankings(int32_t group_id, bool brief, char*& table, int32_t& length) {
    log_message("...Going to create the rankings for group %d:\n", group_id);

    // The console may change options meanwhile; one table follows one view of them.
    const bool last_result = use_last_result;
    const table_choice choice = choose_table(group_id, brief);

    int32_t participants = count_group_users(group_id);
    int32_t problem_count = count_group_problems(group_id);
    int32_t* user_map = make_map_of_user_ids(group_id);
    int32_t* problem_map = make_map_of_problems_ids(group_id);
    ranking_matrix solved = make_matrix(problem_count, participants);
    ranking_matrix preliminary = make_matrix(problem_count, participants);
    ranking_matrix tests = make_matrix(problem_count, participants);
    ranking_matrix points = make_matrix(problem_count, participants);
    ranking_matrix failed = make_matrix(problem_count, participants);
    ranking_matrix time = make_matrix(problem_count, participants);
    ranking_matrix ntests = make_matrix(problem_count, participants);
    uint32_t rows_size = static_cast<uint32_t>(participants) * sizeof(ranking_row);
    auto* rows = static_cast<ranking_row*>(allocate(rows_size, "make_rankings"));
    std::memset(rows, 0, rows_size);

    log_message("\tFilling in the results...");
    if (last_result)
        fill_in_last_results(group_id, solved, preliminary, tests, points, failed, time, ntests, user_map, problem_map);
    else
        fill_in_best_results(group_id, solved, preliminary, tests, points, failed, time, ntests, user_map, problem_map);
    log_message("done.\n");

    log_message("\tFinding totals...........");
    find_totals(group_id, rows, solved, points, time, failed, user_map, problem_map);
    log_message("done.\n");

    log_message("\tSorting..................");
    if (choice.order != nullptr) sort_rows(rows, participants, choice.order);
    log_message("done.\n");

    growing_buffer buffer;
    length = 0;
    log_message("\tWriting result in '%s' format...", format_name(choice.format));
    switch (choice.format) {
    case table_format::normal_full:
        write_normal_full(group_id, participants, problem_count, rows, solved, failed, tests, ntests, user_map,
                          problem_map, buffer, length);
        break;
    case table_format::normal_with_n_passed_tests:
        write_normal_with_n_passed_tests(group_id, participants, problem_count, rows, solved, failed, tests, ntests,
                                         user_map, problem_map, buffer, length);
        break;
    case table_format::normal_brief:
        write_normal_brief(group_id, participants, problem_count, rows, solved, failed, user_map, problem_map, buffer,
                           length);
        break;
    case table_format::normal_for_pupil:
        write_normal_for_pupil(group_id, participants, problem_count, rows, solved, failed, user_map, problem_map,
                               buffer, length);
        break;
    case table_format::personal_full:
        write_personal_full(group_id, participants, problem_count, rows, solved, failed, points, user_map, problem_map,
                            buffer, length);
        break;
    case table_format::personal_simple:
        write_personal_simple(group_id, participants, problem_count, rows, preliminary, user_map, problem_map, buffer,
                              length);
        break;
    }
    log_message("done.\n");
    table = buffer.data;

    release(rows);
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
