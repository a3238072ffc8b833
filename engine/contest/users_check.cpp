/*
 * Checks the loaded users in one pass over the existing ones. The check stops at the first user
 * with a negative group id or the first name repeated by a later existing user. The finding is
 * shown in a warning box whose text is built with saprintf and freed with release afterwards.
 */
#include "engine/contest/users_check.h"

#include <cstring>

#include "engine/base/boxes.h"
#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "engine/contest/model.h"

namespace {

void warn(const char* text) {
    show_box("Contest Server", text, platform::box_icon::warning);
}

// A group id outside the list names no group: the message shows the number
// instead of looking it up.
char* group_name_of(int32_t group_id) {
    char* name = nullptr;
    if (group_id >= 0 && group_id < groups_count)
        saprintf(&name, "%s", groups[group_id].name);
    else
        saprintf(&name, "(group %d)", group_id);
    return name;
}

bool report_duplicate(int32_t first, int32_t second) {
    // Both group names are built before the message and are released after the box, in reverse
    // order.
    char* first_group = group_name_of(users[first].group_id);
    char* second_group = group_name_of(users[second].group_id);
    char* text = nullptr;
    saprintf(&text, "Duplicate user names exist: '%s' in group '%s' and '%s' in group '%s'.", users[first].name,
             first_group, users[second].name, second_group);
    warn(text);
    release(text);
    release(second_group);
    release(first_group);
    return false;
}

}  // namespace

bool check_users() {
    // Only later users are compared with user i, so each pair is seen once. If users 0, 2 and 5
    // share a name, the message names 0 and 2.
    for (int32_t i = 0; i < users_count; ++i) {
        if (!users[i].existing) continue;
        // A group id at or past groups_count passes this check; group_name_of then shows it by
        // number.
        if (users[i].group_id < 0) {
            char* text = nullptr;
            saprintf(&text, "User '%s' has invalid group id.", users[i].name);
            warn(text);
            release(text);
            return false;
        }
        for (int32_t j = i + 1; j < users_count; ++j)
            if (users[j].existing && strcmp(users[i].name, users[j].name) == 0) return report_duplicate(i, j);
    }
    return true;
}
