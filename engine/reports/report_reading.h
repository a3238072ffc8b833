#pragma once
// Checker reports (this folder): reading the XML report and rendering it as the
// text a contestant reads.
//
// Reading the checker's XML report: its root with the three attributes every
// reader needs, the outcome of a test group, and the brief results that
// become an attempt.
#include <libxml/tree.h>

#include <cstdint>

// Sets up the XML library. Call once on the main thread before any other
// thread starts; every reader below may then run on any thread at once.
void init_report_reading();

// Parses report (length bytes; no terminating zero needed) and takes its root
// element with the attributes "verification-profile", "result" and "points".
// True: the caller owns the document (xmlFreeDoc) and the three strings
// (xmlFree). False: the report does not parse, has no root, or the root lacks
// one of the attributes; nothing is left to release.
bool load_report_root(const char* report, int32_t length, xmlDocPtr& document, xmlNodePtr& root, xmlChar*& profile,
                      xmlChar*& result, xmlChar*& points);

// Whether the group of that name under the root's first "tests" counts as
// passed. A group without "name" ends the search.
bool is_group_passed(xmlNodePtr root, const char* name);

// The "passed-tests" of the first group of that name; 0 when there is none.
int32_t get_group_passed_tests(xmlNodePtr root, const char* name);

// The brief results of a report held in memory. False (and nothing written)
// when the report cannot be loaded or its profile gives no results.
bool parse_brief_results(const char* report, int32_t length, bool& preliminary, bool& normal, int32_t& tests_passed,
                         int32_t& points);

// The same for the report file at path; false also when it cannot be opened.
bool load_brief_results(const char* path, bool& preliminary, bool& normal, int32_t& tests_passed, int32_t& points);

// A loaded report root that gives its document and strings back when it goes.
struct held_report {
    xmlDocPtr document = nullptr;
    xmlNodePtr root = nullptr;
    xmlChar* profile = nullptr;
    xmlChar* result = nullptr;
    xmlChar* points = nullptr;

    held_report() = default;
    held_report(const held_report&) = delete;
    held_report& operator=(const held_report&) = delete;
    ~held_report();

    bool load(const char* report, int32_t length) {
        return load_report_root(report, length, document, root, profile, result, points);
    }
};
