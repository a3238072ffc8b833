// Ranking tables byte for byte: the format that group, brief flag and
// options choose, the order of the rows, every cell, and the log lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/memory.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/ranking/ranking_tables.h"
#include "tests/support/model_reset.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::read_file_text;
using test_support::write_file;

using cells = std::vector<std::vector<std::string>>;

// A fraction of a day, as in the computation tests. at(10, 0) ≈ 0.416667 is the start that SetUp
// sets.
double at(int hour, double minute) {
    return hour / 24.0 + minute / 1440.0;
}

// Half a minute into the given minute after the 10:00 start, clear of the
// whole-minute truncation (covered with the computation).
double after_start(int minute) {
    // after_start(35) is 10:35:30, which counts as minute 35.
    return at(10, minute + 0.5);
}

// A decoded block: the three header integers, then the cell texts row by row. The defaulted ==
// compares all of them.
struct table {
    int32_t code = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    cells rows_of_cells;
    bool operator==(const table&) const = default;
};

// Prints one line per row with each cell in brackets, so a failed comparison shows both tables.
std::ostream& operator<<(std::ostream& out, const table& t) {
    out << "{code " << t.code << ", columns " << t.columns << ", rows " << t.rows << "\n";
    for (const auto& row : t.rows_of_cells) {
        for (const auto& cell : row) out << " [" << cell << "]";
        out << "\n";
    }
    return out << "}";
}

// Appends value as four bytes, low byte first, whatever the host's byte order. For example, 265
// becomes 09 01 00 00.
void put_le32(std::string& out, int32_t value) {
    auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(bits >> (8 * i)));
}

int32_t get_le32(const std::string& in, size_t at) {
    uint32_t bits = 0;
    // Each byte passes through unsigned char, so a byte of 0x80 or more is not sign-extended
    // before it is shifted.
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return static_cast<int32_t>(bits);
}

// Builds the expected block: code 265, the column count, the row count (header row included), then
// every cell's text followed by a zero byte, row after row.
std::string block_of(int32_t columns, const cells& rows) {
    std::string block;
    put_le32(block, 265);
    put_le32(block, columns);
    put_le32(block, static_cast<int32_t>(rows.size()));
    for (const auto& row : rows)
        for (const auto& cell : row) block.append(cell).push_back('\0');
    return block;
}

// Reads a block the way a client does, walking the zero bytes; only for a
// readable failure message, the bytes themselves are compared as well.
table decode(const std::string& block) {
    table t;
    // A block shorter than its 12-byte header decodes to an empty table rather than being read
    // past its end.
    if (block.size() < 12) return t;
    t.code = get_le32(block, 0);
    t.columns = get_le32(block, 4);
    t.rows = get_le32(block, 8);
    size_t at = 12;
    // Both loops stop at the end of the bytes. A block shorter than its header claims therefore
    // decodes to fewer cells, and the comparison reports the difference.
    for (int32_t r = 0; r < t.rows && at < block.size(); ++r) {
        std::vector<std::string> row;
        for (int32_t c = 0; c < t.columns && at < block.size(); ++c) {
            size_t end = block.find('\0', at);
            // A final cell with no zero byte runs to the end of the block.
            if (end == std::string::npos) end = block.size();
            row.push_back(block.substr(at, end - at));
            at = end + 1;
        }
        t.rows_of_cells.push_back(row);
    }
    return t;
}

// The four contest options that select the table format and the result rule. All false is the
// default applied before each test.
struct option_set {
    bool personal = false;
    bool dont_count_time = false;
    bool detailed_ranking = false;
    bool use_last_result = false;
};

class ranking_tables : public test_support::in_temp_dir {
protected:
    void SetUp() override {
        // The four flags and the start are globals, so they are saved here and restored in
        // TearDown.
        saved_ = {contest_options.personal, contest_options.dont_count_time, contest_options.detailed_ranking,
                  contest_options.use_last_result};
        saved_start_ = contest_options.start_time;
        contest_options.start_time = at(10, 0);
        apply({});
    }
    void TearDown() override {
        // The model is reset first, then the saved flags and start are put back.
        test_support::reset_model();
        apply(saved_);
        contest_options.start_time = saved_start_;
    }

