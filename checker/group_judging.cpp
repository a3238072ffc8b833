/*
 * Judges a profile's tests in groups: a preliminary group of tests 1..preliminary_tests, and a
 * normal group of tests 1..ntests, which some profiles skip when the preliminary group failed.
 * Each test is judged in order by judge_test and added to its group, which counts the OK results
 * and stops being passed on any other result. The normal group copies the preliminary group's
 * records instead of running those tests again. The report's result is the first non-OK result
 * across the groups in order.
 */
#include "checker/group_judging.h"

namespace {

void add_test(group_record& group, test_record record) {
    if (record.result == "OK")
        ++group.passed_tests;
    else
        group.passed = false;
    group.tests.push_back(std::move(record));
}

// Runs tests first..last (inclusive) into the group; every test runs, so that
// the count of passed tests is complete.
bool judge_tests(const judge_setup& setup, int first, int last, group_record& group, std::string& error) {
    for (int number = first; number <= last; ++number) {
        test_record record;
        // A checker failure stops everything at once; the partly filled group is never added to
        // the report.
        if (!judge_test(setup, number, record, error)) return false;
        add_test(group, std::move(record));
    }
    return true;
}

group_record empty_group(const char* name) {
    group_record group;
    group.name = name;
    group.passed = true;
    return group;
}

// Unlike empty_group, passed is not set here, and no tests are added.
group_record skipped_group(const char* name, const char* reason) {
    group_record group;
    group.name = name;
    if (reason) group.errors.push_back(reason);
    return group;
}

std::string first_failure(const std::vector<group_record>& groups) {
    for (const group_record& group : groups)
        for (const test_record& test : group.tests)
            if (test.result != "OK") return test.result;
    return "OK";
}

}  // namespace

bool judge_groups(const judge_setup& setup, profile_kind profile, check_report& report, std::string& error) {
    const profile_groups wanted = groups_of(profile);
    const int preliminary_count = setup.config.preliminary_tests;
    bool preliminary_passed = true;
    if (wanted.preliminary) {
        group_record group = empty_group("preliminary");
        if (!judge_tests(setup, 1, preliminary_count, group, error)) return false;
        preliminary_passed = group.passed;
        report.groups.push_back(std::move(group));
    }
    if (wanted.normal) {
        if (wanted.normal_needs_preliminary && !preliminary_passed) {
            report.groups.push_back(
                skipped_group("normal", "These tests were not run, because the preliminary tests were not passed."));
        } else {
            // The normal tests are all the tests, the preliminary ones included, so
            // that a full pass counts ntests, as the rankings show it; tests already
            // run for the preliminary group are not run twice.
            group_record group = empty_group("normal");
            int first = 1;
            if (wanted.preliminary) {
                // The preliminary group was pushed first, so it is front(); with 3 preliminary
                // tests out of 10, records 1-3 are copied and tests 4-10 are run.
                for (const test_record& record : report.groups.front().tests) add_test(group, record);
                first = preliminary_count + 1;
            }
            if (!judge_tests(setup, first, setup.config.ntests, group, error)) return false;
            // Points count the normal group's OK tests, the copied preliminary ones included.
            report.points = group.passed_tests;
            report.groups.push_back(std::move(group));
        }
    }
    // Preliminary failures come first; a skipped group has no tests, so it adds no failure.
    report.result = first_failure(report.groups);
    return true;
}

std::vector<group_record> groups_not_run(profile_kind profile) {
    const profile_groups wanted = groups_of(profile);
    std::vector<group_record> groups;
    if (wanted.preliminary) groups.push_back(skipped_group("preliminary", nullptr));
    if (wanted.normal) groups.push_back(skipped_group("normal", nullptr));
    return groups;
}
