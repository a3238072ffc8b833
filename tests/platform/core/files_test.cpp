/*
 * Tests the file helpers. Whole-file replacement goes through a temporary beside the real target,
 * and a private variant leaves the result 0600. The other helpers are bounded reading, sorted
 * listing, copying, and removal of temporaries whose writing process has ended. Each test runs in
 * a fresh temporary folder from the in_temp_dir fixture and uses relative paths. Besides contents,
 * most tests list the folders afterwards, so a temporary left behind by any helper fails them.
 */
#include "platform/core/files.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/waiting.h"

namespace fs = std::filesystem;

namespace {

using Files = test_support::in_temp_dir;

// Lists through the function under test and records a failure if the listing fails; on failure the
// returned list is empty.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    EXPECT_TRUE(platform::list_directory(folder, names));
    return names;
}

// This covers both overloads, a std::string and a pointer with a length. The contents are 7 bytes
// with a NUL inside, then a shorter text, then nothing. This checks that each replace sets the
// exact length instead of writing over the old bytes.
TEST_F(Files, ReplaceCreatesThenReplacesAndLeavesNoTemporaryFile) {
    fs::create_directory("d");
    std::string bytes("one\0two", 7);
    ASSERT_TRUE(platform::replace_file_safely("d/list", bytes));
    std::string read;
    ASSERT_TRUE(platform::read_whole_file("d/list", read));
    EXPECT_EQ(read, bytes);
    ASSERT_TRUE(platform::replace_file_safely("d/list", "short", 5));
    ASSERT_TRUE(platform::read_whole_file("d/list", read));
    EXPECT_EQ(read, "short");
    ASSERT_TRUE(platform::replace_file_safely("d/list", std::string()));
    ASSERT_TRUE(platform::read_whole_file("d/list", read));
    EXPECT_EQ(read, "");
    // Only the target remains, so no temporary outlives a successful replace.
    EXPECT_EQ(entries("d"), std::vector<std::string>{"list"});
}

// A list kept in another folder and linked into the contest folder: each
// rewrite replaces the link's target, beside it, and the link stays a link.
TEST_F(Files, ReplaceThroughALinkReplacesItsTargetInItsFolder) {
    // Each case gets its own temp_dir, so the folders and links of one case never meet the next.
    struct {
        const char* name;
        const char* link;    // in "contest"
        bool second_link;    // "contest/.list" -> "contest/middle" -> link
        bool target_exists;  // "shared/list"
        bool private_file;
    } cases[] = {
        {"a relative link", "../shared/list", false, true, false},
        {"an absolute link", nullptr, false, true, false},
        {"a link to a link", "../shared/list", true, true, false},
        {"a link whose target is missing", "../shared/list", false, false, false},
        {"a private list", "../shared/list", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::temp_dir dir;
        fs::create_directory("contest");
        fs::create_directory("shared");
        if (c.target_exists) test_support::write_file("shared/list", "old");
        // A null link stands for an absolute link, made from the absolute path of the current
        // case's folder.
        const std::string link = c.link ? std::string(c.link) : fs::absolute("shared/list").string();
        if (c.second_link) {
            fs::create_symlink(link, "contest/middle");
            fs::create_symlink("middle", "contest/.list");
        } else {
            fs::create_symlink(link, "contest/.list");
        }
        ASSERT_TRUE(c.private_file ? platform::replace_private_file("contest/.list", "new")
                                   : platform::replace_file_safely("contest/.list", "new"));
        EXPECT_TRUE(fs::is_symlink("contest/.list"));
        // The link text is unchanged: ".list" still names the same target, or "middle" in the
        // chained case.
        EXPECT_EQ(fs::read_symlink("contest/.list").string(), c.second_link ? std::string("middle") : link);
        EXPECT_EQ(test_support::read_file_text("shared/list"), "new");
        // The shared folder holds only the list, so the temporary was written and renamed beside
        // the target rather than in contest.
        EXPECT_EQ(entries("shared"), std::vector<std::string>{"list"});
        EXPECT_EQ(entries("contest").size(), c.second_link ? 2u : 1u);
        // A private replace through a link leaves the target itself at 0600.
        if (c.private_file) {
            EXPECT_EQ(fs::status("shared/list").permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
        }
    }
}

TEST_F(Files, ReplaceBesideARegularFileFailsAndCreatesNothing) {
    // A path whose parent is a file fails for every user, root included.
    test_support::write_file("plain", "old");
    EXPECT_FALSE(platform::replace_file_safely("plain/list", "new"));
    EXPECT_EQ(test_support::read_file_text("plain"), "old");
    // Nothing was created beside the plain file, not even a temporary.
    EXPECT_EQ(entries("."), std::vector<std::string>{"plain"});
}

TEST_F(Files, ReplaceOverAFolderFailsAndRemovesItsTemporaryFile) {
    fs::create_directories("target/inside");
    // The replace fails, the folder survives, and no temporary is left beside it.
    EXPECT_FALSE(platform::replace_file_safely("target", "new"));
    EXPECT_TRUE(platform::is_directory("target"));
    EXPECT_EQ(entries("."), std::vector<std::string>{"target"});
}

TEST_F(Files, ReplaceInAReadOnlyFolderKeepsTheOldFile) {
    fs::create_directory("ro");
    test_support::write_file("ro/list", "old content");
    chmod("ro", 0555);
    // Root writes anywhere: run as root, the replace runs as "nobody" in a
    // child, which may enter the test's folder but not write into "ro".
    bool replaced = true;
    // Non-root users are stopped by the folder's 0555 mode. The assertion reports a user whose
    // extra rights still allow writing, instead of a misleading result.
    if (geteuid() != 0) {
        ASSERT_NE(access("ro", W_OK), 0) << "permissions do not stop this user from writing";
        replaced = platform::replace_file_safely("ro/list", "new");
    } else {
        // The test folder is opened to 0755 so the unprivileged child can reach "ro" at all.
        ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Groups and the gid are dropped before the uid, because after setuid the process can
            // no longer change them. Exit codes 4 and 3 report setup problems, and 1 and 0 report
            // the replace's own result.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(4);
            if (access("ro", W_OK) == 0) _exit(3);
            _exit(platform::replace_file_safely("ro/list", "new") ? 0 : 1);
        }
        // A bounded wait, so a hung child fails the test instead of blocking it.
        int status = test_support::wait_child_within(child, std::chrono::seconds(20));
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 4) << "cannot become user 65534";
        ASSERT_NE(WEXITSTATUS(status), 3) << "permissions do not stop user 65534 from writing";
        replaced = WEXITSTATUS(status) == 0;
    }
    EXPECT_FALSE(replaced);
    EXPECT_EQ(test_support::read_file_text("ro/list"), "old content");
    EXPECT_EQ(entries("ro"), std::vector<std::string>{"list"});
}

