// Reading checker reports: the root and its attributes, group lookups, brief
// results for every verification profile, and the reports that are refused.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "engine/base/numbers.h"
#include "engine/reports/report_reading.h"
#include "tests/support/temp_dir.h"

namespace {

// Global gtest environment whose SetUp runs init_report_reading once, before any test in this
// binary; every test below parses XML through the report reading code.
class xml_library : public ::testing::Environment {
    void SetUp() override { init_report_reading(); }
};
// Registering through a namespace-scope initializer makes gtest know the environment before the
// tests run; gtest takes ownership of the object, so it is never deleted here.
const auto* const xml_setup = ::testing::AddGlobalTestEnvironment(new xml_library);

// Builds a whole report: the XML declaration, a report root carrying the given attribute text as
// it stands, then the body as its children. For example, report("a=\"1\"", "") ends in <report
// a="1"></report>.
std::string report(const std::string& root_attributes, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<report " + root_attributes + ">" + body + "</report>";
}

// --- parse_int ---------------------------------------------------------------

struct int_case {
    // Input handed to parse_int as a C string.
    const char* text;
    int32_t expected;
};

// The table pins parse_int to atol-like rules. Leading white space is skipped and one optional
// sign is taken. Digits are read up to the first non-digit. The result is zero when no digit
// follows the sign, and there is no hex prefix. Values past the int32 range clamp rather than
// wrap: "2147483648", one past INT32_MAX, still gives INT32_MAX.
TEST(ParseInt, FollowsAtolRules) {
    const int_case cases[] = {
        {"42", 42},
        {"  42abc", 42},
        {"\t\n\v\f\r 7 8", 7},
        {"-17", -17},
        {"  -3x", -3},
        {"+5", 5},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"- 5", 0},
        {"+-5", 0},
        {"0x10", 0},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"99999999999999999999", INT32_MAX},
        {"-99999999999999999999", INT32_MIN},
        {"2147483648", INT32_MAX},
    };
    // The input text is streamed into the failure message so a failing row names itself.
    for (const int_case& c : cases) EXPECT_EQ(parse_int(c.text), c.expected) << "text: '" << c.text << "'";
}

// --- load_report_root --------------------------------------------------------

TEST(LoadReportRoot, HandsOverTheDocumentAndTheThreeAttributes) {
    // The points attribute stays text here: load_report_root hands all three attributes over as
    // strings without converting them.
    std::string text = report(R"(verification-profile="%team" result="WA" points="12")", "");
    // Every out-parameter starts null, so the later checks prove the call filled each one.
    xmlDocPtr document = nullptr;
    xmlNodePtr root = nullptr;
    xmlChar* profile = nullptr;
    xmlChar* result = nullptr;
    xmlChar* points = nullptr;
    // On success the caller owns the document and the three attribute strings, and must free them
    // as the lines below do.
    ASSERT_TRUE(
        load_report_root(text.data(), static_cast<int32_t>(text.size()), document, root, profile, result, points));
    ASSERT_NE(document, nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "report");
    EXPECT_STREQ(reinterpret_cast<const char*>(profile), "%team");
    EXPECT_STREQ(reinterpret_cast<const char*>(result), "WA");
    EXPECT_STREQ(reinterpret_cast<const char*>(points), "12");
    xmlFree(profile);
    xmlFree(result);
    xmlFree(points);
    xmlFreeDoc(document);
}

// The length argument, not a terminating zero, bounds what is parsed.
TEST(LoadReportRoot, ReadsOnlyTheGivenLength) {
    // The buffer holds more than the report and no zero after it.
    std::string text = report(R"(verification-profile="%team" result="OK" points="1")", "");
    // The appended unclosed tag would make the document invalid if it were read.
    std::string buffer = text + "<trailing garbage";
    held_report held;
    // Given only the report's length, the load succeeds and never reaches the trailing text.
    EXPECT_TRUE(held.load(buffer.data(), static_cast<int32_t>(text.size())));
    held_report whole;
    // Given the whole buffer, the trailing tag is parsed and the report is refused, which shows
    // the length really is the bound.
    EXPECT_FALSE(whole.load(buffer.data(), static_cast<int32_t>(buffer.size())));
}

