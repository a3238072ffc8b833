// Kept sources after a permanent problem removal: the removed problem's go to
// files/removed/, the later ones move one number down, and the registry and
// the start-up scan keep agreeing with the files. The registry is compared
// node for node: a stale node beside a right one is a fault too.
#include "engine/contest/kept_source_renumbering.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/contest/kept_sources.h"
#include "engine/contest/model.h"
#include "engine/contest/model_editing.h"
#include "platform/core/files.h"
#include "tests/support/model_reset.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using test_support::file_exists;
using test_support::read_file_text;
using test_support::write_file;

namespace {

using kept = std::tuple<std::string, int32_t, std::string>;

std::multiset<kept> registry() {
    std::multiset<kept> nodes;
    for (const source_file* node = source_files; node; node = node->next)
        nodes.emplace(node->user_name, node->problem_index, node->extension);
    return nodes;
}

// What a server started now would register.
std::multiset<kept> rescanned() {
    free_source_files();
    EXPECT_TRUE(scan_submitted_files_directory());
    return registry();
}

// Name -> content of the plain files directly in folder.
std::map<std::string, std::string> files_in(const std::string& folder) {
    std::map<std::string, std::string> found;
    std::vector<std::string> names;
    if (!platform::list_directory(folder, names)) return found;
    for (const std::string& name : names)
        if (fs::is_regular_file(folder + "/" + name)) found[name] = read_file_text(folder + "/" + name);
    return found;
}

class KeptSourceRenumbering : public test_support::in_temp_dir {
protected:
    void SetUp() override {
        test_support::reset_model();
        add_group("g", true);
        for (const char* directory : {"p0", "p1", "p2"}) add_problem(0, directory, true);
        // The problems' missing configurations were logged; only what follows counts.
        fs::remove(".messages");
    }
    void TearDown() override { test_support::reset_model(); }

