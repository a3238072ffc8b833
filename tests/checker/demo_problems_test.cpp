// The demo contest's problems are judged by the real checker: each reference
// solution passes every test, a wrong one does not, and the engine's reader
// takes the same results out of the report that the ranking will show.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "engine/base/memory.h"
#include "engine/contest/problem_config.h"
#include "engine/reports/report_reading.h"
#include "tests/support/temp_dir.h"

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Runs check on one demo problem; the exit code of check.
int judge(const std::string& problem, const std::string& source) {
    std::string command = "'" + env("CONTEST_BIN") + "/check' --problem '" + env("CONTEST_SOURCE") + "/examples/demo/" +
                          problem + "' --configuration %team --source '" + source + "' --user ann --report report.xml";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int32_t ntests_of(const std::string& problem) {
    std::string directory = env("CONTEST_SOURCE") + "/examples/demo/" + problem;
    char* title = nullptr;
    int32_t ntests = -1;
    get_problem_title(directory.c_str(), &title, &ntests);
    release(title);
    return ntests;
}

class DemoProblems : public test_support::in_temp_dir {
protected:
    static void SetUpTestSuite() { init_report_reading(); }
};

TEST_F(DemoProblems, ReferenceSolutionsPassEveryTestAndAWrongOneDoesNot) {
    struct solution_case {
        const char* problem;
        const char* source;  // below the project root
        bool accepted;
    } cases[] = {
        {"base", "trialsol/trialsol.cpp", true},
        {"sum", "examples/solutions/sum.cpp", true},
        {"max", "examples/solutions/max.cpp", true},
        {"sum", "examples/solutions/sum_wrong.cpp", false},
    };
    for (const solution_case& c : cases) {
        SCOPED_TRACE(std::string(c.problem) + " with " + c.source);
        std::remove("report.xml");
        ASSERT_EQ(judge(c.problem, env("CONTEST_SOURCE") + "/" + c.source), 0);
        bool preliminary = false, normal = false;
        int32_t tests_passed = -1, points = -1;
        ASSERT_TRUE(load_brief_results("report.xml", preliminary, normal, tests_passed, points));
        int32_t ntests = ntests_of(c.problem);
        ASSERT_GT(ntests, 0);
        EXPECT_EQ(normal, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(tests_passed, ntests);
            EXPECT_EQ(points, ntests);
        } else {
            EXPECT_LT(tests_passed, ntests);
        }
    }
}

}  // namespace
