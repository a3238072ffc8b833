#pragma once
// Compiles a source with the system compiler of its language, chosen by the
// file's extension: ".c" with gcc, ".cpp" with g++, ".pas" and ".dpr" with fpc.
// The compilers are looked up on PATH. A C++ source whose first include is
// <iostream> takes a precompiled header of it in the sandbox (header_cache.h),
// and is judged as without: the same program, the same messages.
#include <string>

struct sandbox_session;

struct compile_result {
    bool compiled = false;
    std::string messages;    // what the compiler said, or why nothing was compiled
    std::string executable;  // the program's absolute path, when compiled
    // The checker itself failed (the source could not be copied, the compiler
    // could not be started); error says why, and no verdict is due.
    bool checker_failure = false;
    std::string error;
};

// Copies the source into a folder of its own inside work_directory and
// compiles it there; when sandboxed, as the first run of the judgement's
// sandbox, which is not yet started and then shows the program to the tests.
compile_result compile_source(const std::string& source_path, const std::string& work_directory, bool sandboxed,
                              sandbox_session& session);
