#pragma once
// Runs one program (a compiler or a solution) as a child process under
// resource limits and waits for it, with a wall-clock bound.
//
// The child gets its own process group, the given working directory, standard
// streams redirected to files, and no other descriptor of ours: the server
// that started the checker may hold sockets of other contestants.
#include <cstdint>
#include <string>
#include <vector>

struct run_limits {
    double cpu_seconds = 0;            // RLIMIT_CPU, rounded up to whole seconds; 0: none
    double wall_seconds = 10;          // the whole group is killed after this long
    uint64_t address_space_bytes = 0;  // RLIMIT_AS; 0: none
    uint64_t file_size_bytes = 0;      // RLIMIT_FSIZE; 0: none
};

struct run_request {
    std::vector<std::string> argv;  // argv[0]: the program's absolute path
    std::string directory;          // the program's working directory
    std::string stdin_path;         // empty: /dev/null
    std::string stdout_path;        // created or truncated
    std::string stderr_path;        // empty: the same file as stdout
    run_limits limits;
};

struct run_outcome {
    bool started = false;  // false: nothing ran; error says why
    std::string error;
    bool exited = false;  // ended by exit (exit_code) rather than by a signal
    int exit_code = 0;
    int signal = 0;  // the signal that ended it, when !exited
    bool wall_time_exceeded = false;
    double cpu_seconds = 0;  // user + system time of the program and its waited-for children
    long max_rss_kib = 0;    // peak resident memory, as the kernel reports it
};

run_outcome run_program(const run_request& request);