    static void apply(const option_set& o) {
        contest_options.personal = o.personal;
        contest_options.dont_count_time = o.dont_count_time;
        contest_options.detailed_ranking = o.detailed_ranking;
        contest_options.use_last_result = o.use_last_result;
    }

    static void add_test_problem(int32_t group_id, const std::string& directory, int32_t ntests, bool existing) {
        std::string config = "title=" + directory + "\n";
        // A missing ntests line later shows as "of -1" in the full cells.
        if (ntests >= 0) config += "ntests=" + std::to_string(ntests) + "\n";
        write_file(directory + "/.config", config);
        add_problem(group_id, directory.c_str(), existing);
    }

    // The contest that most tests rank: group g, with neighbours in group g + 1.
    //
    // users:    0 dan (g)  1 ann (g)  2 carl (g, removed)  3 eve (g + 1)  4 bob (g)  5 fay (g)
    // problems: 0 p1 (g, 5 tests)  1 p2 (g, no number of tests)  2 p3 (g, removed)
    //           3 p4 (g + 1)  4 p5 (g, 3 tests)
    // So the columns are A = p1, B = p2, C = p5 and the participants, in list
    // order, dan, ann, bob, fay.
    static void build_contest(int32_t g) {
        // Users and problems are added in the index order the diagram gives, because the attempts
        // below refer to them by list index.
        add_user(g, "dan", "x", true);
        add_user(g, "ann", "x", true);
        add_user(g, "carl", "x", false);
        add_user(g + 1, "eve", "x", true);
        add_user(g, "bob", "x", true);
        add_user(g, "fay", "x", true);
        add_test_problem(g, "p1", 5, true);
        add_test_problem(g, "p2", -1, true);
        add_test_problem(g, "p3", 4, false);
        add_test_problem(g + 1, "p4", 6, true);
        add_test_problem(g, "p5", 3, true);
        // user, problem, time, preliminary, normal, tests, points
        add_attempt(1, 0, after_start(12), true, false, 2, 10);  // ann p1 fails
        add_attempt(1, 0, after_start(35), true, true, 5, 40);   // ann p1 passes at 35
        add_attempt(1, 1, at(9, 50), true, true, 3, 20);         // ann p2 passes before the start: 0 minutes
        add_attempt(4, 0, after_start(15), true, true, 5, 50);   // bob p1 passes at 15
        add_attempt(4, 4, after_start(23), true, false, 1, 5);   // bob p5 fails
        add_attempt(4, 4, after_start(40), true, true, 3, 30);   // bob p5 passes at 40
        add_attempt(2, 0, after_start(15), true, true, 5, 50);   // removed user
        add_attempt(0, 2, after_start(15), true, true, 4, 40);   // removed problem
        add_attempt(0, 3, after_start(15), true, true, 6, 60);   // problem of the other group
        add_attempt(3, 0, after_start(15), true, true, 5, 50);   // user of the other group
        add_attempt(99, 0, after_start(15), true, true, 5, 50);  // no such user
        add_attempt(0, 99, after_start(15), true, true, 5, 50);  // no such problem
        add_attempt(0, -1, after_start(15), true, true, 5, 50);
        // Under the last rule this attempt decides ann's p1: unsolved, 4 tests and 0 points.
        add_attempt(1, 0, after_start(45), false, false, 4, 0);  // ann p1 fails after her pass
        add_attempt(0, 4, after_start(36), true, false, 2, 15);  // dan p5 fails
    }

    // Runs make_rankings and copies its block into a string. length starts at -1, so a call that
    // sets no length yields an empty string. The block is released in every case.
    static std::string make(int32_t group_id, bool brief) {
        char* block = nullptr;
        int32_t length = -1;
        make_rankings(group_id, brief, block, length);
        EXPECT_NE(block, nullptr);
        std::string bytes = block == nullptr || length < 0 ? std::string() : std::string(block, length);
        release(block);
        return bytes;
    }

private:
    option_set saved_;
    double saved_start_ = 0;
};