// Masking with 07777 keeps the permission bits and the set-id and sticky bits, and drops the file
// type.
mode_t mode_of(const char* path) {
    struct stat info {};
    EXPECT_EQ(stat(path, &info), 0) << path;
    return info.st_mode & 07777;
}

// Replacing a file keeps its permission bits, as emptying and rewriting it in
// place would; a new file gets 0666 less the umask, a new copy its source's
// bits less the umask.
TEST_F(Files, PermissionBitsSurviveAReplaceAndACopy) {
    // The umask is fixed at 022 so the expected modes are known. A new file gets 0666 & ~022 =
    // 0644. A 0666 source copies as 0644, while 0600 and 0444 are unchanged.
    mode_t previous_umask = umask(022);
    struct {
        const char* name;
        mode_t before;  // 0: no file yet
        mode_t after;
    } replaced[] = {{"private", 0600, 0600},
                    {"group writable", 0664, 0664},
                    {"open", 0644, 0644},
                    {"read-only", 0444, 0444},
                    {"new", 0, 0644}};
    for (const auto& c : replaced) {
        SCOPED_TRACE(c.name);
        test_support::temp_dir dir;
        if (c.before) {
            test_support::write_file("list", "old");
            chmod("list", c.before);
        }
        // This succeeds even for the 0444 file, and the file keeps 0444 afterwards.
        ASSERT_TRUE(platform::replace_file_safely("list", "new"));
        EXPECT_EQ(mode_of("list"), c.after);
        EXPECT_EQ(test_support::read_file_text("list"), "new");
        // A private replacement is the owner's alone, whatever the file was.
        ASSERT_TRUE(platform::replace_private_file("list", "secret"));
        EXPECT_EQ(mode_of("list"), 0600u);
        EXPECT_EQ(test_support::read_file_text("list"), "secret");
    }
    struct {
        const char* name;
        mode_t source;
        mode_t copy;
    } copied[] = {{"private source", 0600, 0600}, {"open source", 0666, 0644}, {"read-only source", 0444, 0444}};
    for (const auto& c : copied) {
        SCOPED_TRACE(c.name);
        test_support::temp_dir dir;
        test_support::write_file("source", "bytes");
        chmod("source", c.source);
        ASSERT_TRUE(platform::copy_file("source", "copy"));
        EXPECT_EQ(mode_of("copy"), c.copy);
        EXPECT_EQ(test_support::read_file_text("copy"), "bytes");
    }
    // The caller's umask is restored for the tests that follow.
    umask(previous_umask);
}

TEST_F(Files, ReadWholeFileFailsForMissingFilesAndFolders) {
    fs::create_directory("folder");
    std::string bytes = "untouched";
    EXPECT_FALSE(platform::read_whole_file("missing", bytes));
    EXPECT_FALSE(platform::read_whole_file("folder", bytes));
    // A failed read leaves the output string as it was.
    EXPECT_EQ(bytes, "untouched");
}

