/*
 * Builds the report's XML by plain string concatenation. report_xml writes the declaration and
 * root, then the compilation element, the checker's own errors and each group through group_xml,
 * whose tests go through test_xml. Every attribute value passes through escape_xml_attribute.
 * Every piece of text passes through readable_text and then escape_xml_text, cut to
 * shown_stream_bytes, or to shown_compiler_bytes for compiler messages. Newlines separate elements
 * down to the tests, but there are none inside a test.
 */
#include "checker/report.h"

#include "checker/xml_text.h"

namespace {

std::string attribute(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + escape_xml_attribute(value) + "\"";
}

// The cut comes before escaping, so the entities that escaping adds are not counted against limit.
std::string text(const std::string& bytes, size_t limit) {
    return escape_xml_text(readable_text(bytes, limit));
}

std::string errors_xml(const std::vector<std::string>& errors) {
    std::string xml;
    // Each error gets its own element, cut on its own, with nothing between the elements.
    for (const std::string& error : errors) xml += "<error>" + text(error, shown_stream_bytes) + "</error>";
    return xml;
}

std::string stream_xml(const char* element, const std::string& name, const std::string& content) {
    return std::string("<") + element + attribute("file-name", name) + ">" + text(content, shown_stream_bytes) + "</" +
           element + ">";
}

// No white space between a test's children: a test's own text is shown to
// the reader, and white space there would be part of it.
std::string test_xml(const test_record& test) {
    // Times and sizes are written as decimal integers, e.g. cpu_ms 1234 gives cpu-time="1234".
    std::string xml = "<test" + attribute("name", test.name) + attribute("result", test.result) +
                      attribute("cpu-time", std::to_string(test.cpu_ms)) +
                      attribute("max-mem", std::to_string(test.max_mem_kib)) + ">";
    xml += text(test.note, shown_stream_bytes);
    xml += "<io-streams><input-files>" + stream_xml("input-file", test.input_name, test.input) +
           "</input-files><output-files>" + stream_xml("output-file", test.output_name, test.output) +
           stream_xml("expected-output", test.expected_name, test.expected) + "</output-files></io-streams>";
    return xml + "</test>\n";
}

std::string group_xml(const group_record& group) {
    std::string xml = "<group" + attribute("name", group.name) + attribute("passed", group.passed ? "true" : "false") +
                      attribute("passed-tests", std::to_string(group.passed_tests)) + ">\n";
    // A group without errors gets no error line at all, not an empty one.
    if (!group.errors.empty()) xml += errors_xml(group.errors) + "\n";
    for (const test_record& test : group.tests) xml += test_xml(test);
    return xml + "</group>\n";
}

}  // namespace

std::string report_xml(const check_report& report) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    xml += "<report" + attribute("verification-profile", report.profile) + attribute("result", report.result) +
           attribute("points", std::to_string(report.points)) + ">\n";
    // The element appears only when a compilation took place; a failed one still carries the
    // compiler's messages, with successful="false".
    if (report.has_compilation)
        xml += "<compilation" + attribute("successful", report.compiled ? "true" : "false") + ">" +
               text(report.compiler_messages, shown_compiler_bytes) + "</compilation>\n";
    if (!report.errors.empty()) xml += errors_xml(report.errors) + "\n";
    xml += "<tests>\n";
    for (const group_record& group : report.groups) xml += group_xml(group);
    xml += "</tests>\n</report>\n";
    return xml;
}