// Compares the decoded tables first, which gives cell-by-cell failure messages. It then compares
// size and exact bytes, which also catches bytes the decoder skips, such as any past the last row.
void expect_table(const std::string& got, int32_t columns, const cells& rows) {
    std::string expected = block_of(columns, rows);
    EXPECT_EQ(decode(got), decode(expected));
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the bytes differ";
}

// Figures of the contest above (best result / last result):
//   dan: p5 failed once (prelim 1, 2 tests, 15 pts)       solved 0, time 0, failed 1, points 15 / 15
//   ann: p1 fail, pass at 35, fail; p2 passed at minute 0  solved 2, time 75, failed 2, points 60
//        last result: p1 unsolved (time cell 35 stays)     solved 1, time 35, failed 2, points 20
//   bob: p1 passed at 15; p5 fail, pass at 40              solved 2, time 75, failed 1, points 80
//   fay: nothing                                           all 0
struct table_case {
    const char* format;
    int32_t group_id;
    bool brief;
    option_set options;
    int32_t columns;
    cells rows;
};

// A cell reads sign/failed: ann's p1 "+/2" is solved after two failed attempts under the best
// rule. Full cells add passed tests "of" ntests. ann's time is 35 + 2 * 20 + 0 = 75. ann and bob
// tie on 2 solved and 75, so list order places ann first.
TEST_F(ranking_tables, every_format_under_both_result_rules) {
    const option_set last{.use_last_result = true};
    // The pupil and n-passed formats order by solved, then by failed: bob (1) before ann (2), and
    // fay (0) before dan (1). personal-full orders by points: 80, 60, 15, 0. personal-simple keeps
    // list order and marks a problem "passed" after a preliminary pass, so dan's p5 reads
    // "passed".
    const table_case cases[] = {
        {"normal-brief",
         0,
         true,
         {},
         7,
         {{"User", "A", "B", "C", "Solved", "Time", "Place"},
          {"ann", "+/2", "+/0", "-/0", "2", "75", "1"},
          {"bob", "+/0", "-/0", "+/1", "2", "75", "2"},
          {"dan", "-/0", "-/0", "-/1", "0", "0", "3"},
          {"fay", "-/0", "-/0", "-/0", "0", "0", "4"}}},
        {"normal-brief",
         0,
         true,
         last,
         7,
         {{"User", "A", "B", "C", "Solved", "Time", "Place"},
          {"bob", "+/0", "-/0", "+/1", "2", "75", "1"},
          {"ann", "-/2", "+/0", "-/0", "1", "35", "2"},
          {"dan", "-/0", "-/0", "-/1", "0", "0", "3"},
          {"fay", "-/0", "-/0", "-/0", "0", "0", "4"}}},
        {"normal-full",
         1,
         false,
         {},
         7,
         {{"User", "A", "B", "C", "Solved", "Time", "Place"},
          {"ann", "+/2, 5 of 5", "+/0, 3 of -1", "-/0, 0 of 3", "2", "75", "1"},
          {"bob", "+/0, 5 of 5", "-/0, 0 of -1", "+/1, 3 of 3", "2", "75", "2"},
          {"dan", "-/0, 0 of 5", "-/0, 0 of -1", "-/1, 2 of 3", "0", "0", "3"},
          {"fay", "-/0, 0 of 5", "-/0, 0 of -1", "-/0, 0 of 3", "0", "0", "4"}}},
        {"normal-full",
         1,
         false,
         last,
         7,
         {{"User", "A", "B", "C", "Solved", "Time", "Place"},
          {"bob", "+/0, 5 of 5", "-/0, 0 of -1", "+/1, 3 of 3", "2", "75", "1"},
          {"ann", "-/2, 4 of 5", "+/0, 3 of -1", "-/0, 0 of 3", "1", "35", "2"},
          {"dan", "-/0, 0 of 5", "-/0, 0 of -1", "-/1, 2 of 3", "0", "0", "3"},
          {"fay", "-/0, 0 of 5", "-/0, 0 of -1", "-/0, 0 of 3", "0", "0", "4"}}},
        {"normal-for-pupil",
         0,
         false,
         {.dont_count_time = true},
         5,
         {{"User", "A", "B", "C", "Solved"},
          {"bob", "+/0", "-/0", "+/1", "2"},
          {"ann", "+/2", "+/0", "-/0", "2"},
          {"fay", "-/0", "-/0", "-/0", "0"},
          {"dan", "-/0", "-/0", "-/1", "0"}}},
        {"normal-for-pupil",
         2,
         true,
         {.personal = true, .use_last_result = true},
         5,
         {{"User", "A", "B", "C", "Solved"},
          {"bob", "+/0", "-/0", "+/1", "2"},
          {"ann", "-/2", "+/0", "-/0", "1"},
          {"fay", "-/0", "-/0", "-/0", "0"},
          {"dan", "-/0", "-/0", "-/1", "0"}}},
        {"normal-with-n-passed-tests",
         2,
         false,
         {.personal = true, .dont_count_time = true},
         6,
         {{"User", "A", "B", "C", "Solved", "Place"},
          {"bob", "+/0, 5 of 5", "-/0, 0 of -1", "+/1, 3 of 3", "2", "1"},
          {"ann", "+/2, 5 of 5", "+/0, 3 of -1", "-/0, 0 of 3", "2", "2"},
          {"fay", "-/0, 0 of 5", "-/0, 0 of -1", "-/0, 0 of 3", "0", "3"},
          {"dan", "-/0, 0 of 5", "-/0, 0 of -1", "-/1, 2 of 3", "0", "4"}}},
        {"normal-with-n-passed-tests",
         7,
         false,
         last,
         6,
         {{"User", "A", "B", "C", "Solved", "Place"},
          {"bob", "+/0, 5 of 5", "-/0, 0 of -1", "+/1, 3 of 3", "2", "1"},
          {"ann", "-/2, 4 of 5", "+/0, 3 of -1", "-/0, 0 of 3", "1", "2"},
          {"fay", "-/0, 0 of 5", "-/0, 0 of -1", "-/0, 0 of 3", "0", "3"},
          {"dan", "-/0, 0 of 5", "-/0, 0 of -1", "-/1, 2 of 3", "0", "4"}}},
        {"personal-full",
         0,
         false,
         {.personal = true},
         7,
         {{"User", "A", "B", "C", "Points", "Solved", "Place"},
          {"bob", "+/0, 50 pts", "-/0, 0 pts", "+/1, 30 pts", "80", "2", "1"},
          {"ann", "+/2, 40 pts", "+/0, 20 pts", "-/0, 0 pts", "60", "2", "2"},
          {"dan", "-/0, 0 pts", "-/0, 0 pts", "-/1, 15 pts", "15", "0", "3"},
          {"fay", "-/0, 0 pts", "-/0, 0 pts", "-/0, 0 pts", "0", "0", "4"}}},
        {"personal-full",
         1,
         true,
         {.personal = true, .detailed_ranking = true, .use_last_result = true},
         7,
         {{"User", "A", "B", "C", "Points", "Solved", "Place"},
          {"bob", "+/0, 50 pts", "-/0, 0 pts", "+/1, 30 pts", "80", "2", "1"},
          {"ann", "-/2, 0 pts", "+/0, 20 pts", "-/0, 0 pts", "20", "1", "2"},
          {"dan", "-/0, 0 pts", "-/0, 0 pts", "-/1, 15 pts", "15", "0", "3"},
          {"fay", "-/0, 0 pts", "-/0, 0 pts", "-/0, 0 pts", "0", "0", "4"}}},
        {"personal-simple",
         0,
         true,
         {.personal = true, .dont_count_time = true},
         4,
         {{"User", "A", "B", "C"},
          {"dan", "not passed", "not passed", "passed"},
          {"ann", "passed", "passed", "not passed"},
          {"bob", "passed", "not passed", "passed"},
          {"fay", "not passed", "not passed", "not passed"}}},
        {"personal-simple",
         1,
         true,
         {.personal = true, .use_last_result = true},
         4,
         {{"User", "A", "B", "C"},
          {"dan", "not passed", "not passed", "passed"},
          {"ann", "not passed", "passed", "not passed"},
          {"bob", "passed", "not passed", "passed"},
          {"fay", "not passed", "not passed", "not passed"}}},
    };
    for (const table_case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + (c.options.use_last_result ? ", last result" : ", best result") +
                     ", group " + std::to_string(c.group_id));
        // Each case resets and rebuilds the contest under its own group id, because the group
        // takes part in choosing the format.
        test_support::reset_model();
        build_contest(c.group_id);
        apply(c.options);
        // Removing .messages first leaves only this case's log lines in the file that is read
        // below.
        std::remove(".messages");
        expect_table(make(c.group_id, c.brief), c.columns, c.rows);
        EXPECT_NE(
            read_file_text(".messages").find(std::string("\tWriting result in '") + c.format + "' format...done.\n"),
            std::string::npos);
    }
}

