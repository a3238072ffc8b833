// The precompiled <iostream> that `check` keeps beside itself: a source is
// judged exactly as without it (the same verdicts and reports, compiler
// messages included), the compiler reads it only for the sources it serves,
// and one that is stale, damaged or planted is never read, but made again.
//
// Each test judges with copies of check and its launcher in its own folder,
// so that the header it makes, in "check_headers" beside the copy, is the
// test's own; a copy whose "check_headers" is a plain file has none.
#include "tests/support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using test_support::read_file_text;
using test_support::write_file;
namespace fs = std::filesystem;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool sandbox_turned_off() {
    return env("CONTEST_UNSAFE_NO_SANDBOX") == "1";
}

// A judgement takes seconds; on a loaded machine, with the header to make
// first, well under this.
constexpr auto judgement_bound = std::chrono::seconds(240);

// Starts the commands (argv each) at once and waits for all, each at most
// judgement_bound; their exit codes (-1: killed at the bound or no process).
std::vector<int> run_all(const std::vector<std::vector<std::string>>& commands) {
    std::vector<pid_t> pids;
    for (const std::vector<std::string>& words : commands) {
        std::vector<std::string> text = words;
        std::vector<char*> argv;
        for (std::string& word : text) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
        pids.push_back(pid);
    }
    std::vector<int> codes(pids.size(), -1);
    const auto deadline = std::chrono::steady_clock::now() + judgement_bound;
    for (size_t i = 0; i < pids.size(); ++i) {
        if (pids[i] < 0) continue;
        int status = 0;
        pid_t done = 0;
        while ((done = waitpid(pids[i], &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (done == 0) {
            kill(pids[i], SIGKILL);
            waitpid(pids[i], &status, 0);
        } else if (done == pids[i] && WIFEXITED(status)) {
            codes[i] = WEXITSTATUS(status);
        }
    }
    return codes;
}

// A copy of check and its launcher in folder; with no_header, its header
// folder's place is taken by a plain file, so that it can have none.
std::string install_check(const std::string& folder, bool no_header) {
    fs::create_directories(folder);
    for (const char* name : {"check", "check_launcher"})
        fs::copy_file(env("CONTEST_BIN") + "/" + name, folder + "/" + name, fs::copy_options::overwrite_existing);
    if (no_header) write_file(folder + "/check_headers", "not a folder\n");
    return fs::absolute(folder + "/check").string();
}

std::vector<std::string> judgement(const std::string& check, const std::string& problem, const std::string& source,
                                   const std::string& report) {
    return {check,  "--problem", problem, "--configuration", "%team", "--source",
            source, "--user",    "ann",   "--report",        report};
}

// The report without what differs from one run to the next: the CPU time
// and memory of each test, and the random names of the compiler's temporary
// files that a linker's message names.
std::string comparable(std::string report) {
    for (const std::string figure : {"cpu-time=\"", "max-mem=\""})
        for (size_t at = report.find(figure); at != std::string::npos; at = report.find(figure, at + 1)) {
            const size_t digits = at + figure.size();
            size_t end = digits;
            while (end < report.size() && std::isdigit(static_cast<unsigned char>(report[end]))) ++end;
            if (end > digits && end < report.size() && report[end] == '"') report.erase(digits, end - digits);
        }
    // cc, six letters or digits, then ".o", ".s" or ".res".
    for (size_t at = report.find("cc"); at != std::string::npos && at + 9 < report.size();
         at = report.find("cc", at + 1)) {
        const auto name = report.begin() + static_cast<std::ptrdiff_t>(at) + 2;
        if (!std::all_of(name, name + 6, [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }) ||
            report[at + 8] != '.')
            continue;
        const std::string_view kind = std::string_view(report).substr(at + 9);
        if (kind[0] == 'o' || kind[0] == 's' || kind.substr(0, 3) == "res") report.replace(at + 2, 6, "XXXXXX");
    }
    return report;
}

// The header files in a check's header folder.
std::vector<std::string> headers_in(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(folder.c_str())) {
        while (dirent* entry = readdir(listing))
            if (std::string(entry->d_name).rfind("iostream-", 0) == 0) names.push_back(entry->d_name);
        closedir(listing);
    }
    return names;
}

// Tells whether a file was read since the last look: inotify reports every
// read of it, whatever path the reader took (the compiler's sandbox shows
// it at a path of its own). check itself only opens and examines it.
struct read_watch {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);

    ~read_watch() { close(fd); }
    bool watch(const std::string& path) const { return inotify_add_watch(fd, path.c_str(), IN_ACCESS) >= 0; }
    bool read_since() const {
        alignas(inotify_event) char buffer[4096];
        bool accessed = false;
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0)
            for (char* at = buffer; at < buffer + got;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                accessed = accessed || (event->mask & IN_ACCESS) != 0;
                at += sizeof(inotify_event) + event->len;
            }
        return accessed;
    }
};

