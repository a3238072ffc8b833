// The checker's writer and the server's reader of reports agree: whatever the
// checker records (its texts come from the compiler and the contestant's
// program, any bytes at all), the report it writes reads back to the brief
// results it holds and renders at every level of detail. The names and codes
// are those the checker writes: profiles it was started with, numbered tests,
// verdict codes.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "checker/report.h"
#include "engine/base/memory.h"
#include "engine/reports/report_reading.h"
#include "engine/reports/report_rendering.h"
#include "fuzz/support/checks.h"
#include "fuzz/support/quiet_xml.h"

namespace {

// These are the profiles the checker may be started with, plus "error". For "error" the reader
// must give no results (see gives_results below).
const char* const profiles[] = {"%team", "%alltests", "%personal", "%preliminary", "error"};
// These are the verdict codes drawn for the report and for each test. "CE" matters below, because
// a CE report renders only when it carries a compilation.
const char* const results[] = {"OK", "WA", "PE", "TL", "IL", "ML", "OL", "CR", "RE", "SV", "CE", "FL", "FL_BAD_RC"};
// Only these two names are looked up when the readback is checked: the normal group's passed
// count, and the passed flag of each group.
const char* const group_names[] = {"preliminary", "normal"};

template <size_t n>
std::string one_of(FuzzedDataProvider& in, const char* const (&known)[n]) {
    // The fuzzer picks an index in 0..n-1, so the name is always one of the table's fixed strings.
    return known[in.ConsumeIntegralInRange<size_t>(0, n - 1)];
}

// Test names are decimal integers and may be negative. The input and expected names derive from
// them, e.g. test -7 gives "-7.in" and "-7.out". The free texts are arbitrary bytes, up to 64
// long.
test_record make_test(FuzzedDataProvider& in) {
    test_record test;
    test.name = std::to_string(in.ConsumeIntegral<int>());
    test.result = one_of(in, results);
    test.cpu_ms = in.ConsumeIntegral<long>();
    test.max_mem_kib = in.ConsumeIntegral<long>();
    test.note = in.ConsumeRandomLengthString(64);
    test.input_name = test.name + ".in";
    test.input = in.ConsumeRandomLengthString(64);
    test.output_name = "output";
    test.output = in.ConsumeRandomLengthString(64);
    test.expected_name = test.name + ".out";
    test.expected = in.ConsumeRandomLengthString(64);
    return test;
}

// Builds a report with up to 3 groups of up to 3 tests each, and up to 2 error texts per report
// and per group. Group names may repeat, so the readback helpers below look for any or the first
// matching group.
check_report make_report(FuzzedDataProvider& in) {
    check_report report;
    report.profile = one_of(in, profiles);
    report.result = one_of(in, results);
    report.points = in.ConsumeIntegral<int>();
    report.has_compilation = in.ConsumeBool();
    report.compiled = in.ConsumeBool();
    report.compiler_messages = in.ConsumeRandomLengthString(128);
    for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n) report.errors.push_back(in.ConsumeRandomLengthString(32));
    for (int g = in.ConsumeIntegralInRange(0, 3); g > 0; --g) {
        group_record group;
        group.name = one_of(in, group_names);
        group.passed = in.ConsumeBool();
        group.passed_tests = in.ConsumeIntegral<int>();
        for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n)
            group.errors.push_back(in.ConsumeRandomLengthString(32));
        for (int t = in.ConsumeIntegralInRange(0, 3); t > 0; --t) group.tests.push_back(make_test(in));
        report.groups.push_back(std::move(group));
    }
    return report;
}

// True when at least one group with this name passed. With duplicates, a later passing group
// counts even when the first one failed.
bool any_group_passed(const check_report& report, const std::string& name) {
    for (const group_record& group : report.groups)
        if (group.name == name && group.passed) return true;
    return false;
}

// Gives the passed tests of the first group with this name, or 0 when there is none. For example,
// normal(5) followed by normal(8) must read back as 5.
int first_group_tests(const check_report& report, const std::string& name) {
    for (const group_record& group : report.groups)
        if (group.name == name) return group.passed_tests;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    init_report_reading();
    fuzz::quiet_xml_errors();
    return 0;
}

// The report is written by the checker's own writer, then read and rendered by the server's code
// from those exact bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    check_report report = make_report(in);
    std::string xml = report_xml(report);
    // A %team or %alltests run must read as having passed the preliminary tests, whatever its
    // groups say (see the preliminary check below).
    bool whole_run = report.profile == "%team" || report.profile == "%alltests";
    bool gives_results = whole_run || report.profile == "%personal" || report.profile == "%preliminary";

    bool preliminary = false, normal = false;
    int32_t tests_passed = 0, points = 0;
    bool brief =
        parse_brief_results(xml.data(), static_cast<int32_t>(xml.size()), preliminary, normal, tests_passed, points);
    // Reading must succeed exactly for the four profiles starting with '%'; for "error" it must
    // fail.
    fuzz::expect(brief == gives_results, "a written report reads back unless its profile gives no results");
    if (brief) {
        fuzz::expect(points == report.points, "the points read are the points written");
        fuzz::expect(normal == any_group_passed(report, "normal"), "the normal tests read as written");
        fuzz::expect(tests_passed == first_group_tests(report, "normal"), "the passed tests read as written");
        fuzz::expect(preliminary == (whole_run || any_group_passed(report, "preliminary")),
                     "the preliminary tests read as written");
    }
    // Without a compilation there are no tests; a report whose result says so
    // must carry the compilation.
    bool renders = gives_results && (report.result != "CE" || report.has_compilation);
    // Each detail level 0, 1 and 2 is rendered with points shown. Any text produced is handed back
    // with release before the next level.
    for (int32_t detail : {0, 1, 2}) {
        char* text = nullptr;
        bool rendered = report_to_text(xml.data(), static_cast<int32_t>(xml.size()), detail, true, &text);
        fuzz::expect(rendered == renders, "a written report renders at every level of detail");
        if (rendered) release(text);
    }
    return 0;
}
