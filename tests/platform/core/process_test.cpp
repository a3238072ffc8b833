/*
 * Tests starting programs and finding them by name. run_program takes the argument vector and
 * writes the exit status, or minus the signal number, into its out parameter. It returns false,
 * leaving that parameter untouched, when the program cannot start. find_program searches PATH and
 * then the running executable's folder. find_on_path uses only PATH, or a given folder list when
 * PATH is unset, and gives absolute paths. path_override sets PATH for a scope, and several tests
 * fork so that killing or exiting a process cannot end the test run.
 */
#include "platform/core/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

using test_support::read_file_text;
using test_support::write_file;

namespace {

// Replaces PATH for one test (or removes it) and puts the old value back.
class path_override {
public:
    // The old value is kept as an optional, so a PATH that was unset is restored as unset rather
    // than as empty.
    explicit path_override(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("PATH")) old_ = old;
        if (value)
            setenv("PATH", value->c_str(), 1);
        else
            unsetenv("PATH");
    }
    ~path_override() {
        if (old_)
            setenv("PATH", old_->c_str(), 1);
        else
            unsetenv("PATH");
    }
    // Copying is disabled; a copy would put the old PATH back a second time.
    path_override(const path_override&) = delete;
    path_override& operator=(const path_override&) = delete;

private:
    std::optional<std::string> old_;
};

void write_script(const std::string& path, const std::string& body, bool executable = true) {
    write_file(path, "#!/bin/sh\n" + body + "\n");
    // The executable flag lets tests make a file that exists but cannot run.
    chmod(path.c_str(), executable ? 0755 : 0644);
}

std::string absolute(const std::string& relative) {
    return std::filesystem::absolute(relative).string();
}

// /proc/self/exe links to the file of the running test binary.
std::string own_executable() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

class process : public test_support::in_temp_dir {};

struct exit_case {
    const char* script;
    int32_t expected;
};

TEST_F(process, hands_back_exit_status_or_minus_the_signal) {
    const exit_case cases[] = {
        {"exit 0", 0},     {"exit 3", 3},          {"exit 10", 10},       {"exit 200", 200},
        {"exit 255", 255}, {"kill -TERM $$", -15}, {"kill -KILL $$", -9},
    };
    for (const exit_case& c : cases) {
        // The value 12345 is a preset that the call must overwrite.
        int32_t code = 12345;
        ASSERT_TRUE(platform::run_program({"/bin/sh", "-c", c.script}, code)) << c.script;
        EXPECT_EQ(code, c.expected) << c.script;
    }
}

TEST_F(process, every_value_stays_one_argument_whatever_it_holds) {
    const std::vector<std::string> values{"two words", "it's", "\"quoted\"", "", "$HOME;echo x", "a\\b*"};
    // "sh" fills $0, so $# counts only the six values. Each value, the empty one included, must
    // come out as one whole line.
    std::vector<std::string> arguments{"/bin/sh", "-c", "printf '%s\\n' \"$#\" \"$@\" > args", "sh"};
    arguments.insert(arguments.end(), values.begin(), values.end());
    int32_t code = -1;
    ASSERT_TRUE(platform::run_program(arguments, code));
    EXPECT_EQ(code, 0);
    std::string expected = std::to_string(values.size()) + "\n";
    for (const std::string& value : values) expected += value + "\n";
    EXPECT_EQ(read_file_text("args"), expected);
}

TEST_F(process, standard_input_is_dev_null) {
    int32_t code = -1;
    ASSERT_TRUE(
        platform::run_program({"/bin/sh", "-c", "[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] && ! read line"}, code));
    EXPECT_EQ(code, 0);
}

// The first folder holds a folder named probe, and the second a probe that cannot run. Both are
// skipped, so the third folder's exit status 7 proves the search stopped there and never reached
// the fourth.
TEST_F(process, bare_name_is_looked_up_on_path_skipping_what_cannot_run) {
    std::filesystem::create_directories("first/probe");  // a folder of that name
    write_script("second/probe", "exit 1", false);       // not executable
    write_script("third/probe", "exit 7");
    write_script("fourth/probe", "exit 8");
    path_override path(absolute("first") + ":" + absolute("second") + ":" + absolute("third") + ":" +
                       absolute("fourth"));
    EXPECT_EQ(platform::find_program("probe"), absolute("third") + "/probe");
    int32_t code = -1;
    ASSERT_TRUE(platform::run_program({"probe"}, code));
    EXPECT_EQ(code, 7);
}

TEST_F(process, bare_name_missing_from_path_is_found_beside_the_running_executable) {
    std::filesystem::create_directories("empty");
    path_override path(absolute("empty"));
    std::string self = own_executable();
    std::string name = std::filesystem::path(self).filename().string();
    EXPECT_EQ(platform::find_program(name), self);
    int32_t code = -1;
    // --gtest_list_tests exits 0 without running tests, so the found binary can be started safely.
    ASSERT_TRUE(platform::run_program({name, "--gtest_list_tests"}, code));
    EXPECT_EQ(code, 0);
}