// Only the start of a huge file is wanted at times (a solution's output):
// the read stops exactly at the limit, also inside and across its chunks.
TEST_F(Files, ReadWholeFileStopsAtTheLimit) {
    // A letter every 997 bytes makes any misplaced or repeated chunk show up in the comparison.
    std::string big(200000, 'x');
    for (size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
    test_support::write_file("big", big);
    // The limits sit at 0, on both sides of 65536, just under and at the file size, and beyond it,
    // where the whole file is read.
    for (size_t limit : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{199999},
                         size_t{200000}, size_t{300000}}) {
        // The string starts as "old" so the test can tell a replacing read from an appending one.
        std::string bytes = "old";
        ASSERT_TRUE(platform::read_whole_file("big", bytes, limit)) << limit;
        EXPECT_EQ(bytes, big.substr(0, limit)) << limit;
    }
}

TEST_F(Files, ListDirectoryIsSortedWithoutDots) {
    // The order is bytewise: ".hidden" (0x2E) comes before "C" (0x43), which comes before "a" and
    // "b". "." and ".." are absent, and the subfolder is listed like a file.
    for (const char* name : {"b", "a", ".hidden", "C"}) test_support::write_file(std::string("f/") + name, "");
    fs::create_directory("f/sub");
    EXPECT_EQ(entries("f"), (std::vector<std::string>{".hidden", "C", "a", "b", "sub"}));
    std::vector<std::string> names{"kept"};
    // A failed listing leaves the vector as it was.
    EXPECT_FALSE(platform::list_directory("missing", names));
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

TEST_F(Files, CopyFileCopiesAndOverwrites) {
    // 200000 bytes with one differing byte, so a copy made in several reads must place every piece
    // right. The longer source also fully replaces the three-byte target.
    std::string big(200000, 'x');
    big[123456] = 'y';
    test_support::write_file("from", big);
    test_support::write_file("to", "old");
    ASSERT_TRUE(platform::copy_file("from", "to"));
    EXPECT_EQ(test_support::read_file_text("to"), big);
    EXPECT_EQ(test_support::read_file_text("from"), big);
}

TEST_F(Files, FailedCopyLeavesTheTargetAlone) {
    test_support::write_file("to", "old");
    fs::create_directory("folder");
    // There are three failures: a missing source, a folder as the source, and a target inside a
    // missing folder. None of them changes "to" or leaves a partial file.
    EXPECT_FALSE(platform::copy_file("missing", "to"));
    EXPECT_FALSE(platform::copy_file("folder", "to"));
    EXPECT_FALSE(platform::copy_file("to", "missing_folder/to"));
    EXPECT_EQ(test_support::read_file_text("to"), "old");
    EXPECT_EQ(entries("."), (std::vector<std::string>{"folder", "to"}));
}

// A process id that surely runs no process now: a child that has ended.
pid_t ended_process() {
    // The child is reaped with waitpid, so its id names no running process and no zombie.
    pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// Only names with a non-empty target, ".tmp.", the pid of an ended process and two decimal numbers
// are removed. A live pid, a missing, extra, non-numeric or empty field, an empty target and the
// spelling "temp" all keep the file.
TEST_F(Files, InterruptedReplacementsOfEndedProcessesAreRemovedAndNothingElse) {
    fs::create_directory("d");
    std::string dead = std::to_string(ended_process());
    std::string alive = std::to_string(getpid());
    const std::vector<std::string> removed = {
        ".results.tmp." + dead + ".12.0",
        ".users.tmp." + dead + ".7.41",
        "3.results.tmp." + dead + ".1.2",
    };
    const std::vector<std::string> kept = {
        ".results",
        ".results.tmp." + alive + ".12.0",  // its writer still runs
        ".results.tmp." + dead + ".12",     // not the whole pattern
        ".results.tmp." + dead + ".12.0.1",
        ".results.tmp." + dead + ".x.0",
        ".results.tmp." + dead + ".12.",
        ".tmp." + dead + ".1.2",  // names no target
        ".results.temp." + dead + ".1.2",
        "ann-0-temp.cpp",
    };
    for (const std::string& name : removed) test_support::write_file("d/" + name, "x");
    for (const std::string& name : kept) test_support::write_file("d/" + name, "x");
    // A folder with a matching name is kept.
    fs::create_directory("d/.problems.tmp." + dead + ".1.2");  // a folder is never removed

    std::vector<std::string> expected = removed;
    std::sort(expected.begin(), expected.end());
    // The removed names come back sorted, and a missing folder gives an empty list.
    EXPECT_EQ(platform::remove_interrupted_replacements("d"), expected);
    std::vector<std::string> left = kept;
    left.push_back(".problems.tmp." + dead + ".1.2");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(entries("d"), left);
    EXPECT_TRUE(platform::remove_interrupted_replacements("missing").empty());
}

TEST_F(Files, IsDirectory) {
    fs::create_directory("d");
    test_support::write_file("f", "");
    EXPECT_TRUE(platform::is_directory("d"));
    EXPECT_FALSE(platform::is_directory("f"));
    // A missing path is not an error here, just not a directory.
    EXPECT_FALSE(platform::is_directory("missing"));
}

}  // namespace
