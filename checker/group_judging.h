#pragma once
// Running the test groups that a verification profile asks for.
#include "checker/profiles.h"
#include "checker/report.h"
#include "checker/test_judging.h"

#include <string>

// Adds the groups to the report and sets its result (the code of the first
// failed test, "OK" when none failed) and points (one per passed normal test).
// False when the checker itself failed (error says why).
bool judge_groups(const judge_setup& setup, profile_kind profile, check_report& report, std::string& error);

// The profile's groups as they stand when nothing could be run (a source
// that did not compile): each one not passed, with no tests.
std::vector<group_record> groups_not_run(profile_kind profile);
