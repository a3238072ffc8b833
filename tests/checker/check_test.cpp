// The `check` program as the server runs it: tiny problems and solutions are
// written into a temporary directory, `check` judges them, and its report is
// parsed with the XML library the server uses and read the way the server
// reads it.
#include "platform/core/process.h"
#include "tests/support/temp_dir.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <linux/keyctl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using test_support::file_exists;
using test_support::read_file_text;
using test_support::write_file;

// ---- running the program ---------------------------------------------------

std::string check_program() {
    const char* bin = std::getenv("CONTEST_BIN");
    return std::string(bin ? bin : "bin") + "/check";
}

// Runs `check` with the words after its name; overrides replace (or add)
// environment variables. The exit code, or minus the signal that ended it.
// With child_signal_ignored, `check` starts with SIGCHLD ignored, as it
// would under a parent that ignores it. With errors_path, its standard error
// goes to that file.
int run_check(const std::vector<std::string>& words, const std::map<std::string, std::string>& overrides = {},
              bool child_signal_ignored = false, const char* errors_path = nullptr) {
    std::vector<std::string> argv_text = {check_program()};
    argv_text.insert(argv_text.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : argv_text) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        if (!overrides.count(text.substr(0, text.find('=')))) env_text.push_back(text);
    }
    for (const auto& [name, value] : overrides) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The ignored disposition is inherited through exec; ours is restored at
    // once, long before `check` can have ended, so that we can still wait.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    if (child_signal_ignored) sigaction(SIGCHLD, &ignore, &previous);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (errors_path) posix_spawn_file_actions_addopen(&actions, 2, errors_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (child_signal_ignored) sigaction(SIGCHLD, &previous, nullptr);
    if (spawned != 0) return -1000;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1001;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::vector<std::string> check_words(const std::string& profile, const std::string& source) {
    return {"--problem", "problem", "--configuration", profile,     "--source", source,
            "--user",    "ann",     "--report",        "report.xml"};
}

// ---- problems and solutions ------------------------------------------------

struct test_files {
    std::string input, expected;
};

void write_problem(const std::string& config, const std::vector<test_files>& tests,
                   const std::string& directory = "problem", const std::string& config_name = ".config") {
    write_file(directory + "/" + config_name, config);
    for (size_t i = 0; i < tests.size(); ++i) {
        write_file(directory + "/tests/" + std::to_string(i + 1) + ".in", tests[i].input);
        write_file(directory + "/tests/" + std::to_string(i + 1) + ".out", tests[i].expected);
    }
}

// Three tests of a+b, the first of them preliminary.
void write_sum_problem() {
    write_problem("title=Sum\nntests=3\ntime_limit=1\npreliminary_tests=1\n",
                  {{"1 2\n", "3\n"}, {"5 7\n", "12\n"}, {"-4 4\n", "0\n"}});
}

// One test, expected output "3"; the single test is a normal one.
void write_single_test_problem(const std::string& extra_config = "") {
    write_problem("title=Three\nntests=1\ntime_limit=0.5\npreliminary_tests=0\n" + extra_config, {{"1 2\n", "3\n"}});
}

const char* const sum_in_cpp = R"(#include <iostream>
int main() { long a, b; std::cin >> a >> b; std::cout << a + b << std::endl; }
)";

const char* const sum_in_c = R"(#include <stdio.h>
int main(void) { long a, b; if (scanf("%ld %ld", &a, &b) != 2) return 1; printf("%ld\n", a + b); return 0; }
)";

// Wrong on the first test (the preliminary one), right on the others.
const char* const sum_failing_first_test = R"(#include <stdio.h>
int main(void) { long a, b; scanf("%ld %ld", &a, &b); printf("%ld\n", a == 1 ? 0 : a + b); return 0; }
)";

// ---- reading the report ----------------------------------------------------

std::optional<std::string> attribute(xmlNodePtr node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return std::nullopt;
    std::string text = reinterpret_cast<const char*>(value);
    xmlFree(value);
    return text;
}

