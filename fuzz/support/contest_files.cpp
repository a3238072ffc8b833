#include "fuzz/support/contest_files.h"

#include "engine/contest/model.h"
#include "platform/qt/message_box.h"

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
        rows.push_back({p.group_id, p.directory, p.title ? p.title : "(none)", p.ntests, p.existing});
    }
    return rows;
}

void silence_boxes() {
    platform::set_message_box_recorder([](const platform::box& box) { return box.default_answer; });
}

}  // namespace fuzz
