/*
 * Appends the parts of a rendered report in order: the outcome line, the root's errors, then
 * compiler output or test groups, each group's tests and, at detail 2, each test's stream files.
 * The verdict and hint tables are matched by exact code, so a result in neither table writes only
 * the trailing line feed. Lookups go through report_tree's named-child walks, and attribute values
 * are xml_text holders freed at scope end. A missing required element or attribute returns false
 * up the chain at once, leaving whatever was already appended in the buffer.
 */
#include "engine/reports/report_sections.h"

#include <cstring>

#include "engine/base/text_format.h"
#include "engine/reports/report_node_content.h"

namespace {

struct verdict_row {
    const char* code;
    const char* text;
};

// Contestants see these lines as they stand. "FL_BAD_RC" has two rows, and a
// result with that code writes both; only "CE" has no line feed of its own.
constexpr verdict_row verdicts[] = {
    {"WA", "Wrong Answer.\n"},
    {"PE", "Presentation Error.\n"},
    {"TL", "Time Limit Exceeded.\n"},
    {"IL", "Idleness Limit Exceeded.\n"},
    {"ML", "Memory Limit Exceeded.\n"},
    {"OL", "Output File Size Limit Exceeded.\n"},
    {"CR", "Program Crashed.\n"},
    {"RE", "Program Exited With Non-zero Exit Code.\n"},
    {"SV", "Security Violation.\n"},
    {"CE", "Compilation Error."},
    {"FL", "Verifier Failed To Process Solution's Output.\n"},
    {"FL_BAD_RC", "Invalid Checker Configuration.\n"},
    {"FL_CANT_CREATE_REPORT", "Checker Failed To Create Report (how can you see this message? :-)\n"},
    {"FL_BAD_RC", "Bad Problem Configuration File.\n"},
};

struct hint_row {
    const char* code;
    // Up to two hint lines; a null slot is skipped when writing.
    const char* lines[2];
};

constexpr hint_row hints[] = {
    {"IL", {"Do You expect input from keyboard when it has to come from file?\n", nullptr}},
    {"CR", {"Your program probably made an invalid access to memory.\n", nullptr}},
    {"RE",
     {"If Your program is in C, check if You added 'return 0' to main().\n",
      "If Your program is in Pascal, You probably got a run-time error.\n"}},
    {"FL", {"It's not an error in Your program.\n", "Please ask your teacher to figure out what's happened...\n"}},
};

// Only 2 is detailed; 1 and any other nonzero value are brief, and 0 is minimal.
bool is_detailed(int32_t detail) {
    return detail == 2;
}

}  // namespace

void describe_verdict(growing_buffer& text, const char* result) {
    if (std::strcmp(result, "OK") == 0) psprintf(text, "OK - Solution passed all tests.\n");
    // Every row is checked, not just the first match, so a code listed twice writes each of its
    // rows in table order.
    for (const verdict_row& row : verdicts)
        if (std::strcmp(row.code, result) == 0) psprintf(text, "%s - %s", row.code, row.text);
    for (const hint_row& hint : hints) {
        if (std::strcmp(hint.code, result) != 0) continue;
        for (const char* line : hint.lines)
            if (line != nullptr) psprintf(text, "%s", line);
    }
    // The closing line feed is written even for a code in neither table; for example "XX" gives
    // just "\n".
    psprintf(text, "\n");
}

void describe_preliminary_result(growing_buffer& text, bool passed) {
    psprintf(text, "Solution %s preliminary tests.\n\n", passed ? "passed" : "failed to pass");
}

void describe_outcome(growing_buffer& text, report_profile profile, const char* result, bool preliminary_passed) {
    if (profile == report_profile::whole_run)
        describe_verdict(text, result);
    else
        describe_preliminary_result(text, preliminary_passed);
}

void describe_errors(growing_buffer& text, const char* header, xmlNodePtr element) {
    bool first = true;
    for (xmlNodePtr error = first_child_named(element, "error"); error != nullptr;
         error = next_sibling_named(error, "error")) {
        // The header goes out only once a first error child exists, so an element without errors
        // adds nothing.
        if (first) psprintf(text, "%s\n", header);
        first = false;
        append_node_content(text, error);
    }
}

