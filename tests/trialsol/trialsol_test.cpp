// Runs the built trialsol program on each input and compares its standard
// output byte for byte and its exit status.
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

// environ is passed to posix_spawn, so the child sees the test's environment, CONTEST_BIN
// included.
extern char** environ;

namespace {

struct run_result {
    std::string output;
    int status;  // exit status, or -signal when killed by a signal
};

// Empty when CONTEST_BIN is unset; SetUp fails the test before this is used.
std::string program_path() {
    const char* bin = std::getenv("CONTEST_BIN");
    return bin ? std::string(bin) + "/trialsol" : std::string();
}

// Feeds input from a file in the working directory and collects standard
// output in another, so that no pipe can fill up and block either side.
run_result run_trialsol(const std::string& input) {
    // Each case overwrites in.txt, and out.txt is truncated when the child starts, so no earlier
    // case's output is read.
    test_support::write_file("in.txt", input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's descriptors 0 and 1 are opened on these files by relative path, inside the
    // temporary working directory.
    posix_spawn_file_actions_addopen(&actions, 0, "in.txt", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::string path = program_path();
    // argv[0] is the program's path; no other arguments are passed.
    std::vector<char*> argv{path.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << path << ": error " << rc;
        // -1000 is neither an exit status (0 to 255) nor a negated signal number, so it matches no
        // expected status.
        return {"", -1000};
    }

    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) != pid) {
        ADD_FAILURE() << "waitpid failed";
        return {"", -1000};
    }
    // A child killed by signal 11 gives -11, so a crash never matches a status of 0 or 1.
    int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
    return {test_support::read_file_text("out.txt"), status};
}

// One input, the exact bytes expected on standard output, and the expected exit status.
struct trialsol_case {
    const char* name;
    std::string input;
    std::string output;
    int status;
};

class trialsol_test : public test_support::in_temp_dir {
protected:
    void SetUp() override {
        // An ASSERT in SetUp stops the test before its body runs.
        ASSERT_NE(std::getenv("CONTEST_BIN"), nullptr) << "CONTEST_BIN must name the folder of the built programs";
        ASSERT_TRUE(test_support::file_exists(program_path())) << program_path();
    }

    void check(const std::vector<trialsol_case>& cases) {
        for (const auto& c : cases) {
            // Names the case in any failure within this iteration.
            SCOPED_TRACE(c.name);
            run_result r = run_trialsol(c.input);
            EXPECT_EQ(r.output, c.output);
            EXPECT_EQ(r.status, c.status);
        }
    }
};

TEST_F(trialsol_test, single_digit_gives_base_2) {
    std::vector<trialsol_case> cases;
    // Ten cases, one for each digit from 0 to 9, all expected to print 2 and exit 0.
    for (char d = '0'; d <= '9'; ++d) cases.push_back({"digit", std::string(1, d), "2\n", 0});
    cases.push_back({"digit with line end", "7\n", "2\n", 0});
    check(cases);
}

TEST_F(trialsol_test, two_or_more_digits_give_base_10) {
    // Any number of two or more digits, up to 4294967295 (the largest unsigned 32-bit value),
    // prints 10.
    check({
        {"smallest two digits", "10", "10\n", 0},
        {"largest two digits", "99", "10\n", 0},
        {"three digits", "100", "10\n", 0},
        {"digits all 1", "11111", "10\n", 0},
        {"digits with zeros inside", "1000000007", "10\n", 0},
        {"ten digits", "1234567890", "10\n", 0},
        {"largest 32-bit number", "4294967295", "10\n", 0},
        {"largest 32-bit number with line end", "4294967295\n", "10\n", 0},
    });
}

TEST_F(trialsol_test, leading_blanks_and_zeros_are_skipped) {
    // Leading whitespace and zeros do not count as digits: "0007" has one digit and prints 2,
    // "000010" has two and prints 10, and "0000" prints 2.
    check({
        {"spaces", "   42", "10\n", 0},
        {"tabs and line ends", "\t\n\r\n 5", "2\n", 0},
        {"leading zeros of a digit", "0007", "2\n", 0},
        {"leading zeros of a two-digit number", "000010", "10\n", 0},
        {"many zeros before the largest number", "0000000000004294967295", "10\n", 0},
        {"all zeros", "0000", "2\n", 0},
        {"blanks then zeros", "  \n 00099", "10\n", 0},
        {"plus sign, as the stream extraction takes it", "+3", "2\n", 0},
    });
}

TEST_F(trialsol_test, text_after_the_number_is_not_read) {
    // Reading stops at the first character that cannot continue the number, so "0x1F" reads as 0
    // and prints 2, and "10.5" as 10.
    check({
        {"letters right after", "5abc", "2\n", 0},
        {"second number", "12 34", "10\n", 0},
        {"second line", "7\n123456\n", "2\n", 0},
        {"decimal point", "10.5", "10\n", 0},
        {"hex prefix is just text", "0x1F", "2\n", 0},
        {"minus after the number", "8-9", "2\n", 0},
        {"garbage after the largest number", "4294967295zzz", "10\n", 0},
    });
}

TEST_F(trialsol_test, input_without_a_number_writes_nothing_and_fails) {
    // Anything that does not read as a value from 0 to 4294967295, negative numbers and "-0"
    // included, gives no output and exit status 1.
    check({
        {"empty", "", "", 1},
        {"blanks only", "  \t\n\n", "", 1},
        {"letters", "abc", "", 1},
        {"letters before digits", "x12", "", 1},
        {"sign alone", "+", "", 1},
        {"one beyond 32 bits", "4294967296", "", 1},
        {"far beyond 32 bits", "99999999999999999999", "", 1},
        {"negative", "-1", "", 1},
        {"negative large", "-4294967295", "", 1},
        {"negative zero", "-0", "", 1},
        {"blanks then negative", "  -7", "", 1},
    });
}

}  // namespace
