#pragma once
// Starting a program and waiting for it to end. The program gets its
// arguments as a vector, never through a shell, so a value holding blanks or
// quotes stays one argument; its standard input is /dev/null, its standard
// output and error are the caller's, and it has the caller's environment and
// working directory. Descriptors marked close-on-exec are not inherited.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Where a program would be started from: a name holding a slash as it stands;
// otherwise the first executable file of that name in a folder of PATH, then
// in the folder of the running executable (so a server finds the programs
// built beside it). Empty when there is none.
std::string find_program(const std::string& name);

// Runs arguments[0] (found by find_program) with the whole vector as its
// argument list and waits for it without a time limit. False only when the
// program cannot be started: not found, not executable, or a failed exec.
// On true, exit_code is the program's exit status, or minus the signal
// number when a signal ended it.
bool run_program(const std::vector<std::string>& arguments, int32_t& exit_code);

}  // namespace platform
