/*
 * Builds one group's ranking table as a msg_ranking payload. make_rankings takes one view of the
 * options and lets choose_table pick a row order and one of six formats. It then fills the
 * matrices, totals and sorts the rows, and passes them to the matching writer. Every writer goes
 * through write_table, which appends the 12-byte head straight to the buffer, stages all cells in
 * a cell_writer and flushes once at the end. The finished buffer's data becomes the caller's
 * table.
 */
#include "engine/ranking/ranking_tables.h"

#include <cstring>
#include <initializer_list>

#include "engine/base/logs.h"
#include "engine/base/memory.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/ranking/cell_writer.h"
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
    // Reached only for a value outside the enumerators, which is then logged with an empty name.
    return "";
}

struct table_choice {
    row_comparison order;  // null: the rows stay in user list order
    table_format format;
};

// Groups 0 and 1 (and any negative id) follow the contest options; the
// groups above them always get the pupils' order.
table_choice choose_table(int32_t group_id, bool brief) {
    // Groups 2 and above rank by solved and then fewest failed, showing passed-test counts unless
    // brief.
    if (group_id >= 2) {
        return {compare_by_solved_and_attempts,
                brief ? table_format::normal_for_pupil : table_format::normal_with_n_passed_tests};
    }
    if (contest_options.personal) {
        // A personal contest that is brief and not detailed shows only passed or not passed, with
        // the rows left in user list order.
        if (brief && !contest_options.detailed_ranking) return {nullptr, table_format::personal_simple};
        return {compare_by_points, table_format::personal_full};
    }
    // When time is not counted, rows rank by solved and then fewest failed, in the pupils' table
    // whatever brief says.
    if (contest_options.dont_count_time) return {compare_by_solved_and_attempts, table_format::normal_for_pupil};
    // Otherwise rows rank by solved and time, and brief chooses the short cells.
    return {compare_by_solved_and_time, brief ? table_format::normal_brief : table_format::normal_full};
}

