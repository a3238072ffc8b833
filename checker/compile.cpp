#include "checker/compile.h"

#include "checker/files.h"
#include "checker/program_run.h"
#include "checker/sandbox.h"
#include "checker/scratch_dir.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/core/source_extension.h"

#include <unistd.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kept_message_bytes = 65536;
// Where the compilers are looked for when PATH is unset (a server started
// with an empty environment passes that on).
constexpr char compiler_folders[] = "/usr/local/bin:/usr/bin:/bin";

// All a compilation may write, its temporary files, the object files and the
// program included: room for a program with large initialised arrays, and a
// bound on a source that makes the assembler or the linker fill the disk
// (asm(".fill ...")), once for each judgement that compiles at the same
// time. In the sandbox, the compiler's folder (compiler_folder_bytes) and
// its /tmp (compiler_tmp_bytes) are in memory and go with it; only the
// program comes back to the disk, copied out of that folder. Without the
// sandbox, each file is bounded alone.
constexpr uint64_t compilation_bytes = 256ULL << 20;

// The compiler driver starts the compiler proper, the assembler and the
// linker, one after another.
constexpr uint64_t compiler_processes = 64;

// The address space of each of them, and so its resident memory: a program
// that includes <bits/stdc++.h> needs about 200 MiB, a source that includes
// an endless file (/dev/zero) would take all the machine has.
constexpr uint64_t compiler_memory_bytes = 512ULL << 20;

// The compilers' temporary files go to their own folder; /tmp is kept small.
constexpr uint64_t compiler_tmp_bytes = 16ULL << 20;
constexpr uint64_t compiler_folder_bytes = compilation_bytes - compiler_tmp_bytes;

struct language {
    const char* extension;
    const char* description;
    const char* compiler;
    std::vector<std::string> options;  // before the source file's name
};

const std::vector<language>& languages() {
    static const std::vector<language> table = {
        {"c", "C", "gcc", {"-O2", "-o", "solution"}},
        {"cpp", "C++", "g++", {"-O2", "-std=c++17", "-o", "solution"}},
        {"pas", "Pascal", "fpc", {"-O2", "-osolution"}},
        {"dpr", "Pascal", "fpc", {"-Mdelphi", "-O2", "-osolution"}},
    };
    return table;
}

std::string lower_extension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return platform::extension_key(std::string_view(path).substr(dot + 1));
}

const language* language_of(const std::string& extension) {
    for (const language& entry : languages())
        if (extension == entry.extension) return &entry;
    return nullptr;
}

compile_result not_compiled(std::string messages) {
    compile_result result;
    result.messages = std::move(messages);
    return result;
}

compile_result checker_failure(std::string error) {
    compile_result result;
    result.checker_failure = true;
    result.error = std::move(error);
    return result;
}

// What a failed compilation says when the compiler's own words do not.
std::string ending_of(const run_outcome& outcome) {
    if (outcome.wall_time_exceeded)
        return "The compilation was stopped after " + std::to_string(static_cast<int>(compile_seconds)) + " seconds.\n";
    if (!outcome.exited) return "The compiler was ended by signal " + std::to_string(outcome.signal) + ".\n";
    if (outcome.exit_code != 0) return "The compiler ended with exit code " + std::to_string(outcome.exit_code) + ".\n";
    return "The compiler made no program.\n";
}

}  // namespace

compile_result compile_source(const std::string& source_path, const std::string& work_directory, bool sandboxed) {
    std::string extension = lower_extension(source_path);
    const language* chosen = language_of(extension);
    if (!chosen)
        return not_compiled("Source files with the extension '" + extension +
                            "' cannot be compiled; the known ones are .c, .cpp, .pas and .dpr.\n");
    // Absolute, because the compiler is started in the work directory.
    std::string compiler = platform::find_on_path(chosen->compiler, compiler_folders);
    if (compiler.empty())
        return not_compiled(std::string("The ") + chosen->description + " compiler (" + chosen->compiler +
                            ") is not installed.\n");

    // The compiler's folder, the only one it may write.
    std::string box = make_scratch_dir(work_directory, "compile-");
    if (box.empty() || (sandboxed && !hand_over_to_sandbox(box)))
        return checker_failure("cannot make a folder for the compiler");
    // Under a fixed name, so that the compiler sees a plain file name whatever
    // the server called the file, and ".C" is never taken for C++.
    std::string source_name = std::string("solution.") + chosen->extension;
    std::string source;
    if (!platform::read_whole_file(source_path, source) || !write_file_bytes(box + "/" + source_name, source) ||
        (sandboxed && !hand_over_to_sandbox(box + "/" + source_name)))
        return checker_failure("cannot copy the source file '" + source_path + "'");

    run_request request;
    request.argv.push_back(compiler);
    request.argv.insert(request.argv.end(), chosen->options.begin(), chosen->options.end());
    request.argv.push_back(source_name);
    // Without this, gcc would need libm named for every C program that
    // calls sqrt and the like.
    if (extension == "c") request.argv.push_back("-lm");
    request.directory = box;
    request.sandboxed = sandboxed;
    request.stdout_path = work_directory + "/compiler.txt";
    request.kept_output_bytes = kept_message_bytes;
    request.limits.wall_seconds = compile_seconds;
    // In the sandbox, its folder fills first: the compiler says so.
    request.limits.file_size_bytes = compilation_bytes;
    request.limits.processes = compiler_processes;
    request.limits.address_space_bytes = compiler_memory_bytes;
    request.tmp_bytes = compiler_tmp_bytes;
    request.environment = {"TMPDIR=/sandbox"};
    std::string executable = box + "/solution";
    if (sandboxed) {
        request.folder_bytes = compiler_folder_bytes;
        request.shown_files = {box + "/" + source_name};
        request.kept_file = "solution";
        request.kept_path = executable;
    }
    run_outcome outcome = run_program(request);
    if (!outcome.started) return checker_failure("cannot run the compiler: " + outcome.error);

    compile_result result;
    result.messages = outcome.output;
    result.compiled = !outcome.wall_time_exceeded && outcome.exited && outcome.exit_code == 0 &&
                      (sandboxed ? outcome.kept : access(executable.c_str(), X_OK) == 0);
    if (result.compiled)
        result.executable = executable;
    else
        result.messages += ending_of(outcome);
    return result;
}