// One row per line of the choice of order and format for groups 0 and 1
// (and negative ids), and for the groups above them.
TEST_F(ranking_tables, group_brief_flag_and_options_choose_the_format_and_the_log_tells_it) {
    struct choice_case {
        int32_t group_id;
        bool brief;
        option_set options;
        const char* format;
    };
    // In these cases, groups 2 and above give normal-for-pupil when brief and
    // normal-with-n-passed-tests otherwise, whatever the options. For groups 0, 1 and negative
    // ids, personal gives personal-simple when brief without detailed_ranking, and personal-full
    // otherwise. Without personal, dont_count_time gives normal-for-pupil; otherwise the brief
    // flag chooses between normal-brief and normal-full.
    const choice_case cases[] = {
        {0, true, {}, "normal-brief"},
        {1, true, {.detailed_ranking = true}, "normal-brief"},
        {0, false, {}, "normal-full"},
        {-1, false, {.detailed_ranking = true}, "normal-full"},
        {1, true, {.dont_count_time = true}, "normal-for-pupil"},
        {0, false, {.dont_count_time = true}, "normal-for-pupil"},
        {0, true, {.personal = true}, "personal-simple"},
        {1, true, {.personal = true, .dont_count_time = true}, "personal-simple"},
        {0, true, {.personal = true, .detailed_ranking = true}, "personal-full"},
        {1, false, {.personal = true}, "personal-full"},
        {-5, false, {.personal = true, .dont_count_time = true, .detailed_ranking = true}, "personal-full"},
        {2, true, {}, "normal-for-pupil"},
        {3, true, {.personal = true, .detailed_ranking = true}, "normal-for-pupil"},
        {2, false, {}, "normal-with-n-passed-tests"},
        {2, false, {.personal = true, .dont_count_time = true}, "normal-with-n-passed-tests"},
    };
    for (const choice_case& c : cases) {
        apply(c.options);
        std::remove(".messages");
        std::string block = make(c.group_id, c.brief);
        // The whole log file must equal these five lines, group id included, so any extra or
        // reordered line fails the check.
        std::string log = "...Going to create the rankings for group " + std::to_string(c.group_id) +
                          ":\n"
                          "\tFilling in the results...done.\n"
                          "\tFinding totals...........done.\n"
                          "\tSorting..................done.\n"
                          "\tWriting result in '" +
                          std::string(c.format) + "' format...done.\n";
        EXPECT_EQ(read_file_text(".messages"), log) << "group " << c.group_id << ", brief " << c.brief;
    }
}