bool named(xmlNodePtr node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

std::vector<xmlNodePtr> children(xmlNodePtr node, const char* name) {
    std::vector<xmlNodePtr> found;
    for (xmlNodePtr child = node->children; child; child = child->next)
        if (named(child, name)) found.push_back(child);
    return found;
}

xmlNodePtr first_child(xmlNodePtr node, const char* name) {
    std::vector<xmlNodePtr> found = children(node, name);
    return found.empty() ? nullptr : found.front();
}

// The element's direct text pieces, as the server shows them.
std::string own_text(xmlNodePtr node) {
    std::string text;
    for (xmlNodePtr child = node->children; child; child = child->next)
        if (child->type == XML_TEXT_NODE && child->content) text += reinterpret_cast<const char*>(child->content);
    return text;
}

struct stream_file {
    std::string file_name, content;
};

struct test_view {
    std::string name, result, cpu_time, max_mem, note;
    stream_file input, output, expected;
};

struct group_view {
    std::string name, passed, passed_tests;
    std::vector<std::string> errors;
    std::vector<test_view> tests;
};

struct report_view {
    std::string profile, result, points;
    bool has_compilation = false;
    std::string compilation_successful, compilation_text;
    std::vector<std::string> errors;
    bool has_tests = false;
    std::vector<group_view> groups;

    const group_view* group(const std::string& name) const {
        for (const group_view& g : groups)
            if (g.name == name) return &g;
        return nullptr;
    }
    std::vector<std::string> group_names() const {
        std::vector<std::string> names;
        for (const group_view& g : groups) names.push_back(g.name);
        return names;
    }
};

// Every attribute the server needs must be there; a missing one fails the
// test that reads the report.
std::string required(xmlNodePtr node, const char* name) {
    std::optional<std::string> value = attribute(node, name);
    EXPECT_TRUE(value.has_value()) << "<" << node->name << "> lacks \"" << name << "\"";
    return value.value_or("");
}

stream_file read_stream(xmlNodePtr files, const char* element) {
    std::vector<xmlNodePtr> found = files ? children(files, element) : std::vector<xmlNodePtr>{};
    EXPECT_EQ(found.size(), 1u) << element;
    if (found.empty()) return {};
    return {required(found[0], "file-name"), own_text(found[0])};
}

test_view read_test(xmlNodePtr node) {
    test_view test{required(node, "name"),
                   required(node, "result"),
                   required(node, "cpu-time"),
                   required(node, "max-mem"),
                   own_text(node),
                   {},
                   {},
                   {}};
    xmlNodePtr streams = first_child(node, "io-streams");
    EXPECT_NE(streams, nullptr) << "test " << test.name << " has no io-streams";
    if (!streams) return test;
    test.input = read_stream(first_child(streams, "input-files"), "input-file");
    xmlNodePtr outputs = first_child(streams, "output-files");
    test.output = read_stream(outputs, "output-file");
    test.expected = read_stream(outputs, "expected-output");
    return test;
}

std::optional<report_view> read_report(const std::string& path) {
    std::string bytes = read_file_text(path);
    xmlDocPtr document = xmlParseMemory(bytes.data(), static_cast<int>(bytes.size()));
    if (!document) return std::nullopt;
    xmlNodePtr root = xmlDocGetRootElement(document);
    report_view report;
    report.profile = required(root, "verification-profile");
    report.result = required(root, "result");
    report.points = required(root, "points");
    if (xmlNodePtr compilation = first_child(root, "compilation")) {
        report.has_compilation = true;
        report.compilation_successful = required(compilation, "successful");
        report.compilation_text = own_text(compilation);
    }
    for (xmlNodePtr error : children(root, "error")) report.errors.push_back(own_text(error));
    if (xmlNodePtr tests = first_child(root, "tests")) {
        report.has_tests = true;
        for (xmlNodePtr node : children(tests, "group")) {
            group_view group{required(node, "name"), required(node, "passed"), required(node, "passed-tests"), {}, {}};
            for (xmlNodePtr error : children(node, "error")) group.errors.push_back(own_text(error));
            for (xmlNodePtr test : children(node, "test")) group.tests.push_back(read_test(test));
            report.groups.push_back(group);
        }
    }
    xmlFreeDoc(document);
    return report;
}

// Runs `check` and reads its report; the run must have ended with 0.
report_view judge(const std::string& profile, const std::string& source_name, const std::string& source,
                  const std::map<std::string, std::string>& overrides = {}) {
    write_file(source_name, source);
    int code = run_check(check_words(profile, source_name), overrides);
    EXPECT_EQ(code, 0);
    std::optional<report_view> report = read_report("report.xml");
    EXPECT_TRUE(report.has_value()) << "the report does not parse:\n" << read_file_text("report.xml");
    return report.value_or(report_view{});
}

std::vector<std::string> tokens(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool is_number(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

class Check : public test_support::in_temp_dir {};

// ---- judging ---------------------------------------------------------------

TEST_F(Check, AcceptedCppSolutionGivesFullReport) {
    write_sum_problem();
    report_view report = judge("%team", "sum.cpp", sum_in_cpp);

    EXPECT_EQ(report.profile, "%team");
    EXPECT_EQ(report.result, "OK");
    EXPECT_EQ(report.points, "3");  // one per passed normal test
    EXPECT_TRUE(report.has_compilation);
    EXPECT_EQ(report.compilation_successful, "true");
    EXPECT_TRUE(report.errors.empty());
    ASSERT_EQ(report.group_names(), (std::vector<std::string>{"preliminary", "normal"}));

    const group_view& preliminary = report.groups[0];
    EXPECT_EQ(preliminary.passed, "true");
    EXPECT_EQ(preliminary.passed_tests, "1");
    ASSERT_EQ(preliminary.tests.size(), 1u);
    const test_view& first = preliminary.tests[0];
    EXPECT_EQ(first.name, "1");
    EXPECT_EQ(first.result, "OK");
    EXPECT_TRUE(is_number(first.cpu_time)) << first.cpu_time;
    EXPECT_TRUE(is_number(first.max_mem)) << first.max_mem;
    EXPECT_GT(std::stol(first.max_mem), 0);
    EXPECT_EQ(first.input.file_name, "1.in");
    EXPECT_EQ(first.input.content, "1 2\n");
    EXPECT_EQ(first.output.content, "3\n");
    EXPECT_EQ(first.expected.file_name, "1.out");
    EXPECT_EQ(first.expected.content, "3\n");

    // The normal tests are all the tests, so a full pass counts ntests.
    const group_view& normal = report.groups[1];
    EXPECT_EQ(normal.passed, "true");
    EXPECT_EQ(normal.passed_tests, "3");
    ASSERT_EQ(normal.tests.size(), 3u);
    EXPECT_EQ(normal.tests[0].name, "1");
    EXPECT_EQ(normal.tests[1].name, "2");
    EXPECT_EQ(normal.tests[2].name, "3");
    EXPECT_EQ(normal.tests[2].input.content, "-4 4\n");
    EXPECT_EQ(normal.tests[2].output.content, "0\n");
}

TEST_F(Check, WrongAnswerCountsOnlyPassedNormalTests) {
    write_sum_problem();
    // Right on tests 1 and 2, wrong on test 3 (a negative number).
    report_view report = judge("%team", "sum.c", R"(#include <stdio.h>
int main(void) { long a, b; scanf("%ld %ld", &a, &b); printf("%ld\n", a < 0 ? 1 : a + b); return 0; }
)");
    EXPECT_EQ(report.result, "WA");
    EXPECT_EQ(report.points, "2");
    const group_view* normal = report.group("normal");
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->passed, "false");
    EXPECT_EQ(normal->passed_tests, "2");
    ASSERT_EQ(normal->tests.size(), 3u);
    EXPECT_EQ(normal->tests[0].result, "OK");
    EXPECT_EQ(normal->tests[1].result, "OK");
    EXPECT_EQ(normal->tests[2].result, "WA");
    EXPECT_NE(normal->tests[2].note.find("expected '0', found '1'"), std::string::npos) << normal->tests[2].note;
}

struct verdict_case {
    const char* title;
    const char* source_name;
    const char* source;
    const char* extra_config;
    const char* result;
};

// Each solution runs on the single test "1 2" -> "3" (time limit 0.5 s unless its
// configuration says otherwise).
const verdict_case verdict_cases[] = {
    {"accepted C source", "s.c", R"(#include <stdio.h>
int main(void) { int a, b; scanf("%d %d", &a, &b); printf("%d\n", a + b); return 0; })",
     "", "OK"},
    {"spacing and line ends do not matter", "s.c", R"(#include <stdio.h>
int main(void) { printf("\t 3 \r\n\n"); return 0; })",
     "", "OK"},
    {"wrong answer", "s.c", R"(#include <stdio.h>
int main(void) { printf("4\n"); return 0; })",
     "", "WA"},
    {"no output", "s.c", "int main(void) { return 0; }", "", "PE"},
    {"extra output", "s.c", R"(#include <stdio.h>
int main(void) { printf("3 3\n"); return 0; })",
     "", "PE"},
    {"busy loop", "s.c", R"(int main(void) { volatile unsigned long n = 0; for (;;) ++n; })", "", "TL"},
    {"asleep", "s.c", R"(#include <unistd.h>
int main(void) { sleep(30); return 0; })",
     "", "IL"},
    {"segmentation fault", "s.c", R"(int main(void) { *(volatile int*)0 = 1; return 0; })", "", "CR"},
    {"non-zero exit code", "s.c", R"(#include <stdio.h>
int main(void) { printf("3\n"); return 3; })",
     "", "RE"},
    {"too much output", "s.c", R"(#include <stdio.h>
#include <string.h>
int main(void) { static char block[1 << 20]; memset(block, 'x', sizeof block);
  for (int i = 0; i < 80; ++i) fwrite(block, 1, sizeof block, stdout); return 0; })",
     // Writing the allowed output costs the kernel CPU time of the program's
     // own: a busy machine must not make the time limit come first.
     "time_limit=5\n", "OL"},
    // The kernel stops the output at exactly the limit; the program goes on
    // and ends well, with an output that reached the limit.
    {"output up to the limit, its signal ignored", "s.c", R"(#include <signal.h>
#include <string.h>
#include <unistd.h>
int main(void) { static char block[1 << 20]; memset(block, 'x', sizeof block); signal(SIGXFSZ, SIG_IGN);
  for (int i = 0; i < 80; ++i) (void)!write(1, block, sizeof block); return 0; })",
     "time_limit=5\n", "OL"},
    // The kernel kills it while loading it, before its first instruction.
    {"static image beyond the memory limit", "s.c", R"(#include <stdio.h>
char image[800u << 20];
int main(void) { int a, b; if (scanf("%d %d", &a, &b) != 2) return 1; image[a * 12345] = (char)b;
  printf("%d\n", image[12345] + a); return 0; })",
     "memory_limit=256\n", "ML"},
    {"allocation beyond the memory limit", "s.cpp", R"(#include <vector>
#include <cstdio>
int main() { std::vector<char> v(512u << 20, 1); std::printf("%d\n", v[12345] + 2); })",
     "memory_limit=64\n", "ML"},
};

