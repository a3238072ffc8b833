#pragma once
// Compiles a source with the system compiler of its language, chosen by the
// file's extension: ".c" with gcc, ".cpp" with g++, ".pas" and ".dpr" with fpc.
// The compilers are looked up on PATH.
#include <string>

struct compile_result {
    bool compiled = false;
    std::string messages;    // what the compiler said, or why nothing was compiled
    std::string executable;  // the program's absolute path, when compiled
    // The checker itself failed (the source could not be copied, the compiler
    // could not be started); error says why, and no verdict is due.
    bool checker_failure = false;
    std::string error;
};

// Seconds a compiler may run before it is stopped and the source counts as
// not compiled.
constexpr double compile_seconds = 30;

// Copies the source into a folder of its own inside work_directory and
// compiles it there, in the sandbox when sandboxed.
compile_result compile_source(const std::string& source_path, const std::string& work_directory, bool sandboxed);