// a+b, one test of each sign.
void write_sum_problem(const std::string& folder) {
    write_file(folder + "/.config", "title=Sum\nntests=2\ntime_limit=1\npreliminary_tests=1\n");
    write_file(folder + "/tests/1.in", "2 3\n");
    write_file(folder + "/tests/1.out", "5\n");
    write_file(folder + "/tests/2.in", "-7 4\n");
    write_file(folder + "/tests/2.out", "-3\n");
}

const char* const sum_source =
    "// a+b\n#include <iostream>\nint main() { long long a, b; std::cin >> a >> b; "
    "std::cout << a + b << '\\n'; }\n";

// Sources judged both ways, and whether the compiler is to read the header
// for them (the first directive is #include <iostream>, only blanks and
// comments before it).
struct source_case {
    const char* name;
    const char* file;
    std::string text;     // empty: the file is one of the project's, below its root
    const char* problem;  // a demo problem; null: the test's own a+b
    bool header_read;
};

std::vector<source_case> source_cases() {
    return {
        {"the demo's sum", "examples/solutions/sum.cpp", "", "sum", true},
        {"the demo's wrong sum", "examples/solutions/sum_wrong.cpp", "", "sum", false},
        {"the demo's max", "examples/solutions/max.cpp", "", "max", true},
        {"the demo's number base", "trialsol/trialsol.cpp", "", "base", false},
        {"a syntax error, the include on line 1", "syntax.cpp", "#include <iostream>\nint main() { std::cout << 1 }\n",
         nullptr, true},
        // The compiler's notes name the header chain from the include's line.
        {"no operator<<, the include on line 3 after comments", "chain.cpp",
         "// a+b\n/* with\n   a struct */ #include <iostream>\nstruct A {};\nint main() { std::cout << A(); }\n",
         nullptr, true},
        {"no operator<<, the include on line 12", "chain12.cpp",
         std::string(11, '\n') + "#include<iostream>  // no blank before <\nint main() { std::cout << std::cin; }\n",
         nullptr, true},
        // The quoted line ends as the chain's outermost step would.
        {"an error on a line that ends in \"solution.cpp:1:\"", "quoted.cpp",
         "// a+b\n#include <iostream>\nint main() { std::cout << q; }  // solution.cpp:1:\n", nullptr, true},
        {"Windows line ends", "crlf.cpp", "// x\r\n#include <iostream>\r\nint main() { std::cout << \"a\" * 2; }\r\n",
         nullptr, true},
        {"a linker error", "link.cpp", "#include <iostream>\nint missing();\nint main() { return missing(); }\n",
         nullptr, true},
        {"the header's folder named in an include", "named.cpp",
         "#include <iostream>\n#include <iostream.gch>\nint main() {}\n", nullptr, true},
        {"a macro first: no header", "macro.cpp",
         "#define _GLIBCXX_DEBUG 1\n#include <iostream>\n#include <vector>\nint main() { std::vector<int> v(2); "
         "long long a, b; std::cin >> a >> b; std::cout << a + b + v[5] << '\\n'; }\n",
         nullptr, false},
        {"writes past a global array", "past.cpp",
         "#include <iostream>\nint a[10];\nint main() { long long x, y; std::cin >> x >> y; for (int i = 0; i < 40; "
         "++i) a[i] = 7; std::cout << x + y << '\\n'; }\n",
         nullptr, true},
        {"accepted", "sum.cpp", sum_source, nullptr, true},
    };
}

class PrecompiledHeader : public test_support::in_temp_dir {
protected:
    void SetUp() override {
        if (sandbox_turned_off()) GTEST_SKIP() << "CONTEST_UNSAFE_NO_SANDBOX=1: no header without the sandbox";
        write_sum_problem("sum");
        with_ = install_check("with", false);
        without_ = install_check("without", true);
    }