// Each input lacks one of the three root attributes or is not a complete document with a root
// element.
TEST(LoadReportRoot, RefusesBrokenReportsAndHoldsNothing) {
    const std::string refused[] = {
        report(R"(result="OK" points="1")", ""),
        report(R"(verification-profile="%team" points="1")", ""),
        report(R"(verification-profile="%team" result="OK")", ""),
        "not xml at all",
        "",
        "<report verification-profile=\"%team\" result=\"OK\" points=\"1\">",  // never closed
        "<?xml version=\"1.0\"?>",                                             // no root element
    };
    // Fresh null out-parameters each round let the checks show that a refusal hands nothing over,
    // so the caller has nothing to free.
    for (const std::string& text : refused) {
        xmlDocPtr document = nullptr;
        xmlNodePtr root = nullptr;
        xmlChar* profile = nullptr;
        xmlChar* result = nullptr;
        xmlChar* points = nullptr;
        EXPECT_FALSE(
            load_report_root(text.data(), static_cast<int32_t>(text.size()), document, root, profile, result, points))
            << text;
        EXPECT_EQ(document, nullptr) << text;
        EXPECT_EQ(profile, nullptr) << text;
        EXPECT_EQ(result, nullptr) << text;
        EXPECT_EQ(points, nullptr) << text;
    }
}

// --- brief results -----------------------------------------------------------

struct brief_case {
    // Row name, used as the gtest parameter name.
    const char* name;
    std::string report;
    // Expected preliminary flag: always true for %team and %alltests; otherwise whether a
    // preliminary group passed.
    bool preliminary;
    // Expected normal flag: whether a group named "normal" passed.
    bool normal;
    // Expected passed-tests of the first group named "normal", or 0 when there is no such group or
    // attribute.
    int32_t tests_passed;
    // Expected root points, read with parse_int rules.
    int32_t points;
};

class BriefResults : public ::testing::TestWithParam<brief_case> {};

TEST_P(BriefResults, ComeFromTheGroupsAndThePoints) {
    const brief_case& c = GetParam();
    // The outputs start as the opposite of the expected flags and as -99, so an output left
    // untouched fails the check.
    bool preliminary = !c.preliminary;
    bool normal = !c.normal;
    int32_t tests_passed = -99;
    int32_t points = -99;
    ASSERT_TRUE(parse_brief_results(c.report.data(), static_cast<int32_t>(c.report.size()), preliminary, normal,
                                    tests_passed, points));
    EXPECT_EQ(preliminary, c.preliminary);
    EXPECT_EQ(normal, c.normal);
    EXPECT_EQ(tests_passed, c.tests_passed);
    EXPECT_EQ(points, c.points);
}

// Root attributes per profile; each gives a different points value, which shows points come from
// the root and not from the groups.
const char team[] = R"(verification-profile="%team" result="WA" points="7")";
const char alltests[] = R"(verification-profile="%alltests" result="OK" points="10")";
const char personal[] = R"(verification-profile="%personal" result="OK" points="4")";
const char preliminary_only[] = R"(verification-profile="%preliminary" result="WA" points="2")";

