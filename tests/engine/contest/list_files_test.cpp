/*
 * Tests how the group, user and problem lists are loaded from and saved to ".groups", ".users" and
 * ".problems", and how check_users reports bad users. Each test runs in a temporary folder:
 * write_file prepares the input, the reload or save call runs, and read_file_text compares the
 * files and ".messages" with what is expected. Group lines hold a flag and a name; user lines hold
 * a group, a flag, a name and a password; problem lines hold a group, a flag and a directory. The
 * fixture catches every message box in a vector so that checks never wait for an answer.
 */
#include "engine/contest/list_files.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/boxes.h"
#include "engine/base/memory.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/contest/users_check.h"
#include "tests/support/model_reset.h"
#include "tests/support/temp_dir.h"

using test_support::file_exists;
using test_support::read_file_text;
using test_support::write_file;

namespace {

// Every box of the check is recorded instead of shown.
class list_files : public test_support::in_temp_dir {
protected:
    // Routes every box to the boxes vector as "caption: text" and answers ok, so check_users can
    // run without a window.
    list_files() {
        set_box_sink([this](const char* caption, const char* text, platform::box_icon icon, platform::box_buttons) {
            boxes.push_back(std::string(caption) + ": " + text);
            // Every box these tests can cause is a warning; any other icon fails the test.
            EXPECT_EQ(icon, platform::box_icon::warning);
            return platform::box_answer::ok;
        });
    }
    // The sink is unhooked before boxes is destroyed, because the lambda holds this and a later
    // box would otherwise write into a dead fixture.
    ~list_files() override {
        set_box_sink(nullptr);
        test_support::reset_model();
    }
    std::vector<std::string> boxes;
};

TEST_F(list_files, groups_read_back_byte_for_byte) {
    // The two blanks in "Senior  class" show that a name is the rest of the line, not a single
    // word.
    const std::string text = "1 Teachers\n0 Senior  class\n1 Juniors\n";
    write_file(".groups", text);
    ASSERT_TRUE(reload_groups());
    ASSERT_EQ(groups_count, 3);
    EXPECT_STREQ(groups[1].name, "Senior  class");  // inner blanks kept
    EXPECT_FALSE(groups[1].existing);
    EXPECT_TRUE(groups[2].existing);
    // Removing the file makes save_groups write it from the loaded records alone, so an equal text
    // proves a byte-for-byte round trip.
    std::filesystem::remove(".groups");
    ASSERT_TRUE(save_groups());
    EXPECT_EQ(read_file_text(".groups"), text);
}

TEST_F(list_files, crlf_line_ends_and_empty_lines_do_not_count_as_records) {
    // A trailing CR is dropped and blank lines, including a bare "\r\n", are skipped; only "1 A"
    // and "0 B" become records, and the save writes plain "\n" ends.
    write_file(".groups", "\r\n1 A\r\n\r\n\n0 B\r\n");
    ASSERT_TRUE(reload_groups());
    ASSERT_EQ(groups_count, 2);
    EXPECT_STREQ(groups[0].name, "A");
    EXPECT_STREQ(groups[1].name, "B");
    ASSERT_TRUE(save_groups());
    EXPECT_EQ(read_file_text(".groups"), "1 A\n0 B\n");
}

TEST_F(list_files, any_nonzero_flag_reads_as_existing) {
    // Both -1 and 7 read as existing; only 0 reads as removed.
    write_file(".groups", "-1 A\n7 B\n0 C\n");
    ASSERT_TRUE(reload_groups());
    ASSERT_EQ(groups_count, 3);
    EXPECT_TRUE(groups[0].existing);
    EXPECT_TRUE(groups[1].existing);
    EXPECT_FALSE(groups[2].existing);
}

TEST_F(list_files, user_lines_read_and_write_back) {
    struct {
        const char* line;
        int32_t group_id;
        bool existing;
        const char* name;
        const char* password;
        const char* written;
    } cases[] = {
        {"0 1 teacher secret", 0, true, "teacher", "secret", "0 1 teacher secret\n"},
        {"2 1 ann", 2, true, "ann", "", "2 1 ann \n"},
        {"1 0 bob pw extra words", 1, false, "bob", "pw", "1 0 bob pw\n"},
        {"3 1", 3, true, "", "", "3 1  \n"},
        {"-4 1 eve x", -4, true, "eve", "x", "-4 1 eve x\n"},
    };
    // Each line is written with a CRLF end. The expected output shows that a missing password is
    // written as an empty word after a blank ("2 1 ann \n"), that words past the password are
    // dropped, and that "3 1" loads as an existing user with an empty name.
    std::string file;
    std::string expected;
    for (const auto& c : cases) {
        file += std::string(c.line) + "\r\n";
        expected += c.written;
    }
    write_file(".users", file);
    ASSERT_TRUE(reload_users());
    ASSERT_EQ(users_count, static_cast<int32_t>(std::size(cases)));
    for (int32_t i = 0; i < users_count; ++i) {
        SCOPED_TRACE(cases[i].line);
        EXPECT_EQ(users[i].group_id, cases[i].group_id);
        EXPECT_EQ(users[i].existing, cases[i].existing);
        EXPECT_STREQ(users[i].name, cases[i].name);
        EXPECT_STREQ(users[i].password, cases[i].password);
    }
    ASSERT_TRUE(save_users());
    EXPECT_EQ(read_file_text(".users"), expected);
}

TEST_F(list_files, problems_keep_blanks_in_directories_and_take_titles_from_their_configuration) {
    // The title and ntests of problem "sum" come from sum/.config, not from the ".problems" line.
    write_file("sum/.config", "title=Sum of Two\nntests=12\n");
    const std::string text = "1 1 sum\n0 0 dir with  blanks\n";
    write_file(".problems", text);
    ASSERT_TRUE(reload_problems());
    ASSERT_EQ(problems_count, 2);
    EXPECT_STREQ(problems[0].directory, "sum");
    EXPECT_STREQ(problems[0].title, "Sum of Two");
    EXPECT_EQ(problems[0].ntests, 12);
    EXPECT_EQ(problems[0].group_id, 1);
    EXPECT_TRUE(problems[0].existing);
    EXPECT_STREQ(problems[1].directory, "dir with  blanks");
    EXPECT_FALSE(problems[1].existing);
    std::filesystem::remove(".problems");
    ASSERT_TRUE(save_problems());
    EXPECT_EQ(read_file_text(".problems"), text);
}

TEST_F(list_files, a_short_line_keeps_its_position_as_a_removed_record) {
    // In ".groups", "1" has no name and "x y" has no numeric flag, so records 1 and 2 are
    // incomplete; they are kept empty and removed, so "D" stays at index 3.
    write_file(".groups", "1 A\n1\nx y\n1 D\n");
    write_file(".users", "0 1 ann a\n5\n0 1 bob b\n");
    write_file(".problems", "1 1 p0\n1 1\n1 1 p2\n");
    ASSERT_TRUE(reload_groups());
    ASSERT_TRUE(reload_users());
    ASSERT_TRUE(reload_problems());

    ASSERT_EQ(groups_count, 4);
    EXPECT_STREQ(groups[3].name, "D");
    for (int32_t i : {1, 2}) {
        EXPECT_STREQ(groups[i].name, "");
        EXPECT_FALSE(groups[i].existing);
    }
    ASSERT_EQ(users_count, 3);
    EXPECT_STREQ(users[1].name, "");
    EXPECT_FALSE(users[1].existing);
    EXPECT_STREQ(users[2].name, "bob");
    // Because the incomplete record keeps its place, bob is still found at index 2.
    EXPECT_EQ(find_user("bob"), 2);
    ASSERT_EQ(problems_count, 3);
    EXPECT_STREQ(problems[1].directory, "");
    EXPECT_FALSE(problems[1].existing);
    EXPECT_STREQ(problems[2].directory, "p2");

    const std::string messages = read_file_text(".messages");
    for (const char* line : {"Record 1 of the groups list is incomplete; it is kept as a removed record.\n",
                             "Record 2 of the groups list is incomplete; it is kept as a removed record.\n",
                             "Record 1 of the users list is incomplete; it is kept as a removed record.\n",
                             "Record 1 of the problems list is incomplete; it is kept as a removed record.\n"})
        EXPECT_NE(messages.find(line), std::string::npos) << line;
    // Record 0 of every list is complete and draws no message.
    EXPECT_EQ(messages.find("Record 0"), std::string::npos);
}

// The next rewrite writes an incomplete record without its text, so the
// list as it was is copied aside first, as a damaged results file is.
TEST_F(list_files, a_list_with_incomplete_records_is_copied_aside_before_any_rewrite) {
    // "Pupils only" has no numeric flag, so the groups list holds an incomplete record.
    const std::string groups_text = "1 Teachers\nPupils only\n";
    write_file(".groups", groups_text);
    // 0.groups is already taken, so the copy goes to 1.groups and the older file stays as it was.
    write_file("backup/groups/0.groups", "older");
    write_file(".users", "0 1 ann a\n");  // complete: no copy
    std::filesystem::create_directories("backup/users");
    write_file(".problems", "1 1 p0\n1 1\n");  // no backup folder: it is made
    ASSERT_TRUE(reload_groups());
    ASSERT_TRUE(reload_users());
    ASSERT_TRUE(reload_problems());
    ASSERT_TRUE(save_lists({.groups = true, .users = true, .problems = true}));

    EXPECT_EQ(read_file_text("backup/groups/1.groups"), groups_text);
    EXPECT_EQ(read_file_text("backup/groups/0.groups"), "older");
    EXPECT_EQ(read_file_text("backup/problems/0.problems"), "1 1 p0\n1 1\n");
    // The complete users list is not copied, so its folder stays empty.
    EXPECT_TRUE(std::filesystem::is_empty("backup/users"));
    const std::string messages = read_file_text(".messages");
    for (const char* line : {"The groups list '.groups' holds incomplete records; the whole file was copied to "
                             "'backup/groups/1.groups'.\n",
                             "The problems list '.problems' holds incomplete records; the whole file was copied to "
                             "'backup/problems/0.problems'.\n"})
        EXPECT_NE(messages.find(line), std::string::npos) << line;
    EXPECT_EQ(messages.find("users list '.users'"), std::string::npos);
}

// Each start finds the same damaged list: it is kept aside once, not once
// more at every start, and a damage of another kind is kept again.
TEST_F(list_files, a_damaged_list_is_copied_aside_once_for_each_content) {
    std::filesystem::create_directories("backup/problems");
    write_file(".problems", "1 1 p0\n1 1\n");
    // Three loads of the same damaged file, with the model reset between them as a restart would
    // do.
    for (int start = 0; start < 3; ++start) {
        ASSERT_TRUE(reload_problems());
        test_support::reset_model();
    }
    // Only the first load copies the file; the two later loads find the same content in 0.problems
    // and write no 1.problems.
    EXPECT_EQ(read_file_text("backup/problems/0.problems"), "1 1 p0\n1 1\n");
    EXPECT_FALSE(file_exists("backup/problems/1.problems"));
    // Counts every occurrence of line, starting each search one character past the last match.
    auto count = [](const std::string& text, const std::string& line) {
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    const std::string messages = read_file_text(".messages");
    EXPECT_EQ(count(messages,
                    "The problems list '.problems' holds incomplete records; the whole file was copied to "
                    "'backup/problems/0.problems'.\n"),
              1)
        << messages;
    // The two later loads each log "is kept in" instead of "was copied to", one line per load.
    EXPECT_EQ(count(messages,
                    "The problems list '.problems' holds incomplete records; the whole file is kept in "
                    "'backup/problems/0.problems'.\n"),
              2)
        << messages;

    // A different damaged content is a new case, so it gets the next number, 1.problems, and only
    // that one.
    write_file(".problems", "1 1 p0\n1\n");
    ASSERT_TRUE(reload_problems());
    EXPECT_EQ(read_file_text("backup/problems/1.problems"), "1 1 p0\n1\n");
    EXPECT_FALSE(file_exists("backup/problems/2.problems"));
}

// A ".problems" line that names no folder is a problem without one: no
// configuration is read for it, not even "/.config" or "/config" at the root
// of the file system. A process of its own, whose root is a folder of the
// test, shows what the reading would find there.
TEST_F(list_files, a_problem_without_a_folder_reads_no_configuration_at_the_root) {
    // These files lie in the folder that becomes the child's root, so "/.config" and "/config"
    // exist there.
    write_file(".config", "title=Outside the contest\nntests=9\n");
    write_file("config", "title=Outside the contest\nntests=9\n");
    write_file("contest/.problems", "1 1\n");
    const std::string root = std::filesystem::current_path().string();
    // The chroot happens in a child process, so the test process keeps its own root and working
    // folder.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // If a plain chroot is refused, a new user namespace is tried first and then chroot again;
        // exit code 2 means neither worked.
        if (chroot(root.c_str()) != 0 && (unshare(CLONE_NEWUSER) != 0 || chroot(root.c_str()) != 0)) _exit(2);
        if (chdir("/contest") != 0 || !reload_problems() || problems_count != 1) _exit(3);
        // Exits 0 only when the title lacks "Outside" and ntests is -1; a configuration read from
        // the root would set both.
        _exit(std::string(problems[0].title).find("Outside") == std::string::npos && problems[0].ntests == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the root's configuration was read; 2: no root of its own; 3: no load";
}

TEST_F(list_files, a_missing_list_fails_with_its_line) {
    struct {
        bool (*reload)();
        const char* line;
    } cases[] = {{reload_groups, "Failed to open the groups list\n"},
                 {reload_users, "Failed to open the users list\n"},
                 {reload_problems, "Failed to open the problems list\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        test_support::temp_dir dir;
        // Each case runs in its own empty temporary folder, so the list file is missing and the
        // load must fail.
        EXPECT_FALSE(c.reload());
        EXPECT_EQ(read_file_text(".messages"), c.line);
    }
    // Failed loads leave all three lists empty.
    EXPECT_EQ(groups_count + users_count + problems_count, 0);
}

TEST_F(list_files, removed_records_are_written_like_the_others) {
    add_group("Teachers", true);
    add_group("Gone", false);
    add_user(1, "ann", "", false);
    add_user(0, "teacher", "t", true);
    ASSERT_TRUE(save_groups());
    ASSERT_TRUE(save_users());
    EXPECT_EQ(read_file_text(".groups"), "1 Teachers\n0 Gone\n");
    // Removed records get flag 0, and ann's empty password leaves a blank after the name.
    EXPECT_EQ(read_file_text(".users"), "1 0 ann \n0 1 teacher t\n");
}

TEST_F(list_files, save_lists_writes_the_chosen_files_and_stops_at_the_first_failure) {
    add_group("G", true);
    add_user(0, "ann", "a", true);
    add_problem(0, "p", true);
    // An empty selection writes no file and still counts as success.
    EXPECT_TRUE(save_lists({}));
    for (const char* name : {".groups", ".users", ".problems", ".options"}) EXPECT_FALSE(file_exists(name));

    EXPECT_TRUE(save_lists({.users = true, .problems = true}));
    EXPECT_FALSE(file_exists(".groups"));
    EXPECT_EQ(read_file_text(".users"), "0 1 ann a\n");
    EXPECT_EQ(read_file_text(".problems"), "0 1 p\n");

    // A folder where ".groups" should be: that save fails, nothing after it runs.
    std::filesystem::remove(".users");
    // A folder at ".groups" makes that save fail. ".users" was removed above, so its absence
    // proves the users save that comes after it was never run.
    write_file(".groups/keep", "");
    EXPECT_FALSE(save_lists({.groups = true, .users = true}));
    EXPECT_FALSE(file_exists(".users"));
    EXPECT_NE(read_file_text(".messages").find("Failed to open the groups list.\n"), std::string::npos);
}

// The users hold three faults: ann is removed and ignored, bob has group -1, and eve appears
// twice. Only bob's invalid group is shown, and the duplicate is not reported.
TEST_F(list_files, check_users_shows_only_the_first_finding) {
    add_group("Teachers", true);
    add_group("Pupils", true);
    add_user(0, "ann", "", false);
    add_user(-1, "bob", "", true);
    add_user(1, "eve", "", true);
    add_user(0, "eve", "", true);
    EXPECT_FALSE(check_users());
    EXPECT_EQ(boxes, (std::vector<std::string>{"Contest Server: User 'bob' has invalid group id."}));
}

TEST_F(list_files, check_users_names_both_groups_of_a_duplicate) {
    add_group("Teachers", true);
    add_group("Pupils", true);
    add_user(1, "eve", "", true);
    add_user(0, "ann", "", true);
    add_user(7, "eve", "", true);
    EXPECT_FALSE(check_users());
    // Group 7 does not exist, so it is named "(group 7)"; the two users are named in their list
    // order.
    EXPECT_EQ(boxes, (std::vector<std::string>{"Contest Server: Duplicate user names exist: 'eve' in group "
                                               "'Pupils' and 'eve' in group '(group 7)'."}));
}

// Removed users are skipped even when duplicated or in an invalid group, so the single existing
// eve passes.
TEST_F(list_files, check_users_leaves_removed_users_out) {
    add_group("Pupils", true);
    add_user(0, "eve", "", false);
    add_user(0, "eve", "", false);
    add_user(-1, "bob", "", false);
    add_user(0, "eve", "", true);
    EXPECT_TRUE(check_users());
    EXPECT_TRUE(boxes.empty());
}

// The duplicate is reported in a box, yet reload_users still succeeds and keeps both users.
TEST_F(list_files, reload_users_checks_the_users_and_loads_all_the_same) {
    write_file(".groups", "1 Pupils\n");
    write_file(".users", "0 1 ann a\n0 1 ann b\n");
    ASSERT_TRUE(reload_groups());
    EXPECT_TRUE(reload_users());
    EXPECT_EQ(users_count, 2);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Contest Server: Duplicate user names exist: 'ann' in group "
                                               "'Pupils' and 'ann' in group 'Pupils'."}));
}

}  // namespace