    std::string problem_of(const source_case& c) const {
        return c.problem ? env("CONTEST_SOURCE") + "/examples/demo/" + c.problem : dir_.path() + "/sum";
    }
    std::string source_of(const source_case& c) const {
        if (c.text.empty()) return env("CONTEST_SOURCE") + "/" + c.file;
        write_file(c.file, c.text);
        return dir_.path() + "/" + c.file;
    }
    // Judges with one check; the report, empty when check did not end with 0.
    std::string judged(const std::string& check, const std::string& problem, const std::string& source) const {
        std::remove("report.xml");
        if (run_all({judgement(check, problem, source, dir_.path() + "/report.xml")}) != std::vector<int>{0}) return "";
        return read_file_text("report.xml");
    }

    std::string with_, without_;
    const std::string folder_ = "with/check_headers";
};

TEST_F(PrecompiledHeader, SourcesAreJudgedAsWithoutItAndOnlyTheServedOnesReadIt) {
    // The first judgement makes the header.
    ASSERT_FALSE(judged(with_, dir_.path() + "/sum", source_of(source_cases().back())).empty());
    std::vector<std::string> headers = headers_in(folder_);
    ASSERT_EQ(headers.size(), 1u);
    read_watch reads;
    ASSERT_TRUE(reads.watch(folder_ + "/" + headers[0]));
    for (const source_case& c : source_cases()) {
        SCOPED_TRACE(c.name);
        const std::string problem = problem_of(c), source = source_of(c);
        std::string plain = judged(without_, problem, source);
        ASSERT_FALSE(plain.empty());
        reads.read_since();
        std::string with_header = judged(with_, problem, source);
        EXPECT_EQ(reads.read_since(), c.header_read);
        EXPECT_EQ(comparable(with_header), comparable(plain));
    }
    EXPECT_FALSE(fs::exists("without/check_headers/"));
    EXPECT_EQ(headers_in(folder_), headers);
}

// A header the compiler would take, made by the test itself, whose
// `std::cout` writes to standard error.
std::string planted_header(const std::string& folder) {
    write_file(folder + "/wrapper/solution.cpp", "#include <iostream>\n#define cout cerr\n");
    const std::string made = fs::absolute(folder + "/planted.gch").string();
    const std::string compile =
        "cd '" + folder + "/wrapper' && g++ -O2 -std=c++17 -x c++-header solution.cpp -o '" + made + "' 2>/dev/null";
    return std::system(compile.c_str()) == 0 ? made : "";
}

// The stamp (checker/header_cache.h) with the size it gives the file whose
// path ends so one byte larger, as after an update of that file.
std::string with_file_grown(const std::string& stamp, const std::string& path_end) {
    std::istringstream lines(stamp);
    std::string grown;
    for (std::string text; std::getline(lines, text);) {
        std::istringstream words(text);
        std::string kind, path;
        long long device = 0, inode = 0, size = 0, modified = 0;
        if (words >> kind >> device >> inode >> size >> modified >> path && kind == "file" &&
            path.size() >= path_end.size() &&
            path.compare(path.size() - path_end.size(), path_end.size(), path_end) == 0)
            text = "file " + std::to_string(device) + " " + std::to_string(inode) + " " + std::to_string(size + 1) +
                   " " + std::to_string(modified) + " " + path;
        grown += text + "\n";
    }
    EXPECT_NE(grown, stamp) << "no file ending in " << path_end;
    return grown;
}