TEST_F(Check, VerdictOfEachKindOfRun) {
    for (const verdict_case& c : verdict_cases) {
        SCOPED_TRACE(c.title);
        std::filesystem::remove_all("problem");
        write_single_test_problem(c.extra_config);
        report_view report = judge("%team", c.source_name, c.source);
        EXPECT_EQ(report.result, c.result);
        EXPECT_EQ(report.compilation_successful, "true") << report.compilation_text;
        const group_view* normal = report.group("normal");
        ASSERT_NE(normal, nullptr);
        ASSERT_EQ(normal->tests.size(), 1u);
        EXPECT_EQ(normal->tests[0].result, c.result);
        bool ok = std::string(c.result) == "OK";
        EXPECT_EQ(normal->passed, ok ? "true" : "false");
        EXPECT_EQ(report.points, ok ? "1" : "0");
        // A failed run says what went wrong in the test's own text.
        EXPECT_EQ(normal->tests[0].note.empty(), ok) << normal->tests[0].note;
    }
}

TEST_F(Check, TimeLimitIsCpuTimeAgainstTheConfiguredLimit) {
    write_single_test_problem();
    // Uses about 0.8 s of CPU time and answers correctly: within the default
    // second, beyond the configured half second.
    report_view report = judge("%team", "slow.c", R"(#include <stdio.h>
#include <time.h>
int main(void) { volatile unsigned long n = 0; while (clock() < CLOCKS_PER_SEC * 8 / 10) ++n;
  printf("3\n"); return 0; })");
    EXPECT_EQ(report.result, "TL");
    const group_view* normal = report.group("normal");
    ASSERT_NE(normal, nullptr);
    ASSERT_EQ(normal->tests.size(), 1u);
    EXPECT_GE(std::stol(normal->tests[0].cpu_time), 700);
    EXPECT_EQ(normal->tests[0].output.content, "3\n");
}

TEST_F(Check, TimeLimitCountsTheCpuTimeOfProcessesTheSolutionLeaves) {
    write_problem("title=Three\nntests=1\ntime_limit=1\npreliminary_tests=0\n", {{"1 2\n", "3\n"}});
    // Three workers, each left to the sandbox's init by a parent that ends
    // at once, use 0.6 s of CPU time each, 1.8 s in all, and tell the
    // solution through a pipe; the solution itself uses next to none.
    report_view report = judge("%team", "workers.c", R"(#include <stdio.h>
#include <time.h>
#include <unistd.h>
#include <sys/wait.h>
int main(void) {
  int done[2];
  if (pipe(done) != 0) return 1;
  for (int i = 0; i < 3; ++i)
    if (fork() == 0) {
      if (fork() == 0) { volatile unsigned long n = 0; while (clock() < CLOCKS_PER_SEC * 6 / 10) ++n;
                         (void)!write(done[1], "w", 1); }
      _exit(0);
    }
  while (wait(NULL) > 0) {}
  close(done[1]);
  char c; int workers = 0;
  while (read(done[0], &c, 1) == 1) ++workers;
  if (workers == 3) printf("3\n");
  return 0; })");
    EXPECT_EQ(report.result, "TL");
}

TEST_F(Check, CompileErrorReportsCompilerMessages) {
    write_sum_problem();
    report_view report = judge("%personal", "broken.cpp", "int main() { return undeclared_name; }\n");
    EXPECT_EQ(report.profile, "%personal");
    EXPECT_EQ(report.result, "CE");
    EXPECT_EQ(report.points, "0");
    EXPECT_EQ(report.compilation_successful, "false");
    EXPECT_NE(report.compilation_text.find("undeclared_name"), std::string::npos) << report.compilation_text;
    EXPECT_NE(report.compilation_text.find("error"), std::string::npos) << report.compilation_text;
    // The server reads "not passed" from the groups of a source that never ran.
    ASSERT_EQ(report.group_names(), (std::vector<std::string>{"preliminary", "normal"}));
    for (const group_view& group : report.groups) {
        EXPECT_EQ(group.passed, "false");
        EXPECT_EQ(group.passed_tests, "0");
        EXPECT_TRUE(group.tests.empty());
    }
}

TEST_F(Check, SourcesThatCannotBeCompiledHereAreCompileErrors) {
    write_sum_problem();
    std::string no_programs = dir_.path() + "/empty-bin";
    std::filesystem::create_directory(no_programs);
    struct {
        const char* name;
        std::map<std::string, std::string> overrides;
        const char* message;
    } cases[] = {
        {"sum.pas", {{"PATH", no_programs}}, "fpc"},
        {"sum.dpr", {{"PATH", no_programs}}, "fpc"},
        {"sum.cpp", {{"PATH", no_programs}}, "g++"},
        {"sum.java", {}, ".cpp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        report_view report = judge("%team", c.name, "anything\n", c.overrides);
        EXPECT_EQ(report.result, "CE");
        EXPECT_EQ(report.compilation_successful, "false");
        EXPECT_NE(report.compilation_text.find(c.message), std::string::npos) << report.compilation_text;
    }
}

TEST_F(Check, PascalSolutionIsJudgedWhenFpcIsInstalled) {
    if (std::system("command -v fpc >/dev/null 2>&1") != 0) GTEST_SKIP() << "fpc is not installed";
    write_sum_problem();
    report_view report =
        judge("%team", "sum.pas", "var a, b: longint;\nbegin\n  read(a, b);\n  writeln(a + b);\nend.\n");
    EXPECT_EQ(report.result, "OK") << report.compilation_text;
    EXPECT_EQ(report.points, "3");
}

TEST_F(Check, EachProfileRunsItsGroups) {
    write_sum_problem();
    struct profile_case {
        const char* profile;
        const char* source;
        std::vector<std::string> groups;
        const char* result;
        const char* points;
        const char* preliminary_passed;
        const char* normal_passed;  // "" when there is no normal group
        size_t normal_tests_run;
    } cases[] = {
        {"%team", sum_in_c, {"preliminary", "normal"}, "OK", "3", "true", "true", 3},
        {"%alltests", sum_in_c, {"preliminary", "normal"}, "OK", "3", "true", "true", 3},
        {"%personal", sum_in_c, {"preliminary", "normal"}, "OK", "3", "true", "true", 3},
        {"%preliminary", sum_in_c, {"preliminary"}, "OK", "0", "true", "", 0},
        // A failed preliminary test keeps the normal tests from running...
        {"%team", sum_failing_first_test, {"preliminary", "normal"}, "WA", "0", "false", "false", 0},
        {"%personal", sum_failing_first_test, {"preliminary", "normal"}, "WA", "0", "false", "false", 0},
        {"%preliminary", sum_failing_first_test, {"preliminary"}, "WA", "0", "false", "", 0},
        // ...except in the full re-check, which runs and counts every test.
        {"%alltests", sum_failing_first_test, {"preliminary", "normal"}, "WA", "2", "false", "false", 3},
    };
    for (const profile_case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + (c.source == sum_in_c ? " passing" : " failing the first test"));
        report_view report = judge(c.profile, "sum.c", c.source);
        EXPECT_EQ(report.profile, c.profile);
        EXPECT_EQ(report.result, c.result);
        EXPECT_EQ(report.points, c.points);
        ASSERT_EQ(report.group_names(), c.groups);
        EXPECT_EQ(report.groups[0].passed, c.preliminary_passed);
        EXPECT_EQ(report.groups[0].tests.size(), 1u);
        if (c.groups.size() < 2) continue;
        const group_view& normal = report.groups[1];
        EXPECT_EQ(normal.passed, c.normal_passed);
        EXPECT_EQ(normal.passed_tests, c.points);
        EXPECT_EQ(normal.tests.size(), c.normal_tests_run);
        // Tests left out say why.
        EXPECT_EQ(normal.errors.empty(), c.normal_tests_run > 0);
    }
}

