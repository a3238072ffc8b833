// ".messages" and ".locks" stay open between lines, yet read as if each line
// opened the file by its name: a line lands in the file that the name names
// at that moment in the working directory of that moment, whole, in its
// thread's order, and it is in the file as soon as the call returns.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "platform/core/threads.h"
#include "tests/support/temp_dir.h"
#include "tests/support/waiting.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file_text;
using test_support::write_file;

// One of the two logs: how a tag is written to it, and the text that leaves.
struct log_kind {
    const char* name;
    void (*write)(const std::string& tag);
    std::string (*text)(const std::string& tag);
};

const log_kind logs[] = {
    {".messages", [](const std::string& tag) { log_message("%s\n", tag.c_str()); },
     [](const std::string& tag) { return tag + "\n"; }},
    {".locks",
     [](const std::string& tag) {
         enter_lock(tag.c_str());
         leave_lock(tag.c_str());
     },
     [](const std::string& tag) {
         std::string prefix = tag + "() in thread " + std::to_string(platform::current_thread_id()) + ": ";
         return prefix + "attempted to lock\n" + prefix + "obtained the lock\n" + prefix + "unlocked\n";
     }},
};

class LogFiles : public test_support::in_temp_dir {
protected:
    void SetUp() override { init_locks(); }
};

// What a teacher (or a test) may do to a log while the server writes it. The
// file that the name named before is kept under "old", where no later line
// may land.
struct change_case {
    const char* what;
    void (*change)(const log_kind& log);
    std::string left_before;  // text of the named file after the change, before the next line
    bool same_file;           // the name still names the file kept under "old"
};

TEST_F(LogFiles, ALineLandsInTheFileTheNameNamesAfterTheFileWasRemovedReplacedOrEmptied) {
    const change_case cases[] = {
        {"removed", [](const log_kind& log) { fs::remove(log.name); }, "", false},
        {"replaced by a rename",
         [](const log_kind& log) {
             write_file("new", "kept\n");
             fs::rename("new", log.name);
         },
         "kept\n", false},
        {"emptied in place", [](const log_kind& log) { fs::resize_file(log.name, 0); }, "", true},
        {"a folder for a while, then removed",
         [](const log_kind& log) {
             fs::remove(log.name);
             fs::create_directory(log.name);
             log.write("lost");  // the name cannot be opened: this line is lost, and nothing else
             fs::remove(log.name);
         },
         "", false},
    };
    for (const log_kind& log : logs) {
        for (const change_case& c : cases) {
            SCOPED_TRACE(std::string(log.name) + ", " + c.what);
            fs::remove(log.name);
            fs::remove("old");
            log.write("before");
            fs::create_hard_link(log.name, "old");
            c.change(log);
            log.write("after");
            EXPECT_EQ(read_file_text(log.name), c.left_before + log.text("after"));
            if (!c.same_file) {
                EXPECT_EQ(read_file_text("old"), log.text("before"));
            }
        }
    }
}

// Engine tests each work in a folder of their own: a line goes to the
// working directory of the moment it is written.
TEST_F(LogFiles, ALineLandsInTheWorkingDirectoryOfItsMoment) {
    fs::create_directory("elsewhere");
    for (const log_kind& log : logs) {
        SCOPED_TRACE(log.name);
        log.write("here");
        fs::current_path("elsewhere");
        log.write("there");
        fs::current_path("..");
        log.write("back");
        EXPECT_EQ(read_file_text(log.name), log.text("here") + log.text("back"));
        EXPECT_EQ(read_file_text(std::string("elsewhere/") + log.name), log.text("there"));
    }
}

