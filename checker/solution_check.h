#pragma once
// The checker program `check` (this folder): compiles a source, runs it on a
// problem's tests under limits and writes the XML report.
//
// Judging one source against one problem, from compilation to the finished
// report.
#include "checker/command_line.h"
#include "checker/problem_config.h"
#include "checker/report.h"

// A source that does not compile gets the result "CE". When the checker
// itself fails, the report names the profile "error" (the server then records
// nothing) with result "FL" and says why in an "error" element. The compiler
// and the program run in the sandbox when sandboxed; throws
// sandbox_unavailable (sandbox.h) when it cannot be made.
check_report check_solution(const check_arguments& arguments, const problem_config& config, bool sandboxed);