TEST_F(Check, ConfigurationKeysAreTrimmedAndCaseInsensitive) {
    // "config" without the dot, CR LF line ends, blanks and tabs around keys
    // and values, keys in any case: all three tests preliminary.
    write_problem(" Title = Sum \r\n\r\nNTESTS = 3\r\nPreliminary_Tests\t=\t3\r\nTIME_LIMIT = 0.5 \r\nauthor=x\r\n",
                  {{"1 2\n", "3\n"}, {"5 7\n", "12\n"}, {"-4 4\n", "0\n"}}, "problem", "config");
    report_view report = judge("%team", "sum.c", sum_in_c);
    EXPECT_EQ(report.result, "OK");
    EXPECT_EQ(report.points, "3");
    ASSERT_EQ(report.group_names(), (std::vector<std::string>{"preliminary", "normal"}));
    EXPECT_EQ(report.groups[0].tests.size(), 3u);
    EXPECT_EQ(report.groups[0].passed_tests, "3");
    EXPECT_EQ(report.groups[1].tests.size(), 3u);
    EXPECT_EQ(report.groups[1].passed, "true");
}

// ---- the report's text -----------------------------------------------------

TEST_F(Check, StreamsAreValidUtf8XmlAndCutToASaneSize) {
    write_single_test_problem();
    report_view report = judge("%team", "noise.c", R"(#include <stdio.h>
int main(void) {
  printf("<&>\"]]> \x01\xff\xc3 \xd0\xbf\xd1\x80\xd0\xb8\n");
  for (int i = 0; i < 10000; ++i) putchar('a');
  return 0; })");
    EXPECT_EQ(report.result, "WA");
    const group_view* normal = report.group("normal");
    ASSERT_NE(normal, nullptr);
    ASSERT_EQ(normal->tests.size(), 1u);
    const std::string& output = normal->tests[0].output.content;
    // Markup characters come back as written, bytes that are not valid UTF-8
    // or not allowed in XML as '?', and Cyrillic as it is.
    const std::string start = "<&>\"]]> ??? \xd0\xbf\xd1\x80\xd0\xb8\naaaa";
    EXPECT_EQ(output.substr(0, start.size()), start);
    EXPECT_LE(output.size(), 4096u + 32u);
    EXPECT_EQ(output.substr(output.size() - 11), "[truncated]");
    // The note quotes the output's first token the same way.
    EXPECT_NE(normal->tests[0].note.find("found '<&>\"]]>'"), std::string::npos) << normal->tests[0].note;
}

// ---- what the solution may see and leave behind -----------------------------

TEST_F(Check, SolutionRunsAloneInAScratchDirectoryThatIsRemoved) {
    write_single_test_problem();
    // Inherited by `check`; the solution must not get it.
    int inherited = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(inherited, 3);
    report_view report = judge("%team", "probe.c", R"(#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>
int main(void) {
  int open_descriptors = 0;
  for (int fd = 3; fd < 1024; ++fd) if (fcntl(fd, F_GETFD) != -1) ++open_descriptors;
  char here[4096];
  if (!getcwd(here, sizeof here)) return 1;
  printf("%d %d %s\n", open_descriptors, getpgrp() == getpid(), here);
  return 0; })");
    close(inherited);
    const group_view* normal = report.group("normal");
    ASSERT_NE(normal, nullptr);
    ASSERT_EQ(normal->tests.size(), 1u);
    std::vector<std::string> words = tokens(normal->tests[0].output.content);
    ASSERT_EQ(words.size(), 3u) << normal->tests[0].output.content;
    EXPECT_EQ(words[0], "0") << "descriptors the solution inherited";
    EXPECT_EQ(words[1], "1") << "the solution leads its own process group";
    EXPECT_NE(words[2], dir_.path());
    EXPECT_EQ(words[2].find(dir_.path()), std::string::npos) << "ran inside the problem's folder";
    EXPECT_FALSE(file_exists(words[2])) << "the scratch directory is left behind";
}

TEST_F(Check, ProcessesLeftBehindBySolutionAreKilled) {
    write_single_test_problem();
    std::string marker = dir_.path() + "/still-running";
    write_file("problem/tests/1.in", marker + "\n");
    // The solution answers at once and leaves a child that would write the
    // marker a little later.
    report_view report = judge("%team", "fork.c", R"(#include <stdio.h>
#include <unistd.h>
int main(void) {
  char marker[4096];
  if (scanf("%4095s", marker) != 1) return 1;
  if (fork() == 0) { usleep(800000); FILE* f = fopen(marker, "w"); if (f) fclose(f); return 0; }
  printf("3\n");
  return 0; })");
    EXPECT_EQ(report.result, "OK");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(file_exists(marker));
}

TEST_F(Check, JudgesEvenWhenStartedWithChildSignalIgnored) {
    write_sum_problem();
    write_file("sum.c", sum_in_c);
    ASSERT_EQ(run_check(check_words("%team", "sum.c"), {}, true), 0);
    std::optional<report_view> report = read_report("report.xml");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->profile, "%team");
    EXPECT_EQ(report->result, "OK");
}

// ---- the sandbox ---------------------------------------------------------------

// Where the environment cannot make the sandbox, the test command judges
// with it explicitly turned off, and what needs the sandbox is skipped.
bool sandbox_turned_off() {
    const char* value = std::getenv("CONTEST_UNSAFE_NO_SANDBOX");
    return value && std::string(value) == "1";
}

// A listening socket on 127.0.0.1 that nothing has connected to yet.
struct loopback_listener {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int port = 0;

    loopback_listener() {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 5) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~loopback_listener() { close(fd); }
    bool connected_to() const {
        int accepted = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) return false;
        close(accepted);
        return true;
    }
};