TEST_F(PrecompiledHeader, StaleDamagedOrPlantedOnesAreNeverReadButMadeAgain) {
    const std::string problem = dir_.path() + "/sum";
    const std::string sum = dir_.path() + "/sum.cpp", chain = dir_.path() + "/chain.cpp";
    write_file("sum.cpp", sum_source);
    write_file("chain.cpp", source_cases()[5].text);
    const std::string plain_sum = comparable(judged(without_, problem, sum));
    const std::string plain_chain = comparable(judged(without_, problem, chain));
    ASSERT_NE(plain_sum.find("result=\"OK\""), std::string::npos) << plain_sum;
    ASSERT_NE(plain_chain.find("result=\"CE\""), std::string::npos) << plain_chain;
    ASSERT_EQ(comparable(judged(with_, problem, sum)), plain_sum);

    // The planted header works where a compiler is told to take it: the
    // source so compiled writes nothing to its standard output.
    const std::string planted = planted_header("plant");
    ASSERT_FALSE(planted.empty());
    fs::create_directories("plant/include/iostream.gch");
    fs::copy_file(planted, "plant/include/iostream.gch/any");
    ASSERT_EQ(std::system(("g++ -O2 -std=c++17 -isystem plant/include -o plant/sum '" + sum + "'").c_str()), 0);
    EXPECT_EQ(std::system("echo 2 3 | plant/sum 2>/dev/null | grep -q 5"), 256);

    const std::string stamp = folder_ + "/iostream.stamp";
    struct damage_case {
        const char* name;
        void (*damage)(const std::string& header, const std::string& stamp, const std::string& planted);
    } cases[] = {
        {"header cut short", [](const std::string& header, const std::string&,
                                const std::string&) { fs::resize_file(header, fs::file_size(header) / 2); }},
        {"a byte of the header overwritten",
         [](const std::string& header, const std::string&, const std::string&) {
             int fd = open(header.c_str(), O_WRONLY);
             EXPECT_EQ(pwrite(fd, "X", 1, 4096), 1);
             close(fd);
         }},
        {"another header put in its place",
         [](const std::string& header, const std::string&, const std::string& planted) {
             fs::copy_file(planted, header + ".new");
             fs::rename(header + ".new", header);
         }},
        {"the header made with other flags",
         [](const std::string&, const std::string& stamp, const std::string&) {
             std::string text = read_file_text(stamp);
             const size_t flag = text.find(" -O2");
             ASSERT_NE(flag, std::string::npos);
             write_file(stamp, text.replace(flag, 4, " -O3"));
         }},
        {"a header the compiler read has changed since",
         [](const std::string&, const std::string& stamp, const std::string&) {
             write_file(stamp, with_file_grown(read_file_text(stamp), "/iostream"));
         }},
        {"the stamp cut short", [](const std::string&, const std::string& stamp,
                                   const std::string&) { fs::resize_file(stamp, fs::file_size(stamp) - 20); }},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> before = headers_in(folder_);
        ASSERT_EQ(before.size(), 1u);
        const std::string header = folder_ + "/" + before[0];
        c.damage(header, stamp, planted);
        read_watch reads;
        ASSERT_TRUE(reads.watch(header));
        EXPECT_EQ(comparable(judged(with_, problem, sum)), plain_sum);
        EXPECT_FALSE(reads.read_since());
        // Made again, and read from then on.
        std::vector<std::string> after = headers_in(folder_);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_NE(after, before);
        ASSERT_TRUE(reads.watch(folder_ + "/" + after[0]));
        EXPECT_EQ(comparable(judged(with_, problem, chain)), plain_chain);
        EXPECT_TRUE(reads.read_since());
    }
}

TEST_F(PrecompiledHeader, AFolderOthersMayWriteIsNotUsed) {
    const std::string problem = dir_.path() + "/sum";
    write_file("sum.cpp", sum_source);
    const std::string sum = dir_.path() + "/sum.cpp";
    ASSERT_NE(judged(with_, problem, sum).find("result=\"OK\""), std::string::npos);
    std::vector<std::string> headers = headers_in(folder_);
    ASSERT_EQ(headers.size(), 1u);
    read_watch reads;
    ASSERT_TRUE(reads.watch(folder_ + "/" + headers[0]));
    fs::permissions(folder_, fs::perms::others_write | fs::perms::group_write, fs::perm_options::add);
    EXPECT_NE(judged(with_, problem, sum).find("result=\"OK\""), std::string::npos);
    EXPECT_FALSE(reads.read_since());
    EXPECT_EQ(headers_in(folder_), headers);
}

TEST_F(PrecompiledHeader, ChecksStartedTogetherMakeOneHeader) {
    const std::string problem = dir_.path() + "/sum";
    write_file("sum.cpp", sum_source);
    std::vector<std::vector<std::string>> commands;
    for (int i = 0; i < 6; ++i)
        commands.push_back(
            judgement(with_, problem, dir_.path() + "/sum.cpp", dir_.path() + "/report" + std::to_string(i) + ".xml"));
    EXPECT_EQ(run_all(commands), std::vector<int>(6, 0));
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(read_file_text("report" + std::to_string(i) + ".xml").find("result=\"OK\""), std::string::npos);
    // One header and its stamp, and nothing a build left half done.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
    EXPECT_EQ(names[0], ".lock");
    EXPECT_EQ(names[1].rfind("iostream-", 0), 0u);
    EXPECT_EQ(names[2], "iostream.stamp");
}

}  // namespace