    // Each file holds its own original name, so that its travels can be followed.
    static void keep(const std::vector<std::string>& names) {
        for (const std::string& name : names) write_file("files/" + name, name);
    }
};

const std::vector<std::string> two_users_three_problems = {"ann-0.cpp", "ann-1.cpp", "ann-2.cpp", "bob-0.pas",
                                                           "bob-1.pas", "bob-2.pas", "bob-2.cpp"};

TEST_F(KeptSourceRenumbering, MiddleProblemSourcesMoveAsideAndLaterOnesMoveDown) {
    keep(two_users_three_problems);
    ASSERT_TRUE(scan_submitted_files_directory());
    add_user(0, "ann", "", true);
    add_user(0, "bob", "", true);
    add_attempt(0, 2, 0.1, true, true, 1, 1);

    remove_problem_permanently(1);

    std::multiset<kept> expected = {
        {"ann", 0, "cpp"}, {"ann", 1, "cpp"}, {"bob", 0, "pas"}, {"bob", 1, "pas"}, {"bob", 1, "cpp"}};
    EXPECT_EQ(registry(), expected);
    EXPECT_EQ(files_in("files"), (std::map<std::string, std::string>{{"ann-0.cpp", "ann-0.cpp"},
                                                                     {"ann-1.cpp", "ann-2.cpp"},
                                                                     {"bob-0.pas", "bob-0.pas"},
                                                                     {"bob-1.pas", "bob-2.pas"},
                                                                     {"bob-1.cpp", "bob-2.cpp"}}));
    EXPECT_EQ(files_in("files/removed"),
              (std::map<std::string, std::string>{{"ann-1.cpp", "ann-1.cpp"}, {"bob-1.pas", "bob-1.pas"}}));
    // The attempt and its kept source still name the same problem.
    EXPECT_EQ(attempts->problem_index, 1);
    EXPECT_TRUE(stored_source_exists("ann", attempts->problem_index, "cpp"));
    EXPECT_EQ(read_file_text("files/ann-1.cpp"), "ann-2.cpp");
    // The folder of removed sources does not stop a later start.
    EXPECT_EQ(rescanned(), expected);
    std::string log = read_file_text(".messages");
    EXPECT_NE(log.find("'files/ann-1.cpp' of the permanently removed problem 1 moved to 'files/removed/ann-1.cpp'"),
              std::string::npos)
        << log;
}

// The name is read from the right: a login name holding '-' is renumbered
// like any other.
TEST_F(KeptSourceRenumbering, ALoginNameWithADashFollowsItsProblems) {
    keep({"ann-marie-1.c", "ann-marie-2.c"});
    ASSERT_TRUE(scan_submitted_files_directory());
    remove_problem_permanently(1);
    EXPECT_EQ(registry(), (std::multiset<kept>{{"ann-marie", 1, "c"}}));
    EXPECT_EQ(files_in("files"), (std::map<std::string, std::string>{{"ann-marie-1.c", "ann-marie-2.c"}}));
    EXPECT_EQ(files_in("files/removed"), (std::map<std::string, std::string>{{"ann-marie-1.c", "ann-marie-1.c"}}));
}

TEST_F(KeptSourceRenumbering, EachRemovalCase) {
    struct {
        const char* name;
        std::vector<std::string> on_disk;
        std::vector<kept> registered_only;  // nodes added besides the scan's
        int32_t removed;
        std::map<std::string, std::string> files_after;
        std::map<std::string, std::string> removed_after;
        std::multiset<kept> registry_after;
    } cases[] = {
        {"the last problem: nothing moves down",
         {"ann-0.c", "ann-2.c"},
         {},
         2,
         {{"ann-0.c", "ann-0.c"}},
         {{"ann-2.c", "ann-2.c"}},
         {{"ann", 0, "c"}}},
        {"the first problem: everything moves down, in order",
         {"ann-0.c", "ann-1.c", "ann-2.c"},
         {},
         0,
         {{"ann-0.c", "ann-1.c"}, {"ann-1.c", "ann-2.c"}},
         {{"ann-0.c", "ann-0.c"}},
         {{"ann", 0, "c"}, {"ann", 1, "c"}}},
        {"a problem without sources: the later ones still move",
         {"ann-0.c", "ann-2.c"},
         {},
         1,
         {{"ann-0.c", "ann-0.c"}, {"ann-1.c", "ann-2.c"}},
         {},
         {{"ann", 0, "c"}, {"ann", 1, "c"}}},
        {"a registered source whose file is gone follows the numbers",
         {"ann-2.c"},
         {{"bob", 2, "c"}, {"bob", 1, "c"}},
         1,
         {{"ann-1.c", "ann-2.c"}},
         {},
         {{"ann", 1, "c"}, {"bob", 1, "c"}}},
        {"a leftover of an interrupted check is left alone",
         {"ann-2-temp.c", "ann-2.c"},
         {},
         1,
         {{"ann-2-temp.c", "ann-2-temp.c"}, {"ann-1.c", "ann-2.c"}},
         {},
         {{"ann", 1, "c"}}},
        {"two extensions of one user are two separate files",
         {"ann-1.c", "ann-1.cpp", "ann-2.cpp"},
         {},
         1,
         {{"ann-1.cpp", "ann-2.cpp"}},
         {{"ann-1.c", "ann-1.c"}, {"ann-1.cpp", "ann-1.cpp"}},
         {{"ann", 1, "cpp"}}},
        {"numbers past nine move down in number order, not name order",
         {"ann-9.c", "ann-10.c", "ann-11.c"},
         {},
         9,
         {{"ann-9.c", "ann-10.c"}, {"ann-10.c", "ann-11.c"}},
         {{"ann-9.c", "ann-9.c"}},
         {{"ann", 9, "c"}, {"ann", 10, "c"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::temp_dir dir;
        free_source_files();
        keep(c.on_disk);
        ASSERT_TRUE(scan_submitted_files_directory());
        for (const auto& [user, problem, extension] : c.registered_only)
            register_source_file(user.c_str(), problem, extension.c_str());

        EXPECT_TRUE(renumber_kept_sources_after_removal(c.removed));

        EXPECT_EQ(files_in("files"), c.files_after);
        EXPECT_EQ(files_in("files/removed"), c.removed_after);
        EXPECT_EQ(registry(), c.registry_after);
        // The folder is made only when something goes into it.
        EXPECT_EQ(fs::exists("files/removed"), !c.removed_after.empty());
    }
}

TEST_F(KeptSourceRenumbering, EveryNodeOfAFileKeptTwiceFollowsIt) {
    keep({"ann-1.c", "ann-2.c"});
    ASSERT_TRUE(scan_submitted_files_directory());
    register_source_file("ann", 2, "c");
    register_source_file("ann", 1, "c");
    EXPECT_TRUE(renumber_kept_sources_after_removal(1));
    EXPECT_EQ(registry(), (std::multiset<kept>{{"ann", 1, "c"}, {"ann", 1, "c"}}));
}

TEST_F(KeptSourceRenumbering, AnEarlierRemovalsSourceIsNeverOverwritten) {
    keep({"ann-1.c", "ann-2.c", "ann-3.c"});
    ASSERT_TRUE(scan_submitted_files_directory());
    EXPECT_TRUE(renumber_kept_sources_after_removal(1));
    EXPECT_TRUE(renumber_kept_sources_after_removal(1));
    write_file("files/ann-1.c", "again");
    register_source_file("ann", 1, "c");
    EXPECT_TRUE(renumber_kept_sources_after_removal(1));
    EXPECT_EQ(
        files_in("files/removed"),
        (std::map<std::string, std::string>{{"ann-1.c", "ann-1.c"}, {"ann-1~1.c", "ann-2.c"}, {"ann-1~2.c", "again"}}));
    EXPECT_EQ(files_in("files"), (std::map<std::string, std::string>{}));
    EXPECT_EQ(registry(), std::multiset<kept>{});
    EXPECT_EQ(rescanned(), std::multiset<kept>{});
}

TEST_F(KeptSourceRenumbering, AnEntryInTheWayOfTheFolderStopsOnlyTheSourcesBehindIt) {
    keep(two_users_three_problems);
    keep({"eve-2.c"});
    ASSERT_TRUE(scan_submitted_files_directory());
    // A plain file where the folder should be; being root does not help.
    write_file("files/removed", "in the way");

    EXPECT_FALSE(renumber_kept_sources_after_removal(1));

    // The removed problem's sources stay, and so do those after them of the
    // same user and extension: moving those down would take the stayers' names.
    std::map<std::string, std::string> expected_files = {
        {"ann-0.cpp", "ann-0.cpp"}, {"ann-1.cpp", "ann-1.cpp"}, {"ann-2.cpp", "ann-2.cpp"},
        {"bob-0.pas", "bob-0.pas"}, {"bob-1.pas", "bob-1.pas"}, {"bob-2.pas", "bob-2.pas"},
        {"bob-1.cpp", "bob-2.cpp"}, {"eve-1.c", "eve-2.c"},     {"removed", "in the way"}};
    EXPECT_EQ(files_in("files"), expected_files);
    std::multiset<kept> expected = {{"ann", 0, "cpp"}, {"ann", 1, "cpp"}, {"ann", 2, "cpp"}, {"bob", 0, "pas"},
                                    {"bob", 1, "pas"}, {"bob", 2, "pas"}, {"bob", 1, "cpp"}, {"eve", 1, "c"}};
    EXPECT_EQ(registry(), expected);
    std::string log = read_file_text(".messages");
    EXPECT_NE(log.find("Folder 'files/removed' for the sources of removed problems cannot be made"), std::string::npos)
        << log;
    EXPECT_NE(log.find("'files/ann-1.cpp' of the permanently removed problem 1 was not moved"), std::string::npos)
        << log;
    EXPECT_NE(log.find("'files/bob-1.pas' of the permanently removed problem 1 was not moved"), std::string::npos)
        << log;
    // One line per stopped source: nothing behind it was tried.
    EXPECT_EQ(log.find("ann-2.cpp"), std::string::npos) << log;
    // With the stranger gone, a start finds just what the registry holds.
    fs::remove("files/removed");
    EXPECT_EQ(rescanned(), expected);
}

TEST_F(KeptSourceRenumbering, StartUpScanSkipsOnlyTheFolderOfRemovedSources) {
    struct {
        const char* name;
        bool folder;
        bool scan_succeeds;
    } cases[] = {
        {"removed", true, true},
        {"removed", false, false},  // a plain file of that name is no folder of ours
        {"other", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.folder ? " folder" : " file"));
        test_support::temp_dir dir;
        free_source_files();
        keep({"ann-0.c"});
        std::string path = std::string("files/") + c.name;
        write_file(c.folder ? path + "/bob-3.c" : path, "");
        EXPECT_EQ(scan_submitted_files_directory(), c.scan_succeeds);
        // Nothing inside the folder is taken for a kept source.
        if (c.scan_succeeds) {
            EXPECT_EQ(registry(), (std::multiset<kept>{{"ann", 0, "c"}}));
        }
    }
}

}  // namespace
