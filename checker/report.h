#pragma once
// The checker's report as a record, and its XML form: the root with
// "verification-profile", "result" and "points"; "compilation" with
// "successful" and the compiler's messages; "error" elements for failures of
// the checker itself; "tests" with one "group" per test group ("name",
// "passed", "passed-tests"), each holding its "error" elements and "test"
// elements ("name", "result", "cpu-time" in ms, "max-mem" in KB) whose own text
// is a note on the outcome and whose "io-streams" show the input, the output
// and the expected output.
#include <cstddef>
#include <string>
#include <vector>

// Each stream is shown cut to this many bytes.
constexpr size_t shown_stream_bytes = 4096;
constexpr size_t shown_compiler_bytes = 16384;

struct test_record {
    std::string name;
    std::string result;  // a verdict code: "OK", "WA", "TL", ...
    long cpu_ms = 0;
    long max_mem_kib = 0;
    std::string note;
    std::string input_name, input;
    std::string output_name, output;
    std::string expected_name, expected;
};

struct group_record {
    std::string name;  // "preliminary" or "normal"
    bool passed = false;
    int passed_tests = 0;
    std::vector<std::string> errors;
    std::vector<test_record> tests;
};

struct check_report {
    std::string profile;  // as given on the command line, or "error"
    std::string result;   // the verdict code of the whole run
    int points = 0;
    bool has_compilation = false;
    bool compiled = false;
    std::string compiler_messages;
    std::vector<std::string> errors;
    std::vector<group_record> groups;
};

// The whole document, UTF-8, with an XML declaration.
std::string report_xml(const check_report& report);
