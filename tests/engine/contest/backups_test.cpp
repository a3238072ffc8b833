/*
 * Checks the list backups. next_backup_name picks the lowest number n not yet used by a file named
 * n.<list> in a folder. backup_file copies a list's file, a dot followed by the list name, to that
 * name inside backup/<list>. backup_lists calls it for each list whose flag is set. A missing
 * folder or list file means no copy and no message.
 */
#include "engine/contest/backups.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/memory.h"
#include "tests/support/temp_dir.h"

using test_support::file_exists;
using test_support::read_file_text;
using test_support::write_file;

namespace {

using backups = test_support::in_temp_dir;

// Turns the allocated path into a std::string and gives the allocation back with release.
std::string next_name(const char* directory, const char* list_name) {
    char* path = nullptr;
    next_backup_name(directory, list_name, &path);
    std::string result = path;
    release(path);
    return result;
}

TEST_F(backups, the_next_name_fills_the_first_free_number) {
    struct {
        const char* name;
        std::vector<const char*> present;
        const char* expected;
    } cases[] = {
        {"none yet", {}, "backup/users/0.users"},
        {"a gap", {"0.users", "2.users"}, "backup/users/1.users"},
        {"no gap", {"0.users", "1.users", "2.users"}, "backup/users/3.users"},
        {"another list's numbers", {"0.groups", "1.groups"}, "backup/users/0.users"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh temp_dir per case keeps one case's files out of the next.
        test_support::temp_dir dir;
        std::filesystem::create_directories("backup/users");
        for (const char* name : c.present) write_file(std::string("backup/users/") + name, "x");
        // Only names ending in ".users" count. In the gap case, 0 and 2 are taken, so 1 is chosen;
        // with only ".groups" files present, 0 is still free.
        EXPECT_EQ(next_name("backup/users", "users"), c.expected);
    }
}

TEST_F(backups, a_backup_copies_the_list_byte_for_byte) {
    // The text mixes CR LF and LF line ends, so a copy that changed line ends would not match.
    const std::string text = "1 1 base\r\n0 0 sum\n";
    write_file(".problems", text);
    write_file("backup/problems/0.problems", "a");
    write_file("backup/problems/1.problems", "b");
    // Numbers 0 and 1 are taken, so the copy goes to 2, and the older backups keep their contents.
    backup_file("problems");
    EXPECT_EQ(read_file_text("backup/problems/2.problems"), text);
    EXPECT_EQ(read_file_text("backup/problems/0.problems"), "a");
    EXPECT_EQ(read_file_text("backup/problems/1.problems"), "b");
}

TEST_F(backups, a_missing_folder_or_list_means_no_backup_and_no_message) {
    write_file(".groups", "1 A\n");
    // With no backup folder at all, nothing is created.
    backup_file("groups");
    EXPECT_FALSE(file_exists("backup"));
    std::filesystem::create_directories("backup/users");
    // The folder exists but ".users" does not, so the folder stays empty.
    backup_file("users");
    EXPECT_TRUE(std::filesystem::is_empty("backup/users"));
    EXPECT_FALSE(file_exists(".messages"));
}

TEST_F(backups, backup_lists_backs_up_the_chosen_lists_and_results_means_dot_results) {
    for (const char* list : {"groups", "users", "problems", "results"}) {
        write_file(std::string(".") + list, std::string("content of ") + list);
        std::filesystem::create_directories(std::string("backup/") + list);
    }
    // The designated initializers leave users and problems false, so only groups and results are
    // copied.
    backup_lists({.groups = true, .results = true});
    EXPECT_EQ(read_file_text("backup/groups/0.groups"), "content of groups");
    EXPECT_EQ(read_file_text("backup/results/0.results"), "content of results");
    EXPECT_TRUE(std::filesystem::is_empty("backup/users"));
    EXPECT_TRUE(std::filesystem::is_empty("backup/problems"));
    // With every flag set, groups and results get number 1 next to their first backups, while
    // users and problems get number 0.
    backup_lists({.groups = true, .users = true, .problems = true, .results = true});
    for (const char* list : {"groups", "results"})
        EXPECT_TRUE(file_exists(std::string("backup/") + list + "/1." + list)) << list;
    for (const char* list : {"users", "problems"})
        EXPECT_TRUE(file_exists(std::string("backup/") + list + "/0." + list)) << list;
}

}  // namespace
