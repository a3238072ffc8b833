// Rendering checker reports into the text a contestant or the operator reads,
// compared byte for byte at every level of detail, with and without points.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/growing_buffer.h"
#include "engine/base/memory.h"
#include "engine/reports/report_node_content.h"
#include "engine/reports/report_reading.h"
#include "engine/reports/report_rendering.h"
#include "tests/support/temp_dir.h"

namespace {

// Same one-time library setup as the reading tests, so report_to_text can parse.
class xml_library : public ::testing::Environment {
    void SetUp() override { init_report_reading(); }
};
const auto* const xml_setup = ::testing::AddGlobalTestEnvironment(new xml_library);

// Same document builder as in the reading tests: declaration, report root with the given
// attributes, then the body.
std::string report(const std::string& root_attributes, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<report " + root_attributes + ">" + body + "</report>";
}

// The rendered text, or nothing when the report cannot be rendered (and then
// the output pointer must be left alone).
std::optional<std::string> render(const std::string& xml, int32_t detail, bool show_points) {
    // The output pointer is preset to a local address. A failed rendering that writes the pointer
    // no longer matches it and is caught.
    char sentinel = 0;
    char* text = &sentinel;
    // On success report_to_text hands over a NUL-terminated text that the caller frees with
    // release.
    if (!report_to_text(xml.data(), static_cast<int32_t>(xml.size()), detail, show_points, &text)) {
        EXPECT_EQ(text, &sentinel) << "a failed rendering handed a text over";
        return std::nullopt;
    }
    // The text is copied before release, because the returned string outlives the buffer.
    std::string rendered(text);
    release(text);
    return rendered;
}

// Named empty value used in the tables as "this rendering must fail".
const std::optional<std::string> fails = std::nullopt;

// --- fixtures ---------------------------------------------------------------

// A whole run that failed in the normal group, with every section filled.
const std::string wrong_answer =
    report(R"(verification-profile="%team" result="WA" points="3")",
           R"(<compilation successful="true">warnings only</compilation>)"
           R"(<error>disk full</error>)"
           R"(<tests>)"
           R"(<group name="preliminary" passed="true" passed-tests="1">)"
           R"(<test name="1" result="OK" cpu-time="15" max-mem="512">first</test>)"
           R"(</group>)"
           R"(<group name="normal" passed="false" passed-tests="1">)"
           R"(<error>group broke</error>)"
           R"(<test name="2" result="OK" cpu-time="20" max-mem="600"/>)"
           R"(<test name="3" result="WA" cpu-time="31" max-mem="700">wrong line 3<error>late</error>)"
           R"(<io-streams><error>stream lost</error>)"
           R"(<input-files><input-file file-name="input.txt">1 2</input-file></input-files>)"
           R"(<output-files><output-file file-name="output.txt">4</output-file>)"
           R"(<expected-output file-name="output.txt">3</expected-output></output-files>)"
           R"(</io-streams></test>)"
           R"(</group>)"
           R"(</tests>)");

// Shared by every detail level of wrong_answer. It holds the verdict line, a blank line, then the
// root-level error under its heading. The successful compilation's text "warnings only" is never
// printed.
const std::string wrong_answer_head =
    "WA - Wrong Answer.\n"
    "\n"
    "The following errors occured while verifying the solution:\n"
    "disk full\n";

const std::string wrong_answer_brief = wrong_answer_head +
                                       "  Tests in group 'preliminary':\n"
                                       "1 - OK (CPU time: 15ms, memory: 512KB)\n"
                                       "  Tests in group 'normal':\n"
                                       "The following errors occured while processing this group of tests:\n"
                                       "group broke\n"
                                       "2 - OK (CPU time: 20ms, memory: 600KB)\n"
                                       "3 - WA (CPU time: 31ms, memory: 700KB)\n"
                                       "The following errors occured while running the test:\n"
                                       "late\n";

// Detailed also prints each test's own text with a line end after it, even when empty, so test 2
// gets a blank line. Then come the io-streams errors and one section per file: heading with the
// file-name, the content, and a blank line.
const std::string wrong_answer_detailed = wrong_answer_head +
                                          "  Tests in group 'preliminary':\n"
                                          "1 - OK (CPU time: 15ms, memory: 512KB)\n"
                                          "first\n"
                                          "  Tests in group 'normal':\n"
                                          "The following errors occured while processing this group of tests:\n"
                                          "group broke\n"
                                          "2 - OK (CPU time: 20ms, memory: 600KB)\n"
                                          "\n"
                                          "3 - WA (CPU time: 31ms, memory: 700KB)\n"
                                          "wrong line 3\n"
                                          "The following errors occured while running the test:\n"
                                          "late\n"
                                          "\n"
                                          "stream lost\n"
                                          "Input file 'input.txt':\n"
                                          "1 2\n"
                                          "\n"
                                          "Output file 'output.txt':\n"
                                          "4\n"
                                          "\n"
                                          "Expected output file 'output.txt':\n"
                                          "3\n"
                                          "\n";

// Without a tests element this report renders only at detail 0; the table expects brief and
// detailed to fail.
const std::string team_ok_without_tests = report(R"(verification-profile="%team" result="OK" points="5")", "");

// For CE, the compiler text follows the verdict at brief and detailed. The tests section is not
// walked: its nameless group would otherwise fail, as NamelessGroupBrief shows.
const std::string compilation_error =
    report(R"(verification-profile="%team" result="CE" points="0")",
           R"(<compilation successful="false">main.c:1: error: expected ';'</compilation>)"
           R"(<tests><group><test name="1"/></group></tests>)");

// A CE report without a compilation element fails at every level, minimal included.
const std::string compilation_error_without_compilation =
    report(R"(verification-profile="%team" result="CE" points="0")", R"(<tests/>)");

// A compilation element without the successful attribute makes brief rendering fail.
const std::string compilation_without_successful =
    report(R"(verification-profile="%team" result="CE" points="0")", R"(<compilation>text</compilation><tests/>)");

// For %personal the verdict line is replaced by the preliminary sentence. successful="no" still
// prints the compiler text, after a blank line, at brief.
const std::string personal_compilation_error = report(R"(verification-profile="%personal" result="CE" points="0")",
                                                      R"(<compilation successful="no">main.c:1: error</compilation>)");

// The result here is WA, yet the text says preliminary tests passed. For these profiles the
// sentence follows the preliminary group, not the result code.
const std::string personal_passed = report(R"(verification-profile="%preliminary" result="WA" points="6")",
                                           R"(<compilation successful="true"/>)"
                                           R"(<tests><group name="preliminary" passed="true" passed-tests="1">)"
                                           R"(<test name="1" result="OK" cpu-time="0" max-mem="64"/></group></tests>)");

// With no preliminary group the sentence reports failure; the normal group is still listed at
// brief, and having no tests it prints only its heading.
const std::string personal_without_preliminary_group =
    report(R"(verification-profile="%personal" result="OK" points="8")",
           R"(<compilation successful="true"/><tests><group name="normal" passed="true"/></tests>)");

// A test without max-mem is fine at detail 0, where tests are not listed, but makes brief and
// detailed fail.
const std::string test_without_max_mem =
    report(R"(verification-profile="%alltests" result="TL" points="1")",
           R"(<compilation successful="true"/>)"
           R"(<tests><group name="normal"><test name="1" result="TL" cpu-time="2000"/></group></tests>)");

// A group without a name fails once groups are listed, at brief and above.
const std::string nameless_group =
    report(R"(verification-profile="%team" result="OK" points="1")", R"(<tests><group passed="true"/></tests>)");

// An empty input-files element adds no file section, only line ends.
const std::string empty_input_files =
    report(R"(verification-profile="%team" result="OK" points="2")",
           R"(<tests><group name="normal"><test name="1" result="OK" cpu-time="1" max-mem="2">)"
           R"(<io-streams><input-files/></io-streams></test></group></tests>)");

// An input file without file-name is fine at brief, which skips io-streams, but fails at detailed.
const std::string input_file_without_name =
    report(R"(verification-profile="%team" result="OK" points="2")",
           R"(<tests><group name="normal"><test name="1" result="OK" cpu-time="1" max-mem="2">)"
           R"(<io-streams><input-files><input-file>5</input-file></input-files></io-streams>)"
           R"(</test></group></tests>)");

// Only the test's first io-streams is looked at.
const std::string second_io_streams_ignored =
    report(R"(verification-profile="%team" result="OK" points="2")",
           R"(<tests><group name="normal"><test name="1" result="OK" cpu-time="1" max-mem="2">)"
           R"(<io-streams/><io-streams><input-files><input-file>5</input-file></input-files></io-streams>)"
           R"(</test></group></tests>)");

// Points are read with parse_int rules, so "lots" shows as 0 point(s).
const std::string points_not_a_number = report(R"(verification-profile="%team" result="OK" points="lots")", "");

// The "error" profile is refused at every detail level.
const std::string error_profile =
    report(R"(verification-profile="error" result="FL" points="0")", R"(<compilation successful="true"/><tests/>)");

// A profile outside the known four is refused even though the document is well formed.
const std::string unknown_profile = report(R"(verification-profile="%everything" result="OK" points="0")",
                                           R"(<compilation successful="true"/><tests/>)");

// Values that look like printf directives must come out as they stand.
const std::string percent_signs =
    report(R"(verification-profile="%team" result="OK" points="1")",
           R"(<error>100%d done %s%n</error>)"
           R"(<tests><group name="%s%n%x"><test name="%n" result="%s" cpu-time="%d" max-mem="%%"/>)"
           R"(</group></tests>)");

struct render_case {
    const char* name;
    // Refers to one of the namespace-scope fixtures above, which live for the whole run.
    const std::string& xml;
    int32_t detail;
    bool show_points;
    // nullopt means the rendering must fail and leave the output pointer alone.
    std::optional<std::string> expected;
};

class Rendering : public ::testing::TestWithParam<render_case> {};

// Comparing the optionals tells a failure from any text, including an empty one.
TEST_P(Rendering, GivesTheExactText) {
    const render_case& c = GetParam();
    std::optional<std::string> text = render(c.xml, c.detail, c.show_points);
    EXPECT_EQ(text, c.expected);
}

// Detail 0 is minimal, 1 is brief and 2 is detailed; any other value, such as 7 or -1, renders as
// brief. show_points appends a blank line and the root points. For example, wrong_answer with
// points="3" at detail 0 gives the head plus "\n3 point(s) gained.\n".
INSTANTIATE_TEST_SUITE_P(
    Reports, Rendering,
    ::testing::Values(
        render_case{"WrongAnswerMinimal", wrong_answer, 0, false, wrong_answer_head},
        render_case{"WrongAnswerMinimalPoints", wrong_answer, 0, true, wrong_answer_head + "\n3 point(s) gained.\n"},
        render_case{"WrongAnswerBrief", wrong_answer, 1, false, wrong_answer_brief},
        render_case{"WrongAnswerBriefPoints", wrong_answer, 1, true, wrong_answer_brief + "\n3 point(s) gained.\n"},
        render_case{"WrongAnswerDetailed", wrong_answer, 2, false, wrong_answer_detailed},
        render_case{"WrongAnswerDetailedPoints", wrong_answer, 2, true,
                    wrong_answer_detailed + "\n3 point(s) gained.\n"},
        render_case{"OtherDetailIsBrief", wrong_answer, 7, false, wrong_answer_brief},
        render_case{"NegativeDetailIsBrief", wrong_answer, -1, false, wrong_answer_brief},

        render_case{"OkWithoutTestsMinimalPoints", team_ok_without_tests, 0, true,
                    "OK - Solution passed all tests.\n\n\n5 point(s) gained.\n"},
        render_case{"OkWithoutTestsMinimal", team_ok_without_tests, 0, false, "OK - Solution passed all tests.\n\n"},
        render_case{"OkWithoutTestsBrief", team_ok_without_tests, 1, true, fails},
        render_case{"OkWithoutTestsDetailed", team_ok_without_tests, 2, false, fails},

        render_case{"CompilationErrorMinimal", compilation_error, 0, true,
                    "CE - Compilation Error.\n\n0 point(s) gained.\n"},
        render_case{"CompilationErrorBrief", compilation_error, 1, true,
                    "CE - Compilation Error.\nmain.c:1: error: expected ';'\n\n0 point(s) gained.\n"},
        render_case{"CompilationErrorDetailed", compilation_error, 2, false,
                    "CE - Compilation Error.\nmain.c:1: error: expected ';'\n"},
        render_case{"CompilationErrorWithoutCompilationMinimal", compilation_error_without_compilation, 0, true, fails},
        render_case{"CompilationErrorWithoutCompilationBrief", compilation_error_without_compilation, 1, true, fails},
        render_case{"CompilationErrorWithoutCompilationDetailed", compilation_error_without_compilation, 2, false,
                    fails},
        render_case{"CompilationWithoutSuccessful", compilation_without_successful, 1, true, fails},

        render_case{"PersonalCompilationErrorBrief", personal_compilation_error, 1, true,
                    "Solution failed to pass preliminary tests.\n\nmain.c:1: error\n\n0 point(s) gained.\n"},
        render_case{"PersonalCompilationErrorMinimal", personal_compilation_error, 0, false,
                    "Solution failed to pass preliminary tests.\n\n"},
        render_case{"PreliminaryPassedBrief", personal_passed, 1, true,
                    "Solution passed preliminary tests.\n\n"
                    "  Tests in group 'preliminary':\n"
                    "1 - OK (CPU time: 0ms, memory: 64KB)\n"
                    "\n6 point(s) gained.\n"},
        render_case{"PersonalWithoutPreliminaryGroup", personal_without_preliminary_group, 1, false,
                    "Solution failed to pass preliminary tests.\n\n  Tests in group 'normal':\n"},

        render_case{"TestWithoutMaxMemMinimal", test_without_max_mem, 0, false, "TL - Time Limit Exceeded.\n\n"},
        render_case{"TestWithoutMaxMemBrief", test_without_max_mem, 1, false, fails},
        render_case{"TestWithoutMaxMemDetailed", test_without_max_mem, 2, false, fails},
        render_case{"NamelessGroupMinimal", nameless_group, 0, false, "OK - Solution passed all tests.\n\n"},
        render_case{"NamelessGroupBrief", nameless_group, 1, false, fails},

        render_case{"EmptyInputFilesDetailed", empty_input_files, 2, false,
                    "OK - Solution passed all tests.\n\n"
                    "  Tests in group 'normal':\n"
                    "1 - OK (CPU time: 1ms, memory: 2KB)\n"
                    "\n"
                    "\n"},
        render_case{"InputFileWithoutNameBrief", input_file_without_name, 1, false,
                    "OK - Solution passed all tests.\n\n"
                    "  Tests in group 'normal':\n"
                    "1 - OK (CPU time: 1ms, memory: 2KB)\n"},
        render_case{"InputFileWithoutNameDetailed", input_file_without_name, 2, false, fails},
        render_case{"OnlyTheFirstIoStreamsCounts", second_io_streams_ignored, 2, false,
                    "OK - Solution passed all tests.\n\n"
                    "  Tests in group 'normal':\n"
                    "1 - OK (CPU time: 1ms, memory: 2KB)\n"
                    "\n"},

        render_case{"PointsNotANumber", points_not_a_number, 0, true,
                    "OK - Solution passed all tests.\n\n\n0 point(s) gained.\n"},
        render_case{"ErrorProfile", error_profile, 0, true, fails},
        render_case{"ErrorProfileDetailed", error_profile, 2, true, fails},
        render_case{"UnknownProfile", unknown_profile, 1, true, fails},

        render_case{"PercentSignsStayText", percent_signs, 1, true,
                    "OK - Solution passed all tests.\n\n"
                    "The following errors occured while verifying the solution:\n"
                    "100%d done %s%n\n"
                    "  Tests in group '%s%n%x':\n"
                    "%n - %s (CPU time: %dms, memory: %%KB)\n"
                    "\n1 point(s) gained.\n"}),
    [](const ::testing::TestParamInfo<render_case>& info) { return std::string(info.param.name); });

// --- the verdict table -------------------------------------------------------

struct verdict_case {
    // Value of the root result attribute.
    const char* result;
    // Whole rendering expected at detail 0 without points.
    const char* outcome;
};

// Every known code prints its verdict line, any hint lines, then a blank line. Unknown codes,
// lower-case codes and an empty result print only a line end.
TEST(Verdicts, EveryCodeWithItsLinesAndHints) {
    const verdict_case cases[] = {
        {"OK", "OK - Solution passed all tests.\n\n"},
        {"WA", "WA - Wrong Answer.\n\n"},
        {"PE", "PE - Presentation Error.\n\n"},
        {"TL", "TL - Time Limit Exceeded.\n\n"},
        {"IL",
         "IL - Idleness Limit Exceeded.\n"
         "Do You expect input from keyboard when it has to come from file?\n\n"},
        {"ML", "ML - Memory Limit Exceeded.\n\n"},
        {"OL", "OL - Output File Size Limit Exceeded.\n\n"},
        {"CR",
         "CR - Program Crashed.\n"
         "Your program probably made an invalid access to memory.\n\n"},
        {"RE",
         "RE - Program Exited With Non-zero Exit Code.\n"
         "If Your program is in C, check if You added 'return 0' to main().\n"
         "If Your program is in Pascal, You probably got a run-time error.\n\n"},
        {"SV", "SV - Security Violation.\n\n"},
        {"FL",
         "FL - Verifier Failed To Process Solution's Output.\n"
         "It's not an error in Your program.\n"
         "Please ask your teacher to figure out what's happened...\n\n"},
        {"FL_BAD_RC",
         "FL_BAD_RC - Invalid Checker Configuration.\n"
         "FL_BAD_RC - Bad Problem Configuration File.\n\n"},
        {"FL_CANT_CREATE_REPORT",
         "FL_CANT_CREATE_REPORT - Checker Failed To Create Report (how can you see this message? :-)\n\n"},
        {"XX", "\n"},
        {"wa", "\n"},
        {"", "\n"},
    };
    for (const verdict_case& c : cases) {
        // %team and %alltests share the same verdict table.
        for (const char* profile : {"%team", "%alltests"}) {
            std::string xml = report(
                std::string("verification-profile=\"") + profile + "\" result=\"" + c.result + "\" points=\"0\"", "");
            EXPECT_EQ(render(xml, 0, false), std::optional<std::string>(c.outcome))
                << "result " << c.result << ", profile " << profile;
        }
    }
    // "CE" has no line end of its own: its compiler messages follow at once.
    std::string ce =
        report(R"(verification-profile="%team" result="CE" points="0")", R"(<compilation successful="true"/>)");
    // CE ends after its single line, because the compiler messages would follow directly.
    EXPECT_EQ(render(ce, 0, false), std::optional<std::string>("CE - Compilation Error.\n"));
}

// --- element text ------------------------------------------------------------

struct content_case {
    const char* name;
    const char* element;  // the content of one <error> of the whole verification
    // Expected text after the error heading: the converted content plus its line end.
    const char* expected;
};

// Each element text is read piece by piece. Entities are resolved; comments, CDATA and child
// elements are passed over. The result is converted to CP1251 with a line end added. A piece that
// cannot be converted drops itself, everything after it and the line end; an element named "text"
// also ends the text.
TEST(ElementText, IsConvertedToCp1251PieceByPiece) {
    const content_case cases[] = {
        {"plain", "abc", "abc\n"},
        {"cyrillic", "\xd0\x9e\xd1\x88\xd0\xb8\xd0\xb1\xd0\xba\xd0\xb0",  // "Ошибка" in UTF-8
         "\xce\xf8\xe8\xe1\xea\xe0\n"},
        {"euro sign", "\xe2\x82\xac", "\x88\n"},
        {"entities", "a &lt; b &amp;&amp; c &gt; d", "a < b && c > d\n"},
        {"comment and cdata passed over", "ab<!--x--><![CDATA[yy]]>cd", "abcd\n"},
        {"child elements passed over", "ab<b>inner</b>cd", "abcd\n"},
        {"line feeds kept", "line 1\nline 2\n", "line 1\nline 2\n\n"},
        {"empty", "", "\n"},
        {"only an element", "<b>inner</b>", "\n"},
        // A check mark has no CP1251 form: its piece and the rest are left out.
        {"unconvertible piece",
         "ab<b/>c\xe2\x9c\x93"
         "d<b/>ef",
         "ab"},
        {"unconvertible first piece", "\xe4\xb8\xad", ""},
        // An element that is itself named "text" has no content and ends the text.
        {"element named text", "ab<text>zz</text>cd", "ab"},
    };
    // Fixed opening for every row: the OK verdict and the heading of the root-level errors.
    const std::string header =
        "OK - Solution passed all tests.\n\n"
        "The following errors occured while verifying the solution:\n";
    for (const content_case& c : cases) {
        // Each sample becomes the content of one root-level error element.
        std::string xml = report(R"(verification-profile="%team" result="OK" points="0")",
                                 std::string("<error>") + c.element + "</error>");
        EXPECT_EQ(render(xml, 0, false), std::optional<std::string>(header + c.expected)) << c.name;
    }
}

// append_node_content adds to the buffer without clearing it: two calls on the same node give two
// copies, each with its own line end.
TEST(ElementText, AppendsToWhatIsAlreadyThere) {
    std::string xml = "<e>x<b/>y</e>";
    // Parsed directly with libxml2, because append_node_content takes a node rather than a report.
    xmlDocPtr document = xmlParseMemory(xml.data(), static_cast<int>(xml.size()));
    ASSERT_NE(document, nullptr);
    growing_buffer text;
    append_node_content(text, xmlDocGetRootElement(document));
    append_node_content(text, xmlDocGetRootElement(document));
    EXPECT_EQ(std::string(text.data, text.length), "xy\nxy\n");
    // The growing buffer's storage is the caller's to free with release.
    release(text.data);
    xmlFreeDoc(document);
}

// --- fixture files -------------------------------------------------------------

std::string fixture(const char* name) {
    // CONTEST_SOURCE names the source root. When it is unset, paths are relative to the working
    // directory: fixture("x") gives "./tests/fixtures/reports/x".
    const char* source = std::getenv("CONTEST_SOURCE");
    std::string root = source != nullptr ? source : ".";
    return root + "/tests/fixtures/reports/" + name;
}

// An indented report as the checker writes it: the white space between
// elements belongs to the texts that detail 2 shows.
TEST(FixtureFiles, IndentedReportKeepsItsWhiteSpace) {
    struct file_case {
        int32_t detail;
        const char* expected_file;
    };
    for (const file_case& c : {file_case{0, "indented.minimal.txt"}, file_case{1, "indented.brief.txt"},
                               file_case{2, "indented.detailed.txt"}}) {
        char* text = nullptr;
        // load_report_text reads the file and renders it as report_to_text would, here with points
        // shown.
        ASSERT_TRUE(load_report_text(fixture("indented.xml").c_str(), c.detail, true, &text)) << c.detail;
        std::string expected = test_support::read_file_text(fixture(c.expected_file));
        // An empty expected text is refused outright, so a bad fixture path is reported by file
        // name rather than as a text mismatch.
        ASSERT_FALSE(expected.empty()) << c.expected_file;
        EXPECT_EQ(std::string(text), expected) << c.expected_file;
        release(text);
    }
}

class LoadReportText : public test_support::in_temp_dir {};

// First the success path, then three failures: an absent file, the "error" profile, and text that
// is not XML. Each failure must leave the sentinel pointer in place.
TEST_F(LoadReportText, RendersTheFileOrFails) {
    test_support::write_file("temp/report.12", team_ok_without_tests);
    test_support::write_file("temp/error", error_profile);
    test_support::write_file("temp/garbage", "<<<");
    char* text = nullptr;
    ASSERT_TRUE(load_report_text("temp/report.12", 0, true, &text));
    EXPECT_STREQ(text, "OK - Solution passed all tests.\n\n\n5 point(s) gained.\n");
    release(text);
    for (const char* path : {"temp/missing", "temp/error", "temp/garbage"}) {
        char sentinel = 0;
        char* failed = &sentinel;
        EXPECT_FALSE(load_report_text(path, 1, true, &failed)) << path;
        EXPECT_EQ(failed, &sentinel) << path;
    }
}

// Connection threads render their reports at the same time.
TEST(Threads, RenderAtOnceWithTheSameResults) {
    // Four threads each render both reports 100 times. Each thread counts mismatches only in its
    // own slot, so no two threads write the same int, and the counts are read only after every
    // join.
    constexpr int thread_count = 4;
    constexpr int rounds = 100;
    std::vector<int> mismatches(thread_count, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([t, &mismatches] {
            // Each thread builds its own Cyrillic report, so only the rendering code is shared
            // between threads.
            const std::string cyrillic =
                report(R"(verification-profile="%team" result="OK" points="0")", "<error>\xd0\x9e\xd0\xba</error>");
            for (int i = 0; i < rounds; ++i) {
                char* text = nullptr;
                bool ok =
                    report_to_text(wrong_answer.data(), static_cast<int32_t>(wrong_answer.size()), 2, true, &text);
                // A failed rendering or any text other than the single-threaded detailed result
                // counts as a mismatch.
                if (!ok || std::string(text) != wrong_answer_detailed + "\n3 point(s) gained.\n") ++mismatches[t];
                // The text is released only on success, since a failed call hands nothing over.
                if (ok) release(text);
                ok = report_to_text(cyrillic.data(), static_cast<int32_t>(cyrillic.size()), 0, false, &text);
                // The converted bytes of the Cyrillic error must appear with their line end in
                // every round.
                if (!ok || std::string(text).find("\xce\xea\n") == std::string::npos) ++mismatches[t];
                if (ok) release(text);
            }
        });
    }
    // All threads are joined before the counts are read, which also orders their writes before the
    // checks.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < thread_count; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
