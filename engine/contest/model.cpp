#include "engine/contest/model.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/base/boxes.h"
#include "engine/base/logs.h"
#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "engine/contest/problem_config.h"

group* groups = nullptr;
int32_t groups_count = 0;
user* users = nullptr;
int32_t users_count = 0;
problem* problems = nullptr;
int32_t problems_count = 0;
attempt* attempts = nullptr;

namespace {

// The link that ends the attempts list: &attempts when it is empty, else the
// last node's next.
attempt** attempts_end = &attempts;

// Nodes linked behind the remembered end by other code are walked over.
attempt** end_of_attempts() {
    while (*attempts_end) attempts_end = &(*attempts_end)->next;
    return attempts_end;
}

// Each add enlarges its array to exactly the new count.
template <typename record>
record* grow(record* array, int32_t count, const char* caller) {
    return static_cast<record*>(reallocate(array, static_cast<int32_t>(sizeof(record)) * (count + 1), caller));
}

// The working directory, however long; false when it cannot be read.
bool working_directory(std::vector<char>& path) {
    path.assign(1040, 0);
    while (!getcwd(path.data(), path.size())) {
        if (errno != ERANGE) return false;
        path.assign(path.size() * 2, 0);
    }
    return true;
}

// What follows "<working directory>/" (or '\'), or the directory itself when
// it does not lie under the working directory. Paths are case-sensitive. The
// working directory itself, with or without a separator after it, stays
// whole: an empty relative path would be written as a list line without a
// directory, which reads back as an incomplete, removed record.
const char* relative_to(const char* directory, const char* working) {
    size_t length = std::strlen(working);
    if (std::strncmp(directory, working, length) != 0) return directory;
    char separator = directory[length];
    if (separator != '/' && separator != '\\') return directory;
    return directory[length + 1] == '\0' ? directory : directory + length + 1;
}

}  // namespace

void add_group(const char* name, bool existing) {
    groups = grow(groups, groups_count, "add_group");
    groups[groups_count] = group{copy_text(name, "add_group"), existing};
    ++groups_count;
}

void add_user(int32_t group_id, const char* name, const char* password, bool existing) {
    users = grow(users, users_count, "add_users");
    users[users_count] = user{copy_text(name, "add_user"), copy_text(password, "add_user"), group_id, existing};
    ++users_count;
}

void add_problem(int32_t group_id, const char* directory, bool existing) {
    std::vector<char> working;
    bool have_working = working_directory(working);
    if (!have_working) {
        show_box("Contest Server", "Failed to get the current directory.");
        log_message("Failed to get the current directory\n");
    }
    char* title = nullptr;
    int32_t ntests = -1;
    get_problem_title(directory, &title, &ntests);
    if (!title) saprintf(&title, "Failed to load problem in directory '%s'", directory);
    // Without a working directory the record is still added, unshortened, so
    // that the positions of later problems stay their line numbers.
    const char* stored = have_working ? relative_to(directory, working.data()) : directory;
    problems = grow(problems, problems_count, "add_problem");
    problems[problems_count] = problem{copy_text(stored, "add_problem"), title, ntests, group_id, existing};
    ++problems_count;
}

void add_attempt(int32_t user_index, int32_t problem_index, double time, bool preliminary, bool normal,
                 int32_t tests_passed, int32_t points) {
    auto* node = static_cast<attempt*>(allocate(sizeof(attempt), "add_attempt"));
    *node = attempt{user_index, problem_index, time, preliminary, normal, tests_passed, points, nullptr};
    append_attempt_chain(node);
}

void append_attempt_chain(attempt* chain) {
    *end_of_attempts() = chain;
    end_of_attempts();
}

void unlink_attempts(const std::function<bool(attempt&)>& chosen, const std::function<void(attempt*)>& taken) {
    attempt** link = &attempts;
    while (*link) {
        attempt* current = *link;
        if (!chosen(*current)) {
            link = &current->next;
            continue;
        }
        *link = current->next;
        taken(current);
    }
    // The remembered end may have been a node now unlinked.
    attempts_end = &attempts;
    end_of_attempts();
}

void free_attempt_list(attempt*& list) {
    while (list) {
        attempt* next = list->next;
        release(list);
        list = next;
    }
    if (&list == &attempts) attempts_end = &attempts;
}

void free_attempts() {
    free_attempt_list(attempts);
}

void free_model() {
    for (int32_t i = 0; i < groups_count; ++i) release(groups[i].name);
    for (int32_t i = 0; i < users_count; ++i) {
        release(users[i].name);
        release(users[i].password);
    }
    for (int32_t i = 0; i < problems_count; ++i) {
        release(problems[i].directory);
        release(problems[i].title);
    }
    release(groups);
    release(users);
    release(problems);
    groups = nullptr;
    users = nullptr;
    problems = nullptr;
    groups_count = users_count = problems_count = 0;
    free_attempts();
}

bool has_solved(int32_t user_index, int32_t problem_index) {
    for (const attempt* a = attempts; a; a = a->next)
        if (a->user_index == user_index && a->problem_index == problem_index && a->normal) return true;
    return false;
}

int32_t find_user(const char* name) {
    // An empty login name names no account, not even the user without a
    // name that a line holding only the two numbers makes in ".users".
    if (!*name) return -1;
    for (int32_t i = 0; i < users_count; ++i) {
        if (std::strcmp(users[i].name, name) != 0) continue;
        // Only the first user of that name counts, whatever follows it.
        const user& found = users[i];
        if (!found.existing) return -1;
        if (found.group_id < 0 || found.group_id >= groups_count) return -1;
        return groups[found.group_id].existing ? i : -1;
    }
    return -1;
}

int32_t find_group(const char* name) {
    for (int32_t i = 0; i < groups_count; ++i)
        if (std::strcmp(groups[i].name, name) == 0) return i;
    return -1;
}

int32_t nth_group_user(int32_t n, int32_t group_id, bool existing) {
    if (n < 0) return -1;
    int32_t seen = -1;
    for (int32_t i = 0; i < users_count; ++i)
        if (users[i].group_id == group_id && users[i].existing == existing && ++seen == n) return i;
    return -1;
}

int32_t nth_group_problem(int32_t n, int32_t group_id, bool existing) {
    if (n < 0) return -1;
    int32_t seen = -1;
    for (int32_t i = 0; i < problems_count; ++i)
        if (problems[i].group_id == group_id && problems[i].existing == existing && ++seen == n) return i;
    return -1;
}

attempt* nth_attempt(int32_t n) {
    if (n < 0) return nullptr;
    attempt* a = attempts;
    for (; a && n > 0; --n) a = a->next;
    return a;
}