bool describe_compilation(growing_buffer& text, xmlNodePtr root, int32_t detail) {
    xmlNodePtr compilation = first_child_named(root, "compilation");
    // A missing compilation element or "successful" attribute fails the rendering; "true" adds
    // nothing at any detail.
    if (compilation == nullptr) return false;
    xml_text successful = get_attribute(compilation, "successful");
    if (!successful) return false;
    if (equals(successful.get(), "true")) return true;
    // A failed compilation at detail 0 still returns true, only without the compiler's text.
    if (detail != 0) append_node_content(text, compilation);
    return true;
}

bool describe_test_groups(growing_buffer& text, xmlNodePtr root, int32_t detail) {
    if (detail == 0) return true;
    xmlNodePtr tests = first_child_named(root, "tests");
    // Past detail 0 the report must have "tests", and a group without "name" fails the whole
    // rendering, not just that group.
    if (tests == nullptr) return false;
    for (xmlNodePtr group = first_child_named(tests, "group"); group != nullptr;
         group = next_sibling_named(group, "group")) {
        xml_text name = get_attribute(group, "name");
        if (!name) return false;
        psprintf(text, "  Tests in group '%s':\n", text_of(name));
        describe_errors(text, "The following errors occured while processing this group of tests:", group);
        if (!describe_tests(text, group, detail)) return false;
    }
    return true;
}

bool describe_tests(growing_buffer& text, xmlNodePtr group, int32_t detail) {
    for (xmlNodePtr test = first_child_named(group, "test"); test != nullptr; test = next_sibling_named(test, "test"))
        if (!describe_test(text, test, detail)) return false;
    return true;
}

bool describe_test(growing_buffer& text, xmlNodePtr test, int32_t detail) {
    xml_text name = get_attribute(test, "name");
    xml_text result = get_attribute(test, "result");
    xml_text cpu_time = get_attribute(test, "cpu-time");
    xml_text max_mem = get_attribute(test, "max-mem");
    // All four attributes are required; one missing fails this test and, through describe_tests,
    // the rendering.
    if (!name || !result || !cpu_time || !max_mem) return false;
    psprintf(text, "%s - %s (CPU time: %sms, memory: %sKB)\n", text_of(name), text_of(result), text_of(cpu_time),
             text_of(max_mem));
    // At detail 2 the test's own content comes before its errors; at detail 1 only the errors
    // follow the summary line.
    if (is_detailed(detail)) append_node_content(text, test);
    if (detail != 0) describe_errors(text, "The following errors occured while running the test:", test);
    if (is_detailed(detail)) {
        xmlNodePtr io = first_child_named(test, "io-streams");
        // The io-streams result becomes the test's result; without that element the test succeeds
        // at detail 2 as well.
        if (io != nullptr) return describe_io_streams(text, io);
    }
    return true;
}

bool describe_io_streams(growing_buffer& text, xmlNodePtr io) {
    // The empty header puts an empty line before the first stream error.
    describe_errors(text, "", io);
    // Every child is visited in document order, so several input-files or output-files elements
    // each get their section; other names are skipped.
    for (xmlNodePtr child = io->children; child != nullptr; child = child->next) {
        if (has_name(child, "input-files")) {
            if (!describe_files(text, child, "input-file", "Input")) return false;
        } else if (has_name(child, "output-files")) {
            if (!describe_files(text, child, "output-file", "Output")) return false;
            // All output files of one element are listed before any of its expected outputs,
            // whatever their order in the report.
            if (!describe_files(text, child, "expected-output", "Expected output")) return false;
        }
    }
    return true;
}

bool describe_files(growing_buffer& text, xmlNodePtr element, const char* child_name, const char* label) {
    for (xmlNodePtr file = first_child_named(element, child_name); file != nullptr;
         file = next_sibling_named(file, child_name)) {
        xml_text file_name = get_attribute(file, "file-name");
        if (!file_name) return false;
        psprintf(text, "%s file '%s':\n", label, text_of(file_name));
        append_node_content(text, file);
    }
    // The blank line follows each call, even one that found no child of that name.
    psprintf(text, "\n");
    return true;
}
