#pragma once
// An exception that escapes a server thread leaves the contest data in an
// unknown state, perhaps under a lock that is never left: the whole server
// ends at once. Its line goes to ".messages", and the exit status tells a
// supervisor that the server failed.
#include <sysexits.h>

#include <string>

constexpr int unhandled_exception_exit_code = EX_SOFTWARE;

// Logs the text as it stands (with or without a line end) and ends the
// process at once with unhandled_exception_exit_code, without any clean-up.
[[noreturn]] void end_server_after_exception(const std::string& log_text);
