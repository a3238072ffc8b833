/*
 * Copies the global group, user and problem tables into plain rows, so a target can compare them
 * before and after a write and reread. Problem rows are compared leniently, and every message box
 * is answered without being shown. The row functions read whatever the model holds at the moment,
 * so they must be called after a reload.
 */
#include "fuzz/support/contest_files.h"

#include "engine/base/boxes.h"
#include "engine/contest/model.h"

namespace fuzz {

std::vector<group_row> group_rows() {
    std::vector<group_row> rows;
    for (int32_t i = 0; i < groups_count; ++i) rows.push_back({groups[i].name, groups[i].existing});
    return rows;
}

std::vector<user_row> user_rows() {
    std::vector<user_row> rows;
    for (int32_t i = 0; i < users_count; ++i)
        rows.push_back({users[i].group_id, users[i].name, users[i].password, users[i].existing});
    return rows;
}

std::vector<problem_row> problem_rows() {
    std::vector<problem_row> rows;
    for (int32_t i = 0; i < problems_count; ++i) {
        const problem& p = problems[i];
        // add_problem's placeholder for a configuration it could not read.
        std::string title = p.title ? p.title : "";
        // The placeholder title is cleared, so an unreadable configuration compares as empty, the
        // same as a null title.
        if (title.starts_with("Failed to load problem in directory '")) title.clear();
        rows.push_back({p.group_id, p.directory, title, p.ntests, p.existing});
    }
    return rows;
}

bool same_problems(const std::vector<problem_row>& a, const std::vector<problem_row>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Group, directory and existence must match in every row.
        if (a[i].group_id != b[i].group_id || a[i].directory != b[i].directory || a[i].existing != b[i].existing)
            return false;
        // A row titled "Sum" with 5 tests matches a row with an empty title and 0 tests, because
        // one reading found no configuration.
        bool both_read = !a[i].title.empty() && !b[i].title.empty();
        if (both_read && (a[i].title != b[i].title || a[i].ntests != b[i].ntests)) return false;
    }
    return true;
}

void silence_boxes() {
    set_box_sink([](const char*, const char*, platform::box_icon, platform::box_buttons buttons) {
        // Yes/no boxes are answered yes and all others ok, so no box ever waits for a person.
        return buttons == platform::box_buttons::yes_no ? platform::box_answer::yes : platform::box_answer::ok;
    });
}

}  // namespace fuzz
