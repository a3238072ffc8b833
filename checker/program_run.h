#pragma once
// Runs one program (a compiler or a solution) as a child process under
// resource limits and waits for it, with a wall-clock bound; in the sandbox
// (sandbox.h) unless the run says otherwise.
//
// The child gets the given working directory, standard streams redirected to
// files, and no other descriptor of ours: the server that started the checker
// may hold sockets of other contestants. The streams are read back through
// the descriptors opened for them, never by name, so that whatever the
// program does to the names in its folder changes nothing that is read.
#include <cstdint>
#include <string>
#include <vector>

struct sandbox_session;

struct run_limits {
    double cpu_seconds = 0;            // RLIMIT_CPU, rounded up to whole seconds; 0: none
    double wall_seconds = 10;          // the whole run is killed after this long
    uint64_t address_space_bytes = 0;  // RLIMIT_AS; 0: none
    uint64_t file_size_bytes = 0;      // RLIMIT_FSIZE, and the size of the sandbox's /tmp; 0: none
    uint64_t processes = 0;            // processes and threads at once, in the sandbox only; 0: none
    uint64_t descriptors = 0;          // RLIMIT_NOFILE; 0: as check was started
};

struct run_request {
    std::vector<std::string> argv;  // argv[0]: the program's absolute path
    // The program's working directory: in the sandbox, shown as /sandbox and
    // the only folder besides the system's that it sees.
    std::string directory;
    bool sandboxed = true;
    // argv[0] is a file of ours (a compiled solution), shown read-only in the
    // sandbox as /solution; otherwise a system program, seen where it is.
    bool program_is_ours = false;
    std::string stdin_path;   // empty: /dev/null
    std::string stdout_path;  // created or truncated
    std::string stderr_path;  // empty: the same file as stdout
    size_t kept_output_bytes = 0;
    size_t kept_error_bytes = 0;
    run_limits limits;
    // In the sandbox: the size of its private /tmp (0: the file size limit,
    // else 64 MiB); above 0, folder_bytes makes the working folder a private
    // one in memory of that size, in place of directory, so that all the
    // program writes is bounded; environment: "NAME=value" entries set inside.
    uint64_t tmp_bytes = 0;
    uint64_t folder_bytes = 0;
    std::vector<std::string> environment;
    // In the sandbox, with folder_bytes above 0: a host file shown read-only
    // in that folder under its own name (empty: none); and the name of a
    // file there that is copied to kept_path once the program has ended with
    // exit code 0 (empty: none), so that what comes back is bounded too.
    std::string shown_file;
    std::string kept_file;
    std::string kept_path;
    // In the sandbox, with folder_bytes above 0: the judgement's one sandbox,
    // which runs it in namespaces of its own (sandbox_session.h); none: a
    // sandbox of its own. sees_header: the run sees the session's
    // precompiled header.
    sandbox_session* session = nullptr;
    bool sees_header = false;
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
    bool kept = false;       // the request's kept_file was copied whole to its kept_path
    std::string output;      // the start of standard output, at most kept_output_bytes
    std::string errors;      // the start of standard error, at most kept_error_bytes (own file only)
};

// Throws sandbox_unavailable (sandbox.h) when a sandboxed run cannot build
// its sandbox.
run_outcome run_program(const run_request& request);
