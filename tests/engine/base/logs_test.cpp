// ".messages" is read line by line: a line that a thread logs in pieces must
// reach the file whole, however many threads log at the same time.
#include "engine/base/logs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using Logs = test_support::in_temp_dir;

std::vector<std::string> log_lines() {
    std::istringstream in(test_support::read_file_text(".messages"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(Logs, LinesLoggedInPiecesByManyThreadsStayWhole) {
    constexpr int threads_count = 8;
    constexpr int lines_per_thread = 1500;
    // Longer than a stdio buffer, so that a line written by a buffered
    // stream would leave in several writes.
    const std::string long_name(9000, 'n');
    std::vector<std::thread> threads;
    for (int t = 0; t < threads_count; ++t) {
        threads.emplace_back([t, &long_name] {
            for (int i = 0; i < lines_per_thread; ++i) {
                if (i % 100 == 0) {
                    log_message("Socket %d (user '%s'): ", t, long_name.c_str());
                } else {
                    log_message("Socket %d (user 'u%d'): ", t, t);
                }
                log_message("connection closed.\n");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::map<std::string, int> counts;
    for (const std::string& line : log_lines()) ++counts[line];
    std::map<std::string, int> expected;
    for (int t = 0; t < threads_count; ++t) {
        const std::string socket = "Socket " + std::to_string(t);
        expected[socket + " (user 'u" + std::to_string(t) + "'): connection closed."] = lines_per_thread * 99 / 100;
        expected[socket + " (user '" + long_name + "'): connection closed."] = lines_per_thread / 100;
    }
    EXPECT_TRUE(counts == expected) << counts.size() << " different lines where " << expected.size()
                                    << " were expected";
}

TEST_F(Logs, UnfinishedLinesAreKeptAndErrnoIsLeftAlone) {
    struct row {
        const char* what;
        void (*log)();
        std::string expected;
    };
    const row rows[] = {
        {"a thread that ends in the middle of a line leaves its words",
         [] { std::thread([] { log_message("Creating server thread..."); }).join(); }, "Creating server thread..."},
        {"a line is finished on request, as it stands",
         [] {
             log_message("\n\nUnhandled exception occured in thread %d.", 7);
             finish_log_line();
         },
         "\n\nUnhandled exception occured in thread 7."},
        {"one call may carry several lines and start the next",
         [] {
             log_message("Loading users...");
             log_message("ok\nLoading problems...");
             log_message("failed\n");
         },
         "Loading users...ok\nLoading problems...failed\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::remove(".messages");
        errno = EFBIG;
        r.log();
        EXPECT_EQ(errno, EFBIG) << "a failure logged first can still be told why";
        EXPECT_EQ(test_support::read_file_text(".messages"), r.expected);
    }
}

}  // namespace
