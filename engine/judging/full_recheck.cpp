/*
 * Re-judges the kept sources of group-1 users for every existing problem while holding the data
 * lock. check_full moves the contest attempts into a private list and indexes the kept sources
 * once. For each pair, judge_source runs the checker and adds a new attempt whose time comes from
 * the attempts that were taken. Pairs that got no new verdict receive their old attempts back
 * through take_pair_attempts. The remaining taken attempts are then freed, the results are saved
 * and the watchers are notified.
 */
#include "engine/judging/full_recheck.h"

#include <cstdio>
#include <string>

#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "engine/base/memory.h"
#include "engine/contest/events.h"
#include "engine/contest/kept_sources.h"
#include "engine/contest/results_file.h"
#include "engine/judging/checker_runner.h"
#include "engine/reports/report_reading.h"

namespace {

const char* const kept_extensions[] = {"dpr", "pas", "c", "cpp"};
const char* const report_path = "temp/report";

// The indices are bounds-checked before users and problems are read, so an attempt with an
// out-of-range index is never moved.
bool is_contest_attempt(const attempt& a) {
    if (a.user_index < 0 || a.user_index >= users_count) return false;
    if (a.problem_index < 0 || a.problem_index >= problems_count) return false;
    return users[a.user_index].group_id == 1 && problems[a.problem_index].existing;
}

bool is_pair(const attempt& a, int32_t user_index, int32_t problem_index) {
    return a.user_index == user_index && a.problem_index == problem_index;
}

// Moves the pair's attempts out of list (newest first) and gives them back
// as a chain in the order they were recorded.
attempt* take_pair_attempts(attempt*& list, int32_t user_index, int32_t problem_index) {
    attempt* chain = nullptr;
    // link points at the pointer that gets rewritten, either the list head or a previous next, so
    // removing the head needs no special case.
    attempt** link = &list;
    while (*link) {
        attempt* a = *link;
        if (!is_pair(*a, user_index, problem_index)) {
            link = &a->next;
            continue;
        }
        *link = a->next;
        // For example, the newest-first sequence C, B, A comes out as the chain A, B, C.
        a->next = chain;  // reversing the newest-first order
        chain = a;
    }
    return chain;
}

enum class pair_outcome { no_source, recorded, not_recorded, failed };

pair_outcome judge_source(int32_t user_index, int32_t problem_index, const char* source, const attempt* taken) {
    const user& u = users[user_index];
    const problem& p = problems[problem_index];
    log_message("Verifying %s's solution of problem '%s'\n", u.name, p.title);
    // A report left over from the previous pair could otherwise be read as this pair's.
    std::remove(report_path);
    int32_t code = 0;
    if (!run_checker(p.directory, source, u.name, recheck_profile(), report_path, code)) {
        log_message("\tFailed to run the checker for solution '%s'.\n", source);
        return pair_outcome::failed;
    }
    log_message("\tChecker exited with code %d.\n", code);
    switch (classify_checker_exit(code)) {
    case checker_exit::invalid_configuration:
        log_message("\tChecker reported invalid command line arguments or configuration.\n");
        return pair_outcome::failed;
    // No attempt is added here; check_full puts the pair's old attempts back.
    case checker_exit::shown_only: return pair_outcome::not_recorded;
    case checker_exit::recorded: break;
    }
    bool preliminary = false, normal = false;
    int32_t tests_passed = 0, points = 0;
    if (!load_brief_results(report_path, preliminary, normal, tests_passed, points)) {
        log_message("\tFailed to collect brief information about results of verification.\n");
        return pair_outcome::failed;
    }
    log_message("\tPreliminary tests passed: %s, normal tests passed: %s.\n", preliminary ? "true" : "false",
                normal ? "true" : "false");
    log_message("\tTests passed: %d, points gained: %d.\n", tests_passed, points);
    // The same 20 minutes per failed attempt that the ranking charges.
    double time = last_attempt_time(taken, user_index, problem_index) +
                  count_failed_attempts(taken, user_index, problem_index) * 20.0 / 1440;
    add_attempt(user_index, problem_index, time, preliminary, normal, tests_passed, points);
    return pair_outcome::recorded;
}

char* find_in(const kept_source_index& index, const char* user_name, int32_t problem_index) {
    // The extensions are tried in kept_extensions order and the first hit wins; the caller
    // releases the copy.
    for (const char* extension : kept_extensions) {
        std::string path = find_kept_source(index, user_name, problem_index, extension);
        if (!path.empty()) return copy_text(path.c_str(), "find_stored_solution");
    }
    return nullptr;
}

int32_t count_pair_attempts(const attempt* list, int32_t user_index, int32_t problem_index) {
    int32_t count = 0;
    for (const attempt* a = list; a; a = a->next)
        if (is_pair(*a, user_index, problem_index)) ++count;
    return count;
}

pair_outcome recheck_pair(const kept_source_index& index, int32_t user_index, int32_t problem_index,
                          const attempt* taken) {
    char* source = find_in(index, users[user_index].name, problem_index);
    if (!source) {
        // The pair's attempts go with the re-check; the operator learns whose.
        if (int32_t count = count_pair_attempts(taken, user_index, problem_index))
            log_message("Found no kept source of %s's solution of problem '%s'; its %d attempt(s) are dropped.\n",
                        users[user_index].name, problems[problem_index].title, count);
        return pair_outcome::no_source;
    }
    pair_outcome outcome = judge_source(user_index, problem_index, source, taken);
    release(source);
    return outcome;
}

}  // namespace

