#pragma once
// The contest (this folder): the model, its files (lists, results, options, kept
// sources, backups), loading, and the events that tell of changes.
//
// The contest in memory: groups, users and problems in arrays whose positions
// are their identities, and the attempts in the order they were recorded.
// No lock of its own: callers hold data_lock once server threads run.
#include <cstdint>
#include <functional>

struct group {
    char* name;
    bool existing;
};

struct user {
    char* name;
    char* password;
    int32_t group_id;
    bool existing;
};

struct problem {
    char* directory;
    char* title;
    int32_t ntests;  // -1 when the problem configuration gives none
    int32_t group_id;
    bool existing;
};

struct attempt {
    int32_t user_index;
    int32_t problem_index;
    double time;  // local time of day as a fraction of a day
    bool preliminary;
    bool normal;
    int32_t tests_passed;
    int32_t points;
    attempt* next;
};

extern group* groups;
extern int32_t groups_count;
extern user* users;
extern int32_t users_count;
extern problem* problems;
extern int32_t problems_count;
extern attempt* attempts;

void add_group(const char* name, bool existing);
void add_user(int32_t group_id, const char* name, const char* password, bool existing);
void add_problem(int32_t group_id, const char* directory, bool existing);
// Appends at the tail in constant time: the model remembers where the list
// ends.
void add_attempt(int32_t user_index, int32_t problem_index, double time, bool preliminary, bool normal,
                 int32_t tests_passed, int32_t points);
// Appends a null-terminated chain of nodes, which the list then owns.
void append_attempt_chain(attempt* chain);
// Unlinks, in list order, each attempt for which chosen returns true and
// hands it to taken, which then owns it; the others keep their order, and
// chosen may change them. The list keeps track of its end meanwhile.
void unlink_attempts(const std::function<bool(attempt&)>& chosen, const std::function<void(attempt*)>& taken);
// Releases every attempt of list and leaves it empty.
void free_attempt_list(attempt*& list);
// free_attempt_list of the attempts.
void free_attempts();
// Releases every group, user and problem with their texts, and the attempts,
// and leaves the model as a fresh server has it: null and counted 0.
void free_model();

bool has_solved(int32_t user_index, int32_t problem_index);
// The first user of that name (-1 when it or its group is removed); -1 for
// an empty name.
int32_t find_user(const char* name);
int32_t find_group(const char* name);
int32_t nth_group_user(int32_t n, int32_t group_id, bool existing);
int32_t nth_group_problem(int32_t n, int32_t group_id, bool existing);
attempt* nth_attempt(int32_t n);
