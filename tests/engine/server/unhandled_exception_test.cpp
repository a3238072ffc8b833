// An exception that escapes a server thread ends the whole server: its line
// stays in ".messages", and the exit status tells a supervisor it failed.
#include "engine/server/unhandled_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "engine/base/logs.h"
#include "tests/support/temp_dir.h"

namespace {

using UnhandledException = test_support::in_temp_dir;

// What a connection thread does when something it calls throws.
void connection_thread_that_throws() {
    std::thread([] {
        try {
            log_message("Socket %d (user '%s'): ", 5, "ann");
            throw std::runtime_error("in the middle of a request");
        } catch (...) {
            end_server_after_exception("\n\nUnhandled exception occured in thread 7.");
        }
    }).join();
}

TEST_F(UnhandledException, EndsTheServerWithAFailureStatusAndItsLogLine) {
    EXPECT_EXIT(connection_thread_that_throws(), ::testing::ExitedWithCode(unhandled_exception_exit_code), "");
    EXPECT_NE(unhandled_exception_exit_code, 0);
    EXPECT_EQ(test_support::read_file_text(".messages"),
              "Socket 5 (user 'ann'): \n\nUnhandled exception occured in thread 7.");
}

}  // namespace