// Rules the rows fix. Only the first tests element is searched, and groups are walked in order. A
// group whose name matches exactly, case included, counts as passed only when passed is exactly
// "true", and a later group of that name may still pass. A group without a name or without passed
// ends the search. passed-tests is taken from the first matching group even when it fails. The
// result attribute never decides normal.
INSTANTIATE_TEST_SUITE_P(
    Profiles, BriefResults,
    ::testing::Values(
        brief_case{"TeamWithoutTests", report(team, ""), true, false, 0, 7},
        brief_case{"TeamNormalPassed",
                   report(team, R"(<tests><group name="normal" passed="true" passed-tests="5"/></tests>)"), true, true,
                   5, 7},
        brief_case{"TeamIgnoresAFailedPreliminaryGroup",
                   report(team, R"(<tests><group name="preliminary" passed="false" passed-tests="0"/>)"
                                R"(<group name="normal" passed="false" passed-tests="2"/></tests>)"),
                   true, false, 2, 7},
        brief_case{"AllTestsLikeTeam",
                   report(alltests, R"(<tests><group name="preliminary" passed="false"/>)"
                                    R"(<group name="normal" passed="true" passed-tests="9"/></tests>)"),
                   true, true, 9, 10},
        brief_case{"PersonalPreliminaryPassedNoNormal",
                   report(personal, R"(<tests><group name="preliminary" passed="true" passed-tests="2"/></tests>)"),
                   true, false, 0, 4},
        brief_case{"PersonalWithoutPreliminaryGroup",
                   report(personal, R"(<tests><group name="normal" passed="true" passed-tests="3"/></tests>)"), false,
                   true, 3, 4},
        brief_case{"PreliminaryProfileFailedPreliminary",
                   report(preliminary_only, R"(<tests><group name="preliminary" passed="false"/></tests>)"), false,
                   false, 0, 2},
        brief_case{"SecondGroupOfTheNameMayPass",
                   report(personal, R"(<tests><group name="preliminary" passed="false"/>)"
                                    R"(<group name="preliminary" passed="true"/></tests>)"),
                   true, false, 0, 4},
        brief_case{"TwoNormalGroupsCountFromTheFirst",
                   report(team, R"(<tests><group name="normal" passed="false" passed-tests="3"/>)"
                                R"(<group name="normal" passed="true" passed-tests="8"/></tests>)"),
                   true, true, 3, 7},
        brief_case{"NamelessGroupEndsTheSearch",
                   report(team, R"(<tests><group passed="true" passed-tests="1"/>)"
                                R"(<group name="normal" passed="true" passed-tests="6"/></tests>)"),
                   true, false, 0, 7},
        brief_case{"GroupWithoutPassedEndsTheSearch",
                   report(team, R"(<tests><group name="normal" passed-tests="4"/>)"
                                R"(<group name="normal" passed="true"/></tests>)"),
                   true, false, 4, 7},
        brief_case{"PassedInCapitalsIsNotPassed",
                   report(team, R"(<tests><group name="normal" passed="TRUE" passed-tests="5"/></tests>)"), true, false,
                   5, 7},
        brief_case{"PassedAsAnotherWordIsNotPassed",
                   report(team, R"(<tests><group name="normal" passed="yes" passed-tests="5"/></tests>)"), true, false,
                   5, 7},
        brief_case{"GroupNamesAreCaseSensitive",
                   report(team, R"(<tests><group name="Normal" passed="true" passed-tests="5"/></tests>)"), true, false,
                   0, 7},
        brief_case{"OnlyTheFirstTestsElementCounts",
                   report(team, R"(<tests/><tests><group name="normal" passed="true" passed-tests="5"/></tests>)"),
                   true, false, 0, 7},
        brief_case{"TextAndCommentsBetweenGroupsAreSkipped",
                   report(team,
                          "<tests>\n  <!-- normal -->\n  <group name=\"normal\" passed=\"true\" "
                          "passed-tests=\"5\"/>\n</tests>"),
                   true, true, 5, 7},
        brief_case{"MissingPassedTests", report(team, R"(<tests><group name="normal" passed="true"/></tests>)"), true,
                   true, 0, 7},
        brief_case{"PassedTestsWithBlanksAndTrailingText",
                   report(team, R"(<tests><group name="normal" passed="true" passed-tests=" +4 of 5"/></tests>)"), true,
                   true, 4, 7},
        brief_case{"PassedTestsNotANumber",
                   report(team, R"(<tests><group name="normal" passed="true" passed-tests="many"/></tests>)"), true,
                   true, 0, 7},
        brief_case{"NegativePoints", report(R"(verification-profile="%team" result="WA" points=" -3")", ""), true,
                   false, 0, -3},
        brief_case{"PointsNotANumber", report(R"(verification-profile="%team" result="WA" points="none")", ""), true,
                   false, 0, 0},
        brief_case{"ResultDoesNotDecideNormal",
                   report(R"(verification-profile="%team" result="OK" points="1")",
                          R"(<tests><group name="normal" passed="false"/></tests>)"),
                   true, false, 0, 1}),
    [](const ::testing::TestParamInfo<brief_case>& info) { return std::string(info.param.name); });