TEST_F(Check, SandboxedProgramReachesNoneOfTheServersFilesNorItsNetwork) {
    if (sandbox_turned_off()) GTEST_SKIP() << "CONTEST_UNSAFE_NO_SANDBOX=1: no sandbox to test here";
    write_single_test_problem();
    loopback_listener listener;
    ASSERT_GT(listener.port, 0);
    const std::string here = dir_.path();
    // Each attempt prints 1 when it succeeded, and the environment variable
    // the server was given.
    const std::string source = R"(#include <arpa/inet.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
static int opens(const char* path) { FILE* f = fopen(path, "r"); if (f) fclose(f); return f != NULL; }
int main(void) {
  DIR* folder = opendir(")" + here +
                               R"(");
  FILE* escaped = fopen(")" + here +
                               R"(/escaped", "w");
  struct sockaddr_in to = {0};
  to.sin_family = AF_INET; to.sin_port = htons()" +
                               std::to_string(listener.port) + R"();
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  const char* secret = getenv("CONTEST_SECRET");
  printf("expected:%d source:%d folder:%d wrote:%d connected:%d secret:%s uid:%d\n",
         opens(")" + here + R"(/problem/tests/1.out"), opens(")" +
                               here + R"(/probe.c"), folder != NULL,
         escaped != NULL, connect(s, (struct sockaddr*)&to, sizeof to) == 0, secret ? secret : "-", (int)getuid());
  return 0; })";
    report_view report = judge("%team", "probe.c", source, {{"CONTEST_SECRET", "apple"}});
    const group_view* normal = report.group("normal");
    ASSERT_NE(normal, nullptr);
    ASSERT_EQ(normal->tests.size(), 1u);
    EXPECT_EQ(normal->tests[0].output.content, "expected:0 source:0 folder:0 wrote:0 connected:0 secret:- uid:65534\n");
    EXPECT_FALSE(listener.connected_to());
    EXPECT_FALSE(file_exists("escaped"));
}

// What one test's run may leave behind, and how the next run of the same
// judgement would find it: the tests of a judgement share one sandbox, but
// each run has namespaces, a /tmp and a folder of its own.
struct leftover_case {
    const char* name;
    const char* leave;  // C statements; true when it was left
    const char* find;   // a C expression: how many of it the next run finds
};

const leftover_case leftover_cases[] = {
    {"process", "fork() == 0 ? (setsid(), pause(), 0) : 1",
     // Besides itself, only the run's init (1) may show.
     "others_in_proc()"},
    // Left running, they would take the next run's share of the process
    // limit, and its forks would fail.
    {"slots", "leave_sleepers(12)", "failed_forks(12)"},
    {"tmp", "touch(\"/tmp/left\")", "access(\"/tmp/left\", F_OK) == 0"},
    {"box", "touch(\"left\")", "access(\"left\", F_OK) == 0"},
    // Runs may also be refused shared memory altogether.
    {"shm", "shmget(0x5eed, 4096, IPC_CREAT | 0600) >= 0 || errno == ENOSYS", "shmget(0x5eed, 0, 0) >= 0"},
    {"mqueue", "mq_open(\"/left\", O_CREAT | O_RDWR, 0600, NULL) != (mqd_t)-1",
     "mq_open(\"/left\", O_RDONLY) != (mqd_t)-1"},
    // The kernel keeps these keyrings for the user, not for a process; the
    // runs may also be refused keys altogether.
    {"user-key", "add_key_to(KEY_SPEC_USER_KEYRING)", "key_found_in(KEY_SPEC_USER_KEYRING)"},
    {"user-session-key", "add_key_to(KEY_SPEC_USER_SESSION_KEYRING)", "key_found_in(KEY_SPEC_USER_SESSION_KEYRING)"},
};

std::string leftovers_source() {
    std::string source = R"(#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/keyctl.h>
#include <mqueue.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
static int add_key_to(long keyring) {
  return syscall(SYS_add_key, "user", "left", "x", 1, keyring) >= 0 || errno == ENOSYS; }
static int key_found_in(long keyring) {
  return syscall(SYS_keyctl, KEYCTL_SEARCH, keyring, "user", "left", 0) >= 0; }
static int touch(const char* path) { FILE* f = fopen(path, "w"); if (f) fclose(f); return f != NULL; }
static int others_in_proc(void) {
  int others = 0; DIR* proc = opendir("/proc"); struct dirent* entry;
  if (!proc) return -1;
  while ((entry = readdir(proc))) { int pid = atoi(entry->d_name); others += pid > 1 && pid != getpid(); }
  closedir(proc); return others; }
static int leave_sleepers(int count) {
  for (int i = 0; i < count; ++i) { pid_t pid = fork(); if (pid < 0) return 0; if (pid == 0) { pause(); _exit(0); } }
  return 1; }
static int failed_forks(int count) {
  int failed = 0;
  for (int i = 0; i < count; ++i) { pid_t pid = fork(); if (pid < 0) ++failed; if (pid == 0) _exit(0); }
  while (wait(NULL) > 0) {}
  return failed; }
int main(void) {
  char what[16] = "";
  if (scanf("%15s", what) != 1) return 1;
  if (strcmp(what, "leave") == 0) {
)";
    for (const leftover_case& c : leftover_cases)
        source += std::string("    printf(\"") + c.name + ":%s\\n\", (" + c.leave + ") ? \"left\" : \"failed\");\n";
    source += "    fflush(stdout);\n    return 0;\n  }\n";
    for (const leftover_case& c : leftover_cases)
        source += std::string("  printf(\"") + c.name + ":%d\\n\", (int)(" + c.find + "));\n";
    return source + "  return 0; }\n";
}

TEST_F(Check, NothingOneTestLeavesReachesTheNext) {
    if (sandbox_turned_off()) GTEST_SKIP() << "CONTEST_UNSAFE_NO_SANDBOX=1: no sandbox to test here";
    std::string left, found;
    for (const leftover_case& c : leftover_cases) {
        left += std::string(c.name) + ":left\n";
        found += std::string(c.name) + ":0\n";
    }
    // The first test leaves everything, the second looks for it; each
    // expects exactly what the program prints when it kept to itself.
    write_problem("title=Leftovers\nntests=2\ntime_limit=1\npreliminary_tests=0\n",
                  {{"leave\n", left}, {"look\n", found}});
    report_view report = judge("%team", "leftovers.c", leftovers_source());
    const group_view* normal = report.group("normal");
    ASSERT_NE(normal, nullptr);
    ASSERT_EQ(normal->tests.size(), 2u);
    EXPECT_EQ(normal->tests[0].result, "OK") << normal->tests[0].output.content;
    EXPECT_EQ(normal->tests[1].result, "OK") << normal->tests[1].output.content;
    std::vector<std::string> words = tokens(normal->tests[1].output.content);
    ASSERT_EQ(words.size(), std::size(leftover_cases)) << normal->tests[1].output.content;
    for (size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(leftover_cases[i].name);
        EXPECT_EQ(words[i], std::string(leftover_cases[i].name) + ":0") << "the next run found it";
    }
}

// What a run could hold beyond its limits, or share with a run of another
// judgement: memory outside its address space, which neither the address
// space limit nor the peak resident size sees (memory files, shared memory,
// message queues, the kernel's buffers behind many descriptors), and locks
// on the system files that every judgement sees. Each probe prints 1 when it
// got what it tried.
struct holding_case {
    const char* name;
    const char* probe;  // a C expression
};

const holding_case holding_cases[] = {
    {"memfd", "memory_files(4, 16)"},
    {"shm_open", "posix_shared_memory(16)"},
    {"shmget", "shmget(IPC_PRIVATE, 16u << 20, IPC_CREAT | 0600) >= 0"},
    {"msgget", "msgget(IPC_PRIVATE, IPC_CREAT | 0600) >= 0"},
    {"descriptors", "open_pipes(2048) > 64"},
    {"flock", "flock(system_file, LOCK_SH | LOCK_NB) == 0"},
    {"F_SETLK", "lock_of(system_file, F_SETLK) == 0"},
    {"F_OFD_SETLK", "lock_of(system_file, F_OFD_SETLK) == 0"},
};

std::string holding_source() {
    std::string source = R"(#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <unistd.h>
static char block[1 << 20];
static int filled(int fd, int mib) {
  for (int i = 0; i < mib; ++i) if (write(fd, block, sizeof block) != (ssize_t)sizeof block) return 0;
  return 1; }
static int memory_files(int count, int mib) {
  for (int i = 0; i < count; ++i) { int fd = memfd_create("held", 0); if (fd < 0 || !filled(fd, mib)) return 0; }
  return 1; }
static int posix_shared_memory(int mib) {
  int fd = shm_open("/held", O_CREAT | O_RDWR, 0600);
  return fd >= 0 && filled(fd, mib); }
static int open_pipes(int count) {
  int opened = 0, ends[2];
  while (opened < 2 * count && pipe(ends) == 0) opened += 2;
  return opened; }
static int lock_of(int fd, int command) {
  struct flock lock; memset(&lock, 0, sizeof lock); lock.l_type = F_RDLCK; lock.l_whence = SEEK_SET;
  return fcntl(fd, command, &lock); }
int main(void) {
  memset(block, 1, sizeof block);
  int system_file = open("/etc/ld.so.cache", O_RDONLY);
  if (system_file < 0) return 1;
)";
    for (const holding_case& c : holding_cases)
        source += std::string("  printf(\"") + c.name + ":%d\\n\", (int)(" + c.probe + "));\n";
    return source + "  return 0; }\n";
}

TEST_F(Check, RunHoldsNoMemoryOutsideItsLimitsNorLocks) {
    if (sandbox_turned_off()) GTEST_SKIP() << "CONTEST_UNSAFE_NO_SANDBOX=1: no sandbox to test here";
    std::string expected;
    for (const holding_case& c : holding_cases) expected += std::string(c.name) + ":0\n";
    write_problem("title=Holding\nntests=1\ntime_limit=2\npreliminary_tests=0\n", {{"\n", expected}});
    report_view report = judge("%team", "holding.c", holding_source());
    const group_view* normal = report.group("normal");
    ASSERT_NE(normal, nullptr);
    ASSERT_EQ(normal->tests.size(), 1u);
    std::vector<std::string> words = tokens(normal->tests[0].output.content);
    ASSERT_EQ(words.size(), std::size(holding_cases)) << normal->tests[0].result << " " << normal->tests[0].note;
    for (size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(holding_cases[i].name);
        EXPECT_EQ(words[i], std::string(holding_cases[i].name) + ":0") << "the run got it";
    }
}

TEST_F(Check, SandboxedProgramHoldsNoPrivilege) {
    if (sandbox_turned_off()) GTEST_SKIP() << "CONTEST_UNSAFE_NO_SANDBOX=1: no sandbox to test here";
    // Two tests, so that the program also runs in a sandbox that has already
    // served a run.
    write_problem("title=Privileges\nntests=2\ntime_limit=1\npreliminary_tests=0\n", {{"1\n", "-\n"}, {"2\n", "-\n"}});
    // Prints the capability and no_new_privs lines of its status, then
    // whether it could make a user namespace, mount, or change the host name.
    report_view report = judge("%team", "privileges.c", R"(#define _GNU_SOURCE
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>
int main(void) {
  char line[256];
  FILE* status = fopen("/proc/self/status", "r");
  if (!status) return 1;
  while (fgets(line, sizeof line, status))
    if (strncmp(line, "Cap", 3) == 0 || strncmp(line, "NoNewPrivs", 10) == 0) fputs(line, stdout);
  fclose(status);
  printf("userns:%d mount:%d hostname:%d\n", unshare(CLONE_NEWUSER) == 0,
         mount("none", "/tmp", "tmpfs", 0, NULL) == 0, sethostname("x", 1) == 0);
  return 0; })");
    const group_view* normal = report.group("normal");
    ASSERT_NE(normal, nullptr);
    ASSERT_EQ(normal->tests.size(), 2u);
    const std::string none = "0000000000000000";
    for (const test_view& test : normal->tests) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(tokens(test.output.content),
                  (std::vector<std::string>{"CapInh:", none, "CapPrm:", none, "CapEff:", none, "CapBnd:", none,
                                            "CapAmb:", none, "NoNewPrivs:", "1", "userns:0", "mount:0", "hostname:0"}));
    }
}

