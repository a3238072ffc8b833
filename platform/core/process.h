#pragma once
// The platform layer without Qt (this folder): processes, sockets, files, threads,
// events and the clock, as the programs need them from the system. Used by every
// program, the checker included.
//
// Starting a program and waiting for it to end. The program gets its
// arguments as a vector, never through a shell, so a value holding blanks or
// quotes stays one argument; its standard input is /dev/null, its standard
// output and error are the caller's, and it has the caller's environment and
// working directory. Descriptors marked close-on-exec are not inherited. The
// program is killed (SIGKILL) when the thread that started it ends, and so
// when the caller's process dies however it dies: a killed server leaves no
// checker running.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Where a program would be started from: a name holding a slash as it stands;
// otherwise the first executable file of that name in a folder of PATH, then
// in the folder of the running executable (so a server finds the programs
// built beside it). Empty when there is none.
std::string find_program(const std::string& name);

// The first executable file of that name in a folder of PATH, as an absolute
// path (a relative folder of PATH is taken from the working directory), so
// that it can still be started after a change of directory; never a file
// beside the running executable. When PATH is unset, the folders of
// when_unset (colon-separated) are searched, or the system's default search
// path when that is null. Empty when there is none.
std::string find_on_path(const std::string& name, const char* when_unset = nullptr);

// Runs arguments[0] (found by find_program) with the whole vector as its
// argument list and waits for it without a time limit. False only when the
// program cannot be started: not found, not executable, or a failed exec.
// On true, exit_code is the program's exit status, or minus the signal
// number when a signal ended it.
bool run_program(const std::vector<std::string>& arguments, int32_t& exit_code);

// How run_bounded_program runs a program.
struct program_options {
    // "NAME=value" entries that replace or join the caller's environment.
    std::vector<std::string> environment;
    // Past this many seconds (0: no bound) the program is killed (SIGKILL)
    // with its whole process group, which it leads; what it started in groups
    // of their own must die with it through their own death signal.
    double time_limit_seconds = 0;
};

struct program_outcome {
    bool started = false;    // false: the program could not be started
    bool timed_out = false;  // killed at the time bound; exit_code is then not set
    int32_t exit_code = 0;   // as run_program gives it
};

// Runs arguments[0] as run_program does, in a process group of its own, with
// the options' environment and time bound.
program_outcome run_bounded_program(const std::vector<std::string>& arguments, const program_options& options);

}  // namespace platform
