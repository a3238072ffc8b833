// A save that cannot be written completely (a full disk, here a file size
// limit, which stops root as well) must report failure, say so in
// ".messages" and leave the old file as it was, with no temporary file left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/base/memory.h"
#include "engine/contest/list_files.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/contest/options_file.h"
#include "engine/contest/results_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/model_reset.h"
#include "tests/support/temp_dir.h"

using test_support::read_file_text;
using test_support::write_file;

namespace {

constexpr rlim_t size_limit = 100;

class failed_saves : public test_support::in_temp_dir {
protected:
    failed_saves() {
        // Every writer has more than size_limit bytes to write.
        const std::string long_text(2 * size_limit, 'x');
        add_group(long_text.c_str(), true);
        add_user(0, long_text.c_str(), "pw", true);
        add_problem(0, long_text.c_str(), true);
        for (int i = 0; i < 10; ++i) add_attempt(i, 0, 0.5, true, true, 1, 1);
        contest_options.results_file = copy_text(".results", "test");
        contest_options.contest_log_file = copy_text(long_text.c_str(), "test");
    }
    ~failed_saves() override {
        test_support::reset_model();
        release(contest_options.results_file);
        release(contest_options.contest_log_file);
        contest_options.results_file = contest_options.contest_log_file = nullptr;
    }
};

TEST_F(failed_saves, leave_the_old_file_and_say_so) {
    struct {
        const char* file;
        bool (*save)();
        const char* line;
    } cases[] = {
        {".groups", save_groups, "Failed to open the groups list.\n"},
        {".users", save_users, "Failed to open the users list.\n"},
        {".problems", save_problems, "Failed to open the problems list.\n"},
        {".results", save_results, "Failed to open the saved results file\n"},
        {".options", save_options, "Failed to write the options file .options\n"},
        {".results", [] { return append_results("today.txt"); },
         "Failed to append 'today.txt' to the results file .results\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        test_support::temp_dir dir;
        write_file("today.txt", std::string(2 * size_limit, 'x'));
        write_file(c.file, "old content\n");
        bool saved = true;
        {
            test_support::file_size_limit limit(size_limit);
            saved = c.save();
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(read_file_text(c.file), "old content\n");
        EXPECT_EQ(read_file_text(".messages"), c.line);
        for (const auto& entry : std::filesystem::directory_iterator("."))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
        // Without the limit the same save goes through.
        EXPECT_TRUE(c.save());
        EXPECT_NE(read_file_text(c.file), "old content\n");
    }
}

}  // namespace