// A group that no user and no problem carries still gives a well-formed
// table: the header row of its format only.
TEST_F(ranking_tables, groups_without_participants_or_problems_give_the_header_row_only) {
    // build_contest(0) adds records to groups 0 and 1 only, so groups -1, 5 and -3 have neither
    // participants nor problems.
    build_contest(0);
    struct empty_case {
        int32_t group_id;
        bool brief;
        option_set options;
        int32_t columns;
        std::vector<std::string> header;
    };
    // Group -1 full gives the normal-full header. Group 5 full gives normal-with-n-passed-tests,
    // which has no Time column. Personal brief gives personal-simple with User alone. The brief
    // pupil table gives User and Solved.
    const empty_case cases[] = {
        {-1, false, {}, 4, {"User", "Solved", "Time", "Place"}},
        {5, false, {}, 3, {"User", "Solved", "Place"}},
        {-1, true, {.personal = true}, 1, {"User"}},
        {-3, true, {.dont_count_time = true}, 2, {"User", "Solved"}},
    };
    for (const empty_case& c : cases) {
        SCOPED_TRACE(c.group_id);
        apply(c.options);
        expect_table(make(c.group_id, c.brief), c.columns, {c.header});
    }

    // Problems but no participants: the problem letters still head the table.
    test_support::reset_model();
    // The removed user makes the participant count 0 while two problems exist, so the table has 6
    // columns: User, A, B, Solved, Time, Place.
    add_user(0, "gone", "x", false);
    add_test_problem(0, "p1", 1, true);
    add_test_problem(0, "p2", 1, true);
    apply({});
    expect_table(make(0, false), 6, {{"User", "A", "B", "Solved", "Time", "Place"}});
}

