#pragma once
// Exit codes as the server reads them: 128 and above means that the command
// line or the problem's configuration is unusable and no report is read;
// every other code means that a report was written and is to be recorded.
constexpr int exit_report_written = 0;
constexpr int exit_invalid_arguments = 128;
constexpr int exit_invalid_configuration = 129;
// The report could not be written: the server must not read a stale or
// missing file, so this too lies in the "no report" range.
constexpr int exit_report_not_written = 130;
// No sandbox can be made for the submitted programs (sandbox.h), and the
// environment does not allow running them without one: nothing is judged.
constexpr int exit_sandbox_unavailable = 131;