// Refused are the "error" profile, any profile not written exactly with its percent sign, a
// missing result or points attribute, and an incomplete document.
TEST(BriefResultsRefused, WriteNothing) {
    const std::string refused[] = {
        report(R"(verification-profile="error" result="FL" points="0")", ""),
        report(R"(verification-profile="%TEAM" result="OK" points="0")", ""),
        report(R"(verification-profile="team" result="OK" points="0")", ""),
        report(R"(verification-profile="" result="OK" points="0")", ""),
        report(R"(verification-profile="%team" points="3")",
               R"(<tests><group name="normal" passed="true" passed-tests="5"/></tests>)"),
        report(R"(verification-profile="%team" result="OK")", ""),
        "<report>",
    };
    for (const std::string& text : refused) {
        // Outputs are preset to values a successful call would overwrite, so the checks after it
        // show that a refusal writes none of them.
        bool preliminary = false;
        bool normal = true;
        int32_t tests_passed = -1;
        int32_t points = -2;
        EXPECT_FALSE(parse_brief_results(text.data(), static_cast<int32_t>(text.size()), preliminary, normal,
                                         tests_passed, points))
            << text;
        EXPECT_FALSE(preliminary);
        EXPECT_TRUE(normal);
        EXPECT_EQ(tests_passed, -1);
        EXPECT_EQ(points, -2);
    }
}

// Gtest fixture from test support; the files below are written and read through relative paths.
class LoadBriefResults : public test_support::in_temp_dir {};

// load_brief_results reads the file and yields what parse_brief_results yields for its text. Here
// the passed preliminary group sets preliminary, the normal group gives 6 tests, and the root
// gives 4 points.
TEST_F(LoadBriefResults, ReadsTheReportFile) {
    test_support::write_file("temp/report.77",
                             report(personal, R"(<tests><group name="preliminary" passed="true"/>)"
                                              R"(<group name="normal" passed="true" passed-tests="6"/></tests>)"));
    bool preliminary = false;
    bool normal = false;
    int32_t tests_passed = 0;
    int32_t points = 0;
    ASSERT_TRUE(load_brief_results("temp/report.77", preliminary, normal, tests_passed, points));
    EXPECT_TRUE(preliminary);
    EXPECT_TRUE(normal);
    EXPECT_EQ(tests_passed, 6);
    EXPECT_EQ(points, 4);
}

// The three failures are an absent file, the "error" profile, and a zero-length file. Each must
// leave the counts at their preset -1.
TEST_F(LoadBriefResults, FailsForAMissingFileAnErrorProfileAndAnEmptyFile) {
    test_support::write_file("temp/report", report(R"(verification-profile="error" result="FL" points="0")", ""));
    test_support::write_file("empty", "");
    for (const char* path : {"temp/missing", "temp/report", "empty"}) {
        bool preliminary = false;
        bool normal = false;
        int32_t tests_passed = -1;
        int32_t points = -1;
        EXPECT_FALSE(load_brief_results(path, preliminary, normal, tests_passed, points)) << path;
        EXPECT_EQ(tests_passed, -1) << path;
        EXPECT_EQ(points, -1) << path;
    }
}

}  // namespace
