/*
 * Renders a checker report as contestant text. The root is loaded through held_report and the
 * outcome is chosen by profile. Root errors, then compiler messages or test groups, then the
 * optional points line all go into one growing buffer, which becomes the caller's text only on
 * success.
 */
#include "engine/reports/report_rendering.h"

#include "engine/base/growing_buffer.h"
#include "engine/base/memory.h"
#include "engine/base/numbers.h"
#include "engine/base/text_format.h"
#include "engine/base/whole_files.h"
#include "engine/reports/report_reading.h"
#include "engine/reports/report_sections.h"
#include "engine/reports/report_tree.h"

bool report_to_text(const char* report, int32_t length, int32_t detail, bool show_points, char** text) {
    held_report held;
    if (!held.load(report, length)) return false;
    // A refused profile ("error" or any unknown one) ends here with false, before anything is
    // built.
    report_profile profile = classify_profile(held.profile);
    if (profile == report_profile::refused) return false;
    const char* result = reinterpret_cast<const char*>(held.result);
    // Whole runs show no preliminary line, so the "preliminary" group is looked up only for
    // preliminary profiles.
    bool preliminary_passed = profile == report_profile::whole_run || is_group_passed(held.root, "preliminary");

    growing_buffer built;
    describe_outcome(built, profile, result, preliminary_passed);
    describe_errors(built, "The following errors occured while verifying the solution:", held.root);
    bool ok = describe_compilation(built, held.root, detail);
    // Without a compilation there are no tests: the compiler section decides
    // only then, the test groups otherwise.
    if (!equals(held.result, "CE")) ok = describe_test_groups(built, held.root, detail);
    if (show_points) psprintf(built, "\n%d point(s) gained.\n", parse_int(reinterpret_cast<const char*>(held.points)));
    // The buffer may already hold text when a section fails; it is released here so that text
    // stays untouched.
    if (!ok) {
        release(built.data);
        return false;
    }
    *text = built.data;
    return true;
}

bool load_report_text(const char* path, int32_t detail, bool show_points, char** text) {
    char* data = nullptr;
    int32_t size = 0;
    if (!read_file(path, &data, &size)) return false;
    bool rendered = report_to_text(data, size, detail, show_points, text);
    release(data);
    return rendered;
}
