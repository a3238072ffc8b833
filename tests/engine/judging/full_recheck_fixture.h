#pragma once
// What the full re-check tests share: the engine set up once, a fixture that
// runs each test in a fresh folder with an empty model, ".results" as the
// results file, the "temp" and "files" folders and the scripted checker
// first on PATH, and the pieces of a contest for it: problem folders, kept
// sources and the reports the scripted checker gives back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/base/locks.h"
#include "engine/base/memory.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/reports/report_reading.h"
#include "tests/engine/fake_checker.h"
#include "tests/support/model_reset.h"
#include "tests/support/temp_dir.h"

namespace full_recheck_test {

class engine_setup : public ::testing::Environment {
    void SetUp() override {
        init_report_reading();
        init_locks();
    }
};
inline const auto* const setup = ::testing::AddGlobalTestEnvironment(new engine_setup);

// Names the results file; none with nullptr.
inline void set_results_file(const char* path) {
    release(contest_options.results_file);
    contest_options.results_file = nullptr;
    if (!path) return;
    contest_options.results_file = static_cast<char*>(allocate(static_cast<uint32_t>(std::strlen(path) + 1), "test"));
    std::memcpy(contest_options.results_file, path, std::strlen(path) + 1);
}

inline std::string report(const char* profile, bool normal, int tests_passed, int points) {
    return std::string("<?xml version=\"1.0\"?>\n<report verification-profile=\"") + profile + "\" result=\"" +
           (normal ? "OK" : "WA") + "\" points=\"" + std::to_string(points) +
           "\"><tests><group name=\"normal\" passed=\"" + (normal ? "true" : "false") + "\" passed-tests=\"" +
           std::to_string(tests_passed) + "\"/></tests></report>\n";
}

// A kept source for the scripted checker: its exit code, then its report.
inline void keep_source(const std::string& name, int exit_code, const std::string& report_text = "") {
    test_support::write_file("files/" + name, std::to_string(exit_code) + "\n" + report_text);
}

// A problem of group 1 in its own folder with one test.
inline void add_problem_folder(const std::string& folder, const std::string& title, bool existing) {
    test_support::write_file(folder + "/.config", "title=" + title + "\nntests=1\n");
    add_problem(1, folder.c_str(), existing);
}

class full_recheck : public test_support::in_temp_dir {
protected:
    full_recheck() {
        test_support::reset_model();
        set_results_file(".results");
        std::filesystem::create_directories("temp");
        std::filesystem::create_directories("files");
    }
    ~full_recheck() override {
        test_support::reset_model();
        set_results_file(nullptr);
        contest_options.personal = false;
        unsetenv("FAKE_CHECK_LOG");
    }
    test_support::path_first path_{test_support::scripted_checker_folder()};
};

}  // namespace full_recheck_test