// Lowest byte first, whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
void put_le32(unsigned char* out, int32_t value) {
    auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

// "+" for a solved cell, else "-".
char sign(const ranking_matrices& m, int32_t row, int32_t column) {
    // Only a cell of exactly 1 counts as solved.
    return m.solved[row][column] == 1 ? '+' : '-';
}

// "%s/%d": sign and failed attempts.
void sign_and_failed(cell_writer& out, const ranking_matrices& m, int32_t r, int32_t c) {
    // A solved cell with no failed attempts reads "+/0".
    out.character(sign(m, r, c));
    out.character('/');
    out.number(m.failed[r][c]);
}

// "%s/%d, %d of %d": sign, failed, tests passed, number of tests.
void tests_cell(cell_writer& out, const ranking_matrices& m, int32_t r, int32_t c) {
    // Example: a problem solved after 2 failed attempts, with 7 of 10 tests passed, gives "+/2, 7
    // of 10".
    sign_and_failed(out, m, r, c);
    out.text(", ");
    out.number(m.tests[r][c]);
    out.text(" of ");
    out.number(m.ntests[r][c]);
    out.end_cell();
}

void number_cell(cell_writer& out, int32_t value) {
    out.number(value);
    out.end_cell();
}

// Every format shares this shape: the User column, one column per existing
// problem of the group (the matrices' columns, in problems list order), then
// the format's own columns. problem_cell(out, row, column) writes one problem
// cell and after_cells(out, ranking_row, place) the cells behind the problems.
template <typename ProblemCell, typename AfterCells>
void write_table(const ranking_matrices& m, const ranking_row* rows, std::initializer_list<const char*> headers_after,
                 growing_buffer& buffer, int32_t& length, ProblemCell problem_cell, AfterCells after_cells) {
    // Example: 4 problems plus the three headers Solved, Time and Place give 8 columns; the row
    // count adds the header row to the participants.
    int32_t columns = 1 + m.problem_count + static_cast<int32_t>(headers_after.size());
    // The head goes into the buffer before out exists, so it comes before every staged cell.
    say_columns_and_rows(columns, m.participants + 1, buffer);

    cell_writer out(buffer);
    out.text("User");
    out.end_cell();
    for (int32_t k = 0; k < m.problem_count; ++k) {
        // The letters go on past 'Z' through the character set, as "%c" of
        // 65 + k did; a letter that comes out as the zero byte is an empty cell.
        char letter = static_cast<char>(65 + k);
        if (letter != '\0') out.character(letter);
        out.end_cell();
    }
    for (const char* header : headers_after) {
        out.text(header);
        out.end_cell();
    }

    for (int32_t i = 0; i < m.participants; ++i) {
        // rows is in sorted order, so each row's user is mapped back to its matrix row instead of
        // using i.
        const ranking_row& row = rows[i];
        out.text(users[row.user].name);
        out.end_cell();
        int32_t matrix_row = m.user_map[row.user];
        for (int32_t column = 0; column < m.problem_count; ++column) problem_cell(out, matrix_row, column);
        // Places are positions in the sorted array, counting up from 1, so rows with equal totals
        // still get different places.
        after_cells(out, row, i + 1);
    }
    // Staged cells reach the buffer only here, so length must be read after the flush.
    out.flush();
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

void write_normal_full(const ranking_matrices& m, const ranking_row* rows, growing_buffer& buffer, int32_t& length) {
    write_table(
        m, rows, {"Solved", "Time", "Place"}, buffer, length,
        [&](cell_writer& out, int32_t r, int32_t c) { tests_cell(out, m, r, c); },
        [](cell_writer& out, const ranking_row& row, int32_t place) {
            number_cell(out, row.solved);
            number_cell(out, row.time);
            number_cell(out, place);
        });
}

void write_normal_with_n_passed_tests(const ranking_matrices& m, const ranking_row* rows, growing_buffer& buffer,
                                      int32_t& length) {
    write_table(
        m, rows, {"Solved", "Place"}, buffer, length,
        [&](cell_writer& out, int32_t r, int32_t c) { tests_cell(out, m, r, c); },
        [](cell_writer& out, const ranking_row& row, int32_t place) {
            number_cell(out, row.solved);
            number_cell(out, place);
        });
}

void write_normal_brief(const ranking_matrices& m, const ranking_row* rows, growing_buffer& buffer, int32_t& length) {
    write_table(
        m, rows, {"Solved", "Time", "Place"}, buffer, length,
        [&](cell_writer& out, int32_t r, int32_t c) {
            // The same as the full cell without the tests part: an unsolved problem after 3 failed
            // attempts reads "-/3".
            sign_and_failed(out, m, r, c);
            out.end_cell();
        },
        [](cell_writer& out, const ranking_row& row, int32_t place) {
            number_cell(out, row.solved);
            number_cell(out, row.time);
            number_cell(out, place);
        });
}

void write_normal_for_pupil(const ranking_matrices& m, const ranking_row* rows, growing_buffer& buffer,
                            int32_t& length) {
    write_table(
        m, rows, {"Solved"}, buffer, length,
        [&](cell_writer& out, int32_t r, int32_t c) {
            sign_and_failed(out, m, r, c);
            out.end_cell();
        },
        [](cell_writer& out, const ranking_row& row, int32_t) { number_cell(out, row.solved); });
}

void write_personal_full(const ranking_matrices& m, const ranking_row* rows, growing_buffer& buffer, int32_t& length) {
    write_table(
        m, rows, {"Points", "Solved", "Place"}, buffer, length,
        [&](cell_writer& out, int32_t r, int32_t c) {
            // "%s/%d, %d pts"
            sign_and_failed(out, m, r, c);
            out.text(", ");
            // Example: a problem solved after 1 failed attempt, worth 40 points, gives "+/1, 40
            // pts".
            out.number(m.points[r][c]);
            out.text(" pts");
            out.end_cell();
        },
        [](cell_writer& out, const ranking_row& row, int32_t place) {
            number_cell(out, row.points);
            number_cell(out, row.solved);
            number_cell(out, place);
        });
}

void write_personal_simple(const ranking_matrices& m, const ranking_row* rows, growing_buffer& buffer,
                           int32_t& length) {
    write_table(
        m, rows, {}, buffer, length,
        [&](cell_writer& out, int32_t r, int32_t c) {
            // Reads the preliminary matrix, not solved, and adds no columns after the problems, so
            // the table has 1 + problem_count columns.
            out.text(m.preliminary[r][c] == 1 ? "passed" : "not passed");
            out.end_cell();
        },
        [](cell_writer&, const ranking_row&, int32_t) {});
}

void make_rankings(int32_t group_id, bool brief, char*& table, int32_t& length) {
    log_message("...Going to create the rankings for group %d:\n", group_id);

    // The console may change options meanwhile; one table follows one view of them.
    const bool last_result = contest_options.use_last_result;
    const table_choice choice = choose_table(group_id, brief);

    ranking_matrices m(group_id);
    // rows must hold m.participants entries, which is the number of rows find_totals writes.
    uint32_t rows_size = static_cast<uint32_t>(m.participants) * sizeof(ranking_row);
    auto* rows = static_cast<ranking_row*>(allocate(rows_size, "make_rankings"));
    std::memset(rows, 0, rows_size);

    log_message("\tFilling in the results...");
    fill_in_results(m, last_result);
    log_message("done.\n");

    log_message("\tFinding totals...........");
    find_totals(m, rows);
    log_message("done.\n");

    log_message("\tSorting..................");
    if (choice.order != nullptr) sort_rows(rows, m.participants, choice.order);
    log_message("done.\n");

    growing_buffer buffer;
    // Every enumerator has a case below, so one writer always runs and stores the final length.
    length = 0;
    log_message("\tWriting result in '%s' format...", format_name(choice.format));
    switch (choice.format) {
    case table_format::normal_full: write_normal_full(m, rows, buffer, length); break;
    case table_format::normal_with_n_passed_tests: write_normal_with_n_passed_tests(m, rows, buffer, length); break;
    case table_format::normal_brief: write_normal_brief(m, rows, buffer, length); break;
    case table_format::normal_for_pupil: write_normal_for_pupil(m, rows, buffer, length); break;
    case table_format::personal_full: write_personal_full(m, rows, buffer, length); break;
    case table_format::personal_simple: write_personal_simple(m, rows, buffer, length); break;
    }
    log_message("done.\n");
    // The buffer's block is handed over as the table. The matrices are given back when m goes out
    // of scope at the end of this function.
    table = buffer.data;
    release(rows);
}
