/*
 * Applies the operator's edits to the in-memory groups, users, problems and attempts. Renames copy
 * the new texts before releasing the old ones, and the removal flag only toggles existing.
 * Permanent removal releases a record's texts, shifts the later array entries down with close_gap,
 * then lowers every larger reference: in users and problems for a group, in the attempts list for
 * a user or problem, and in the kept sources for a problem. Attempt flag edits find the n-th
 * attempt and do nothing when there is none.
 */
#include "engine/contest/model_editing.h"

#include <cstring>

#include "engine/base/memory.h"
#include "engine/contest/events.h"
#include "engine/contest/kept_source_renumbering.h"
#include "engine/contest/model.h"

namespace {

// Closes the gap of the record at position: the later records move down one
// place. The array keeps its allocated size; the caller lowers the count.
template <typename record>
void close_gap(record* array, int32_t count, int32_t position) {
    // With count 5 and position 1, records 2 to 4 move into places 1 to 3; for the last record the
    // length is zero and nothing moves.
    std::memmove(array + position, array + position + 1, sizeof(record) * static_cast<size_t>(count - position - 1));
}

// One pass over the attempts: those whose field equals removed are unlinked
// and freed, those above it are lowered by one; the rest keep their order.
void drop_and_lower_attempts(int32_t attempt::*field, int32_t removed) {
    // The predicate both chooses and renumbers in the same pass: with removed 2, an attempt on 2
    // is dropped, one on 5 becomes 4 and one on 1 stays.
    auto dropped = [&](attempt& a) {
        if (a.*field == removed) return true;
        if (a.*field > removed) --(a.*field);
        return false;
    };
    // Dropped attempts are released at once; nothing keeps them.
    unlink_attempts(dropped, [](attempt* a) { release(a); });
}

template <typename change>
void change_attempt(int32_t n, change apply) {
    if (attempt* found = nth_attempt(n)) apply(*found);
}

}  // namespace

void modify_group(int32_t group_id, const char* name) {
    // The copy is made first, so that a name taken from the record itself stays valid.
    char* copy = copy_text(name, "modify_group");
    release(groups[group_id].name);
    groups[group_id].name = copy;
}

void modify_user(int32_t user_index, const char* name, const char* password, int32_t group_id) {
    // Both copies come before any release, so a name or password passed from this same record
    // stays valid.
    char* name_copy = copy_text(name, "modify_user");
    char* password_copy = copy_text(password, "modify_user");
    user& changed = users[user_index];
    release(changed.name);
    release(changed.password);
    changed.name = name_copy;
    changed.password = password_copy;
    changed.group_id = group_id;
}

bool remove_group(int32_t group_id) {
    groups[group_id].existing = false;
    return true;
}

bool restore_group(int32_t group_id) {
    groups[group_id].existing = true;
    return true;
}

void remove_user(int32_t user_index) {
    users[user_index].existing = false;
}

void restore_user(int32_t user_index) {
    users[user_index].existing = true;
}

void remove_problem(int32_t problem_index) {
    problems[problem_index].existing = false;
    notify_problems_update();
}

void restore_problem(int32_t problem_index) {
    problems[problem_index].existing = true;
    notify_problems_update();
}

int32_t remove_group_permanently(int32_t group_id) {
    // Every check runs before anything is released or moved, so a refused removal leaves the model
    // as it was.
    for (int32_t i = 0; i < users_count; ++i)
        if (users[i].group_id == group_id) return group_has_users;
    for (int32_t i = 0; i < problems_count; ++i)
        if (problems[i].group_id == group_id) return group_has_problems;
    release(groups[group_id].name);
    close_gap(groups, groups_count, group_id);
    // Removing group 3 turns a reference to group 5 into 4, so each record keeps pointing at the
    // same group after the shift.
    for (int32_t i = 0; i < users_count; ++i)
        if (users[i].group_id > group_id) --users[i].group_id;
    for (int32_t i = 0; i < problems_count; ++i)
        if (problems[i].group_id > group_id) --problems[i].group_id;
    --groups_count;
    return group_removed;
}

void remove_user_permanently(int32_t user_index) {
    release(users[user_index].name);
    release(users[user_index].password);
    close_gap(users, users_count, user_index);
    drop_and_lower_attempts(&attempt::user_index, user_index);
    // The count drops only after the shift and the attempt renumbering, which both still work from
    // the old numbering.
    --users_count;
}

void remove_problem_permanently(int32_t problem_index) {
    release(problems[problem_index].directory);
    release(problems[problem_index].title);
    close_gap(problems, problems_count, problem_index);
    drop_and_lower_attempts(&attempt::problem_index, problem_index);
    --problems_count;
    renumber_kept_sources_after_removal(problem_index);
}

void set_preliminary(int32_t n) {
    change_attempt(n, [](attempt& a) { a.preliminary = true; });
}

void clear_preliminary(int32_t n) {
    change_attempt(n, [](attempt& a) { a.preliminary = false; });
}

void set_normal(int32_t n) {
    change_attempt(n, [](attempt& a) { a.normal = true; });
}

void clear_normal(int32_t n) {
    change_attempt(n, [](attempt& a) { a.normal = false; });
}

void clear_attempt(int32_t n) {
    change_attempt(n, [](attempt& a) {
        a.preliminary = false;
        a.normal = false;
    });
}
