// The checker's report as the server reads it (the brief results that become
// an attempt) and renders it (the text a contestant gets, at each level of
// detail), from any bytes: the checker writes the report, but the contestant's
// program may have written into the same folder.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/base/memory.h"
#include "engine/reports/report_reading.h"
#include "engine/reports/report_rendering.h"
#include "fuzz/support/checks.h"
#include "fuzz/support/quiet_xml.h"

namespace {

bool ends_with(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    init_report_reading();
    fuzz::quiet_xml_errors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    const char* report = reinterpret_cast<const char*>(data);
    int32_t length = static_cast<int32_t>(size);
    bool preliminary = false, normal = false;
    int32_t tests_passed = 0, points = 0;
    bool brief = parse_brief_results(report, length, preliminary, normal, tests_passed, points);
    for (int32_t detail : {0, 1, 2}) {
        for (bool show_points : {false, true}) {
            char* text = nullptr;
            if (!report_to_text(report, length, detail, show_points, &text)) continue;
            // Both read the same root and refuse the same profiles.
            fuzz::expect(brief, "a report that renders gives brief results");
            std::string rendered(text);
            release(text);
            if (show_points) {
                char line[64];
                std::snprintf(line, sizeof line, "\n%d point(s) gained.\n", points);
                fuzz::expect(ends_with(rendered, line), "the points shown are the points recorded");
            }
        }
    }
    return 0;
}