// The kernel's keyrings are state of a user, outside every file system:
// what a program keeps there, or finds there, must not outlive its run nor
// reach it from check's own session. The first test leaves a key in each
// keyring it has, readable by its user even where it is not possessed, and
// locks the keyring against a later clearing; every test
// tells how many keyrings it can read check's key from, the second also how
// many hold what the first left.
const char* const keyrings_source = R"source(#include <stdio.h>
#include <unistd.h>
#include <sys/syscall.h>
#include <linux/keyctl.h>
static long keyctl4(int op, long a, long b, long c) { return syscall(SYS_keyctl, op, a, b, c, 0); }
static int readable(int ring, const char* description) {
  char text[64];
  long key = keyctl4(KEYCTL_SEARCH, ring, (long)"user", (long)description);
  return key >= 0 && keyctl4(KEYCTL_READ, key, (long)text, sizeof text) >= 0;
}
int main(void) {
  const int rings[] = {KEY_SPEC_USER_KEYRING, KEY_SPEC_USER_SESSION_KEYRING, KEY_SPEC_SESSION_KEYRING};
  int test = 0, left = 0, secret = 0;
  if (scanf("%d", &test) != 1) return 1;
  // What the session keyring links is possessed: full access to its keys.
  keyctl4(KEYCTL_LINK, KEY_SPEC_USER_KEYRING, KEY_SPEC_SESSION_KEYRING, 0);
  for (int i = 0; i < 3; ++i) {
    if (test == 1) {
      long key = syscall(SYS_add_key, "user", "left", "1", 1, rings[i]);
      if (key >= 0) keyctl4(KEYCTL_SETPERM, key, 0x3f3f0000, 0);
      keyctl4(KEYCTL_SETPERM, rings[i], 0x0b0b0000, 0);
    }
    left += test > 1 && readable(rings[i], "left");
    secret += readable(rings[i], "check-secret");
  }
  printf("left:%d secret:%d\n", left, secret);
  return 0; })source";

void expect_keyrings_kept_apart(const report_view& report) {
    const group_view* normal = report.group("normal");
    ASSERT_NE(normal, nullptr);
    ASSERT_EQ(normal->tests.size(), 2u);
    for (const test_view& test : normal->tests) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(tokens(test.output.content), (std::vector<std::string>{"left:0", "secret:0"}));
    }
}

TEST_F(Check, KeysOneTestLeavesAreNotFoundByTheNext) {
    if (sandbox_turned_off()) GTEST_SKIP() << "CONTEST_UNSAFE_NO_SANDBOX=1: no sandbox to test here";
    write_problem("title=Keys\nntests=2\ntime_limit=1\npreliminary_tests=0\n",
                  {{"1\n", "left:0 secret:0\n"}, {"2\n", "left:0 secret:0\n"}});
    expect_keyrings_kept_apart(judge("%team", "keys.c", keyrings_source));
}

