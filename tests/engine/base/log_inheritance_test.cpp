// The checker and the compilers it starts never inherit ".messages" or
// ".locks", whether a log was opened for the first time in the process or
// opened again after a removal. Alone in its program, so that the first
// lines here are the process's first open of each log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "platform/core/process.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(log_inheritance, a_program_the_server_starts_inherits_neither_log) {
    test_support::temp_dir dir;
    init_locks();
    for (const char* moment : {"first open", "opened again"}) {
        SCOPED_TRACE(moment);
        if (std::string(moment) == "opened again") {
            std::filesystem::remove(".messages");
            std::filesystem::remove(".locks");
        }
        log_message("Starting the checker.\n");
        enter_lock("run_checker");
        leave_lock("run_checker");
        ASSERT_TRUE(test_support::file_exists(".messages") && test_support::file_exists(".locks"));
        int32_t code = -1;
        ASSERT_TRUE(platform::run_program({"/bin/sh", "-c", "ls -l /proc/$$/fd/ > inherited"}, code));
        ASSERT_EQ(code, 0);
        std::string inherited = test_support::read_file_text("inherited");
        ASSERT_NE(inherited.find("inherited"), std::string::npos) << "the listing shows the shell's own files";
        EXPECT_EQ(inherited.find(".messages"), std::string::npos) << inherited;
        EXPECT_EQ(inherited.find(".locks"), std::string::npos) << inherited;
    }
}

}  // namespace
