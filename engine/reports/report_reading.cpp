/*
 * Reads a checker's XML report. load_report_root parses it and takes the three root attributes,
 * held_report owns the parsed document and those strings, and the group queries look inside the
 * tests element. parse_brief_results combines these into the four figures of one attempt, and
 * load_brief_results does the same for a file. init_report_reading sets up the XML library before
 * any parse.
 */
#include "engine/reports/report_reading.h"

#include <libxml/parser.h>

#include "engine/base/memory.h"
#include "engine/base/numbers.h"
#include "engine/base/whole_files.h"
#include "engine/reports/report_tree.h"

void init_report_reading() {
    xmlInitParser();
}

// The outputs are written only when the document has a root with all three attributes; on failure
// the parsed document is freed and the outputs are left as they were. release moves each string
// out of its holder, so whoever takes the outputs must free them.
bool load_report_root(const char* report, int32_t length, xmlDocPtr& document, xmlNodePtr& root, xmlChar*& profile,
                      xmlChar*& result, xmlChar*& points) {
    xmlDocPtr parsed = xmlParseMemory(report, length);
    if (parsed == nullptr) return false;
    xmlNodePtr top = xmlDocGetRootElement(parsed);
    if (top == nullptr) {
        xmlFreeDoc(parsed);
        return false;
    }
    xml_text found_profile = get_attribute(top, "verification-profile");
    xml_text found_result = get_attribute(top, "result");
    xml_text found_points = get_attribute(top, "points");
    if (!found_profile || !found_result || !found_points) {
        xmlFreeDoc(parsed);
        return false;
    }
    document = parsed;
    root = top;
    profile = found_profile.release();
    result = found_result.release();
    points = found_points.release();
    return true;
}

held_report::~held_report() {
    xmlFree(profile);
    xmlFree(result);
    xmlFree(points);
    if (document != nullptr) xmlFreeDoc(document);
}

bool is_group_passed(xmlNodePtr root, const char* name) {
    xmlNodePtr tests = first_child_named(root, "tests");
    if (tests == nullptr) return false;
    for (xmlNodePtr group = first_child_named(tests, "group"); group != nullptr;
         group = next_sibling_named(group, "group")) {
        xml_text group_name = get_attribute(group, "name");
        // A group without a name ends the search with false, even if a later group would match.
        // passed must be exactly "true".
        if (!group_name) return false;
        if (!equals(group_name.get(), name)) continue;
        xml_text passed = get_attribute(group, "passed");
        if (!passed) return false;
        if (equals(passed.get(), "true")) return true;
        // A later group of the same name may still count as passed.
    }
    return false;
}

int32_t get_group_passed_tests(xmlNodePtr root, const char* name) {
    xmlNodePtr tests = first_child_named(root, "tests");
    if (tests == nullptr) return 0;
    // Unlike is_group_passed, only the first group with the name is read.
    for (xmlNodePtr group = first_child_named(tests, "group"); group != nullptr;
         group = next_sibling_named(group, "group")) {
        xml_text group_name = get_attribute(group, "name");
        if (!group_name) return 0;
        if (!equals(group_name.get(), name)) continue;
        xml_text passed_tests = get_attribute(group, "passed-tests");
        // A value that does not begin with a number counts as 0 tests.
        return passed_tests ? parse_int(text_of(passed_tests)) : 0;
    }
    return 0;
}

bool parse_brief_results(const char* report, int32_t length, bool& preliminary, bool& normal, int32_t& tests_passed,
                         int32_t& points) {
    held_report held;
    if (!held.load(report, length)) return false;
    report_profile kind = classify_profile(held.profile);
    // A refused profile fails the parse, and no output has been written before this point.
    if (kind == report_profile::refused) return false;
    normal = is_group_passed(held.root, "normal");
    tests_passed = get_group_passed_tests(held.root, "normal");
    // Points that do not begin with a number count as 0.
    points = parse_int(reinterpret_cast<const char*>(held.points));
    // A whole_run profile counts as preliminary even without a passed preliminary group.
    preliminary = kind == report_profile::whole_run || is_group_passed(held.root, "preliminary");
    return true;
}

bool load_brief_results(const char* path, bool& preliminary, bool& normal, int32_t& tests_passed, int32_t& points) {
    char* data = nullptr;
    int32_t size = 0;
    if (!read_file(path, &data, &size)) return false;
    bool loaded = parse_brief_results(data, size, preliminary, normal, tests_passed, points);
    // The file data is released whether or not it parsed.
    release(data);
    return loaded;
}