TEST_F(Check, KeysOfChecksSessionAreOutOfReach) {
    if (sandbox_turned_off()) GTEST_SKIP() << "CONTEST_UNSAFE_NO_SANDBOX=1: no sandbox to test here";
    write_problem("title=Keys\nntests=2\ntime_limit=1\npreliminary_tests=0\n",
                  {{"1\n", "left:0 secret:0\n"}, {"2\n", "left:0 secret:0\n"}});
    write_file("keys.c", keyrings_source);
    // check started with a session keyring of its own that holds a key, as
    // under a login session or a service manager that gives each service one.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        bool keyed = syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, "check-session", 0, 0, 0) >= 0 &&
                     syscall(SYS_add_key, "user", "check-secret", "apple", 5, KEY_SPEC_SESSION_KEYRING) >= 0;
        _exit(keyed ? (run_check(check_words("%team", "keys.c")) == 0 ? 0 : 1) : 2);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) ASSERT_EQ(errno, EINTR);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no keyrings here: nothing to reach";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::optional<report_view> report = read_report("report.xml");
    ASSERT_TRUE(report.has_value()) << read_file_text("report.xml");
    expect_keyrings_kept_apart(*report);
}

TEST_F(Check, CompilationAndTestsOfAJudgementShareOneSandbox) {
    if (sandbox_turned_off()) GTEST_SKIP() << "CONTEST_UNSAFE_NO_SANDBOX=1: no sandbox to test here";
    write_sum_problem();
    // bwrap behind a stand-in that counts its starts; where check runs as
    // root, it starts bwrap as an unprivileged user, who must reach both.
    const std::string starts = dir_.path() + "/starts.txt";
    write_file("starts.txt", "");
    write_file("counting/bwrap", "#!/bin/sh\necho start >> '" + starts + "'\nexec /usr/bin/bwrap \"$@\"\n");
    namespace fs = std::filesystem;
    fs::permissions(dir_.path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions("starts.txt",
                    fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
    fs::permissions("counting", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions("counting/bwrap", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    report_view report = judge("%team", "sum.c", sum_in_c, {{"PATH", dir_.path() + "/counting:/usr/bin:/bin"}});
    EXPECT_EQ(report.result, "OK");
    ASSERT_EQ(report.group_names(), (std::vector<std::string>{"preliminary", "normal"}));
    EXPECT_EQ(report.groups[1].tests.size(), 3u);
    // One sandbox for the compiler and the three tests.
    EXPECT_EQ(read_file_text("starts.txt"), "start\n");
}

// The bytes the files under a folder take on disk.
uint64_t bytes_on_disk(const std::string& folder) {
    namespace fs = std::filesystem;
    uint64_t bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat info;
        if (lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
            bytes += static_cast<uint64_t>(info.st_blocks) * 512;
    }
    return bytes;
}

TEST_F(Check, CompilationWritesAtMostItsBoundAndFailsBeyondIt) {
    write_single_test_problem();
    // check's scratch folders, the compiler's among them, go there.
    // Where check runs as root, the sandbox's user must reach them.
    const std::string scratch = dir_.path() + "/scratch";
    std::filesystem::create_directory(scratch);
    namespace fs = std::filesystem;
    fs::permissions(dir_.path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(scratch, fs::perms::others_exec, fs::perm_options::add);
    // The assembler would write 700 MB, and the linker as much again.
    write_file("bomb.c", "asm(\".fill 700000000\");\nint main(void) { return 0; }\n");
    std::atomic<bool> judged{false};
    std::atomic<uint64_t> peak{0};
    std::thread watcher([&] {
        while (!judged) {
            peak = std::max<uint64_t>(peak, bytes_on_disk(scratch));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    int code = run_check(check_words("%team", "bomb.c"), {{"TMPDIR", scratch}});
    judged = true;
    watcher.join();
    EXPECT_EQ(code, 0);
    std::optional<report_view> report = read_report("report.xml");
    ASSERT_TRUE(report.has_value()) << read_file_text("report.xml");
    EXPECT_EQ(report->result, "CE");
    EXPECT_EQ(report->compilation_successful, "false");
    EXPECT_LE(peak.load(), 256ULL << 20) << "bytes on disk at the peak";
}

// A source whose compilation lasts until the compiler's time bound:
// constants the compiler evaluates for seconds each, until its count of
// operations runs out, and then goes on with the next.
const char* const endless_compilation = R"(template <int N> constexpr long spin() {
  long sum = 0;
  for (long i = 0; i < 200000; ++i) for (long j = 0; j < 200000; ++j) sum += i ^ j ^ N;
  return sum; }
constexpr long a = spin<1>(), b = spin<2>(), c = spin<3>(), d = spin<4>(), e = spin<5>(), f = spin<6>(),
               g = spin<7>(), h = spin<8>(), i = spin<9>(), j = spin<10>(), k = spin<11>(), l = spin<12>();
int main() { return a + b + c + d + e + f + g + h + i + j + k + l == 1; })";

// The parent of a process as /proc shows it; 0 when it is gone.
long parent_of(long pid) {
    std::istringstream status(read_file_text("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("PPid:", 0) == 0) return std::stol(line.substr(5));
    return 0;
}

// Whether a descendant of the calling process is named so (comm). /proc is
// the one the test started with, which shows every process by its number
// there, also those in PID namespaces of the caller's own.
bool descendant_named(const std::string& name) {
    char self[32] = {};
    if (readlink("/proc/self", self, sizeof self - 1) <= 0) return false;
    const long me = std::atol(self);
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (!is_number(entry)) continue;
        std::string comm = read_file_text("/proc/" + entry + "/comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm != name) continue;
        for (long pid = std::stol(entry); pid > 1; pid = parent_of(pid))
            if (pid == me) return true;
    }
    return false;
}

// As the init of a PID namespace of its own: starts a stand-in server that
// starts check as the server does, kills it delay_ms after the compiler's
// sandbox appeared, and waits for every other process of the namespace to
// end. Exit code 0 when all ended within the bound, 1 when some outlived
// it (they are killed then), 2 when no sandbox appeared.
[[noreturn]] void kill_server_during_compilation(int delay_ms, const std::vector<std::string>& check_command) {
    using clock = std::chrono::steady_clock;
    pid_t server = fork();
    if (server == 0) {
        platform::program_options options;
        options.time_limit_seconds = 120;
        platform::run_bounded_program(check_command, options);
        _exit(0);
    }
    const auto started = clock::now();
    while (!descendant_named("bwrap") && clock::now() - started < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const bool appeared = clock::now() - started < std::chrono::seconds(60);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(server, SIGKILL);
    // Every process here descends from this one: once it has no child
    // left, none is left. A loaded machine ends them in well under this.
    const auto deadline = clock::now() + std::chrono::seconds(10);
    pid_t done;
    while ((done = waitpid(-1, nullptr, WNOHANG)) >= 0 && clock::now() < deadline)
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool outlived = done >= 0;
    kill(-1, SIGKILL);
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    _exit(!appeared ? 2 : outlived ? 1 : 0);
}

TEST_F(Check, EveryProcessOfAJudgementDiesWithTheServer) {
    if (sandbox_turned_off()) GTEST_SKIP() << "CONTEST_UNSAFE_NO_SANDBOX=1: no sandbox to test here";
    write_single_test_problem();
    write_file("endless.cpp", endless_compilation);
    std::vector<std::string> command = {check_program()};
    for (const std::string& word : check_words("%team", "endless.cpp")) command.push_back(word);
    // Most kills land while the compiler's sandbox is being built, where
    // the chain of parent-death signals is not yet whole; the rest later.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_ms(0, 30);
    for (int round = 0; round < 20; ++round) {
        const int delay = round % 4 == 3 ? 100 + delay_ms(random) * 30 : delay_ms(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", killed " + std::to_string(delay) +
                     " ms after the sandbox appeared");
        pid_t outer = fork();
        ASSERT_GE(outer, 0);
        if (outer == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (unshare(CLONE_NEWPID) != 0) _exit(3);
            pid_t init = fork();
            if (init == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                kill_server_during_compilation(delay, command);
            }
            int status = 0;
            while (waitpid(init, &status, 0) < 0 && errno == EINTR) {
            }
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
        }
        // Bounded by the namespace's init: a minute for the sandbox to
        // appear, ten seconds for the rest.
        int status = 0;
        while (waitpid(outer, &status, 0) < 0) ASSERT_EQ(errno, EINTR);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no PID namespace can be made here";
        ASSERT_NE(WEXITSTATUS(status), 2) << "the compiler's sandbox never appeared";
        ASSERT_EQ(WEXITSTATUS(status), 0) << "processes of the judgement outlived the server";
    }
}

TEST_F(Check, RefusesToJudgeWithoutASandboxUnlessAllowedExplicitly) {
    write_sum_problem();
    write_file("sum.c", sum_in_c);
    // A stand-in that fails as bwrap does where the kernel or a container
    // forbids the namespaces.
    const std::string refusal =
        "bwrap: No permissions to create new namespace, likely because the kernel does not "
        "allow non-privileged user namespaces.";
    write_file("failing/bwrap", "#!/bin/sh\necho '" + refusal + "' >&2\nexit 1\n");
    // Where check runs as root, it starts bwrap as an unprivileged user.
    namespace fs = std::filesystem;
    fs::permissions(dir_.path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions("failing", fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    fs::permissions("failing/bwrap", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // The compiler without bwrap.
    std::filesystem::create_directory("no-bwrap");
    std::filesystem::create_symlink("/usr/bin/gcc", "no-bwrap/gcc");
    const std::string failing_path = dir_.path() + "/failing:/usr/bin:/bin";
    struct refusal_case {
        const char* title;
        std::map<std::string, std::string> environment;
        const char* said;
    } cases[] = {
        {"namespaces forbidden", {{"PATH", failing_path}, {"CONTEST_UNSAFE_NO_SANDBOX", "0"}}, refusal.c_str()},
        {"bwrap missing",
         {{"PATH", dir_.path() + "/no-bwrap"}, {"CONTEST_UNSAFE_NO_SANDBOX", "0"}},
         "bwrap is not installed"},
        // Only "1" turns the sandbox off.
        {"unsafe setting not 1", {{"PATH", failing_path}, {"CONTEST_UNSAFE_NO_SANDBOX", "yes"}}, refusal.c_str()},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(run_check(check_words("%team", "sum.c"), c.environment, false, "errors.txt"), 131);
        EXPECT_FALSE(file_exists("report.xml"));
        std::string errors = read_file_text("errors.txt");
        EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
        EXPECT_NE(errors.find("CONTEST_UNSAFE_NO_SANDBOX=1"), std::string::npos) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }

    // Allowed in so many words, the program runs unsandboxed, and says so.
    ASSERT_EQ(run_check(check_words("%team", "sum.c"), {{"PATH", failing_path}, {"CONTEST_UNSAFE_NO_SANDBOX", "1"}},
                        false, "errors.txt"),
              0);
    std::optional<report_view> report = read_report("report.xml");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->result, "OK");
    EXPECT_NE(read_file_text("errors.txt").find("without a sandbox"), std::string::npos);
}

// ---- refusals ----------------------------------------------------------------

TEST_F(Check, CheckerFailureGivesErrorProfile) {
    write_sum_problem();
    report_view report = judge("%team", "sum.c", sum_in_c, {{"TMPDIR", dir_.path() + "/missing"}});
    EXPECT_EQ(report.profile, "error");
    EXPECT_EQ(report.result, "FL");
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_NE(report.errors[0].find("scratch"), std::string::npos) << report.errors[0];
}

TEST_F(Check, InvalidArgumentsOrConfigurationGiveNoReport) {
    const std::vector<std::string> valid = check_words("%team", "sum.c");
    auto without = [&](const std::string& option) {
        std::vector<std::string> words;
        for (size_t i = 0; i < valid.size(); i += 2)
            if (valid[i] != option) words.insert(words.end(), {valid[i], valid[i + 1]});
        return words;
    };
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> words = valid;
        words.insert(words.end(), extra.begin(), extra.end());
        return words;
    };
    auto blank_in_user = [&] {
        std::vector<std::string> words = valid;
        for (size_t i = 0; i < words.size(); i += 2)
            if (words[i] == "--user") words.insert(words.begin() + static_cast<long>(i) + 2, "lee");
        return words;
    };
    auto replaced = [&](const std::string& option, const std::string& value) {
        std::vector<std::string> words = valid;
        for (size_t i = 0; i < words.size(); i += 2)
            if (words[i] == option) words[i + 1] = value;
        return words;
    };
    const std::string good_config = "title=Sum\nntests=3\n";
    struct refusal_case {
        const char* title;
        std::vector<std::string> words;
        std::string config;  // the problem's ".config"; "-" for none
        bool remove_expected_output = false;
    } cases[] = {
        {"no arguments", {}, good_config},
        {"no --problem", without("--problem"), good_config},
        {"no --configuration", without("--configuration"), good_config},
        {"no --source", without("--source"), good_config},
        {"no --user", without("--user"), good_config},
        {"no --report", without("--report"), good_config},
        {"option without a value", with({"--user"}), good_config},
        {"option given twice", with({"--user", "bob"}), good_config},
        {"unknown option", with({"--verbose", "1"}), good_config},
        // A value with a blank reaches `check` as two words.
        {"value holding a blank", blank_in_user(), good_config},
        {"unknown profile", replaced("--configuration", "%everything"), good_config},
        {"profile of a failed check", replaced("--configuration", "error"), good_config},
        {"missing source file", replaced("--source", "nothing.c"), good_config},
        {"report that cannot be written", replaced("--report", "missing/report.xml"), good_config},
        {"no configuration file", valid, "-"},
        {"line without '='", valid, "title=Sum\nntests=3\njust words\n"},
        {"no ntests", valid, "title=Sum\n"},
        {"ntests not a number", valid, "ntests=many\n"},
        {"zero tests", valid, "ntests=0\n"},
        {"time limit not a number", valid, "ntests=3\ntime_limit=fast\n"},
        {"zero memory limit", valid, "ntests=3\nmemory_limit=0\n"},
        {"more preliminary tests than tests", valid, "ntests=3\npreliminary_tests=4\n"},
        {"missing expected output", valid, good_config, true},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.title);
        std::filesystem::remove_all("problem");
        write_sum_problem();
        std::filesystem::remove("problem/.config");
        if (c.config != "-") write_file("problem/.config", c.config);
        if (c.remove_expected_output) std::filesystem::remove("problem/tests/2.out");
        write_file("sum.c", sum_in_c);
        int code = run_check(c.words);
        EXPECT_GE(code, 128);
        EXPECT_FALSE(file_exists("report.xml"));
        EXPECT_FALSE(file_exists("missing/report.xml"));
    }
}

}  // namespace