TEST_F(ranking_tables, the_27th_problem_column_is_headed_by_the_left_square_bracket) {
    add_user(2, "ann", "x", true);
    // After Z the letters go on in the character set; they do not wrap around.
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\";
    // The header and the single row grow together, one problem per letter. The 28 letters give 1 +
    // 28 + 1 = 30 columns in the brief group-2 format, which ends with Solved.
    std::vector<std::string> header = {"User"};
    std::vector<std::string> row = {"ann"};
    for (char letter : letters) {
        // Directory names run from p1 to p28, taken from the header's current size, so each
        // problem gets its own directory.
        add_test_problem(2, "p" + std::to_string(header.size()), 1, true);
        header.push_back(std::string(1, letter));
        row.push_back("-/0");
    }
    header.push_back("Solved");
    row.push_back("0");
    expect_table(make(2, true), 30, {header, row});
}

TEST_F(ranking_tables, block_length_is_the_header_and_every_cell_with_its_zero) {
    build_contest(0);
    char* block = nullptr;
    int32_t length = 0;
    make_rankings(0, false, block, length);
    ASSERT_NE(block, nullptr);
    // 12 header bytes, plus each cell's text and its zero byte, added below.
    int32_t expected = 12;
    std::string bytes(block, length);
    table t = decode(bytes);
    for (const auto& r : t.rows_of_cells)
        for (const auto& c : r) expected += static_cast<int32_t>(c.size()) + 1;
    EXPECT_EQ(t.code, 265);
    // The header row and the four participants dan, ann, bob and fay.
    EXPECT_EQ(t.rows, 5);
    EXPECT_EQ(static_cast<int32_t>(t.rows_of_cells.size()), t.rows);
    EXPECT_EQ(length, expected);
    // The last cell's zero byte ends the block, so no bytes follow it.
    EXPECT_EQ(block[length - 1], '\0');
    release(block);
}

TEST_F(ranking_tables, say_columns_and_rows_appends_the_little_endian_header) {
    // The buffer starts with null data and receives "xy" first, so the header must be appended
    // after existing content rather than written at offset 0.
    growing_buffer buffer;
    buffer.data = nullptr;
    append_bytes(buffer, "xy", 2, "test");
    // Expected bytes: the code 265 as 09 01 00 00, 0x01020304 as 04 03 02 01, and -2 as FE FF FF
    // FF. Together with "xy" that makes 2 + 12 = 14 bytes.
    say_columns_and_rows(0x01020304, -2, buffer);
    ASSERT_EQ(buffer.length, 14);
    const unsigned char expected[] = {'x', 'y', 9, 1, 0, 0, 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(buffer.data, expected, sizeof expected), 0);
    release(buffer.data);
}

}  // namespace