TEST_F(process, a_program_that_cannot_start_is_a_failure_not_an_exit_code) {
    std::filesystem::create_directories("empty");
    write_script("plain", "exit 0", false);
    write_file("bad-interpreter", "#!/no/such/interpreter\n");
    chmod("bad-interpreter", 0755);
    path_override path(absolute("empty"));
    // There are five ways a program can fail to start: not found, a missing absolute path, no
    // execute bit, a missing interpreter, and a folder. None of them yields an exit code.
    const std::vector<std::string> programs{"no-such-program-anywhere", absolute("no-such-file"), absolute("plain"),
                                            absolute("bad-interpreter"), absolute("empty")};
    for (const std::string& program : programs) {
        int32_t code = 12345;
        EXPECT_FALSE(platform::run_program({program}, code)) << program;
        EXPECT_EQ(code, 12345) << program;
    }
    int32_t code = 12345;
    // An empty argument vector also fails, and find_program gives an empty string when nothing is
    // found.
    EXPECT_FALSE(platform::run_program({}, code));
    EXPECT_EQ(platform::find_program("no-such-program-anywhere"), "");
}

// True while the process exists and has not ended (a zombie has ended).
bool runs(pid_t pid) {
    // The state letter sits two characters after the last ')'. rfind is used because the command
    // name inside the parentheses may hold ')'. A missing file gives empty text, which counts as
    // not running.
    std::string stat = read_file_text("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST_F(process, a_started_program_dies_with_the_process_that_started_it) {
    pid_t starter = fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        int32_t code = 0;
        // The pid goes to a temporary file and is then moved into place, so the poller never reads
        // a half-written number.
        platform::run_program({"/bin/sh", "-c", "echo $$ > started.tmp && mv started.tmp started && exec sleep 60"},
                              code);
        _exit(0);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string started;
    while ((started = read_file_text("started")).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(started.empty()) << "the program never started";
    pid_t program = static_cast<pid_t>(std::stol(started));
    ASSERT_TRUE(runs(program));

    // SIGKILL gives the starter no chance to clean up, so the program must end through the way
    // run_program started it.
    kill(starter, SIGKILL);
    waitpid(starter, nullptr, 0);
    while (runs(program) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(runs(program)) << "the program outlived its starter";
    // This kills a surviving program so it does not outlive the test.
    if (runs(program)) kill(program, SIGKILL);
}

// A program found for a caller that changes directory before starting it
// (the checker starts compilers in a work directory) must name the same file
// from anywhere, and only PATH may supply it: nothing beside the running
// executable stands in for a missing compiler.
TEST_F(process, find_on_path_gives_absolute_paths_from_path_alone) {
    write_script("tools/probe", "exit 0");
    write_script("here-probe", "exit 0");
    {
        // A relative PATH entry: find_on_path makes the result absolute, while find_program keeps
        // the relative form.
        path_override path(std::string("tools"));
        EXPECT_EQ(platform::find_on_path("probe"), absolute("tools") + "/probe");
        // find_program hands the relative form to the spawn, right away.
        EXPECT_EQ(platform::find_program("probe"), "tools/probe");
    }
    {
        // The empty entry before ':' stands for the current folder, and even then the result is
        // absolute and names the same file.
        path_override path(":" + absolute("tools"));
        std::string found = platform::find_on_path("here-probe");
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0], '/');
        EXPECT_TRUE(std::filesystem::equivalent(found, "here-probe")) << found;
        EXPECT_EQ(platform::find_on_path("probe"), absolute("tools") + "/probe");
    }
    {
        std::filesystem::create_directories("empty");
        path_override path(absolute("empty"));
        std::string self = own_executable();
        std::string name = std::filesystem::path(self).filename().string();
        EXPECT_EQ(platform::find_program(name), self);
        // With PATH failing, find_on_path does not fall back to the running executable's folder.
        EXPECT_EQ(platform::find_on_path(name), "");
    }
}

TEST_F(process, find_on_path_without_path_searches_the_given_folders) {
    write_script("tools/probe", "exit 0");
    path_override path(std::nullopt);
    // With PATH unset, the second argument is the folder list to search; a missing folder in it is
    // skipped.
    EXPECT_EQ(platform::find_on_path("probe", ("/no/such/folder:" + absolute("tools")).c_str()),
              absolute("tools") + "/probe");
    // The system's default folders hold no program of that name.
    EXPECT_EQ(platform::find_on_path("probe"), "");
    // A given list replaces the default one entirely, so sh is found only without it.
    EXPECT_EQ(platform::find_on_path("sh", "/no/such/folder"), "");
    EXPECT_FALSE(platform::find_on_path("sh").empty());
}

}  // namespace