// Many threads write both logs while another keeps renaming each log away,
// as a teacher who clears it would. Every file the name ever named survives
// as a part; the parts in the order they were renamed, then the file named
// at the end, hold every line once, whole, and each thread's in its order.
TEST_F(LogFiles, LinesStayWholeInOrderAndNoneIsLostWhileTheFilesAreRenamedAway) {
    constexpr int threads_count = 8;
    constexpr int lines_per_thread = 1500;
    const std::string long_part(5000, 'x');  // longer than a stdio buffer
    std::atomic<bool> writing{true};
    std::vector<std::string> parts[2];
    std::atomic<size_t> renamed[2] = {0, 0};
    std::thread renamer([&] {
        for (int k = 0; writing; ++k) {
            for (int i = 0; i < 2; ++i) {
                std::string part = std::string("part-") + std::to_string(i) + "-" + std::to_string(k);
                if (std::rename(logs[i].name, part.c_str()) == 0) {
                    parts[i].push_back(part);
                    renamed[i] = parts[i].size();
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    std::vector<int32_t> thread_ids(threads_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < threads_count; ++t) {
        threads.emplace_back([&, t] {
            thread_ids[t] = platform::current_thread_id();
            for (int i = 0; i < lines_per_thread; ++i) {
                // However loaded the machine, the renamer cuts each log at
                // least once before the writers' second half.
                if (i == lines_per_thread / 2)
                    test_support::within(std::chrono::seconds(20), [&] { return renamed[0] > 0 && renamed[1] > 0; });
                log_message("thread %d line %d: ", t, i);
                log_message("%s\n", i % 50 == 0 ? long_part.c_str() : "short");
                if (i % 3 == 0) {
                    enter_lock("writer");
                    leave_lock("writer");
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    writing = false;
    renamer.join();
    ASSERT_TRUE(renamed[0] > 0 && renamed[1] > 0) << "the renamer never cut the logs";

    std::string messages, locks;
    for (const std::string& part : parts[0]) messages += read_file_text(part);
    for (const std::string& part : parts[1]) locks += read_file_text(part);
    messages += read_file_text(".messages");
    locks += read_file_text(".locks");

    std::vector<int> next_line(threads_count, 0);
    std::istringstream message_lines(messages);
    for (std::string line; std::getline(message_lines, line);) {
        int t = -1, i = -1, consumed = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d: %n", &t, &i, &consumed), 2) << line.substr(0, 80);
        ASSERT_TRUE(t >= 0 && t < threads_count) << line.substr(0, 80);
        ASSERT_EQ(i, next_line[t]) << "thread " << t << " out of order or a line lost";
        EXPECT_EQ(line.substr(static_cast<size_t>(consumed)), i % 50 == 0 ? long_part : "short");
        ++next_line[t];
    }
    for (int t = 0; t < threads_count; ++t) EXPECT_EQ(next_line[t], lines_per_thread) << "thread " << t;

    std::map<int32_t, int> steps;
    const char* cycle[] = {"attempted to lock", "obtained the lock", "unlocked"};
    std::istringstream lock_lines(locks);
    for (std::string line; std::getline(lock_lines, line);) {
        int thread = 0, consumed = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "writer() in thread %d: %n", &thread, &consumed), 1) << line;
        int& step = steps[thread];
        ASSERT_EQ(line.substr(static_cast<size_t>(consumed)), cycle[step % 3]) << "thread " << thread;
        ++step;
    }
    for (int32_t id : thread_ids) EXPECT_EQ(steps[id], 3 * ((lines_per_thread + 2) / 3)) << "thread " << id;
}

// Nothing waits in the process for a later flush: a server killed outright
// leaves every line it had written.
TEST_F(LogFiles, AProcessKilledOutrightLeavesEveryLineItWrote) {
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < 100; ++i) {
            log_message("line %d\n", i);
            logs[1].write("step_" + std::to_string(i));
        }
        log_message("and a line in pieces: ");
        log_message("its end\n");
        char done = 1;
        if (write(ready[1], &done, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    pollfd wait_for_child{ready[0], POLLIN, 0};
    EXPECT_EQ(poll(&wait_for_child, 1, 30000), 1) << "the child never said it was done";
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    std::string messages, locks;
    for (int i = 0; i < 100; ++i) {
        messages += "line " + std::to_string(i) + "\n";
        std::string prefix = "step_" + std::to_string(i) + "() in thread " + std::to_string(child) + ": ";
        locks += prefix + "attempted to lock\n" + prefix + "obtained the lock\n" + prefix + "unlocked\n";
    }
    EXPECT_EQ(read_file_text(".messages"), messages + "and a line in pieces: its end\n");
    EXPECT_EQ(read_file_text(".locks"), locks);
}

}  // namespace