char* find_stored_solution(const char* user_name, int32_t problem_index) {
    // The kept sources are indexed again on every call.
    return find_in(index_kept_sources(), user_name, problem_index);
}

void take_contest_attempts(attempt*& list) {
    // Each unlinked attempt is pushed onto the head of list, which reverses the order in which
    // unlink_attempts hands them over.
    unlink_attempts([](attempt& a) { return is_contest_attempt(a); },
                    [&list](attempt* a) {
                        a->next = list;
                        list = a;
                    });
}

int32_t count_failed_attempts(const attempt* list, int32_t user_index, int32_t problem_index) {
    int32_t count = 0;
    for (const attempt* a = list; a; a = a->next)
        if (is_pair(*a, user_index, problem_index) && !a->normal) ++count;
    return count;
}

// found lets the first matching time be taken even when it is below 0, the starting value.
double last_attempt_time(const attempt* list, int32_t user_index, int32_t problem_index) {
    double latest = 0;
    bool found = false;
    for (const attempt* a = list; a; a = a->next) {
        if (!is_pair(*a, user_index, problem_index)) continue;
        if (!found || a->time > latest) latest = a->time;
        found = true;
    }
    return latest;
}

bool check_full() {
    bool result = true;
    {
        // The lock is held through every checker run and the save, so the model cannot change
        // underneath the re-check.
        data_lock_guard hold("check_full");
        attempt* taken = nullptr;
        take_contest_attempts(taken);
        // "files/" read once for the whole run.
        const kept_source_index index = index_kept_sources();
        for (int32_t u = 0; u < users_count; ++u) {
            if (users[u].group_id != 1) continue;
            for (int32_t p = 0; p < problems_count; ++p) {
                if (!problems[p].existing) continue;
                // taken still holds the attempts of every pair, so the counts and times in
                // judge_source see the pair's old attempts.
                pair_outcome outcome = recheck_pair(index, u, p, taken);
                if (outcome == pair_outcome::failed) result = false;
                // A pair that got no new verdict from the checker keeps the
                // attempts it had rather than losing them with the re-check.
                if (outcome == pair_outcome::failed || outcome == pair_outcome::not_recorded)
                    append_attempt_chain(take_pair_attempts(taken, u, p));
            }
        }
        // What remains are the old attempts of pairs that were recorded anew or had no kept
        // source.
        free_attempt_list(taken);
        save_results();
        notify_state_change();
        notify_ranking_update();
    }
    // The report file is removed only after the lock is released.
    std::remove(report_path);
    return result;
}
