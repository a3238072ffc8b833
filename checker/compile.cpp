#include "checker/compile.h"

#include "checker/compiler_run.h"
#include "checker/files.h"
#include "checker/header_build.h"
#include "checker/header_use.h"
#include "checker/launch_protocol.h"
#include "checker/program_run.h"
#include "checker/sandbox.h"
#include "checker/sandbox_session.h"
#include "checker/scratch_dir.h"
#include "platform/core/checker_terms.h"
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

// Where the sandbox shows the precompiled header: in a folder named like the
// header the compiler looks for, which it then searches for one it can take,
// and which a source cannot include, being a folder. The folder before it,
// searched before the system's, is named with -isystem rather than -I,
// which the compiler would also hand to the assembler.
constexpr char header_searched_inside[] = "/precompiled/iostream.gch/";

struct language {
    const char* extension;
    const char* description;
    const char* compiler;
    std::vector<std::string> flags;   // they make the program what it is
    std::vector<std::string> output;  // the program's name, "solution"
};

const std::vector<language>& languages() {
    static const std::vector<language> table = {
        {"c", "C", "gcc", {"-O2"}, {"-o", "solution"}},
        {"cpp", "C++", "g++", {"-O2", "-std=c++17"}, {"-o", "solution"}},
        {"pas", "Pascal", "fpc", {"-O2"}, {"-osolution"}},
        {"dpr", "Pascal", "fpc", {"-Mdelphi", "-O2"}, {"-osolution"}},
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
        return "The compilation was stopped after " + std::to_string(static_cast<int>(checker_compile_seconds)) +
               " seconds.\n";
    if (!outcome.exited) return "The compiler was ended by signal " + std::to_string(outcome.signal) + ".\n";
    if (outcome.exit_code != 0) return "The compiler ended with exit code " + std::to_string(outcome.exit_code) + ".\n";
    return "The compiler made no program.\n";
}

// The precompiled header a sandboxed C++ compilation of this source takes,
// and the line the source includes it at; none for any other.
struct header_choice {
    cached_header header;
    int line = 0;
};

void choose_header(const std::string& extension, const std::string& source,
                   const std::vector<std::string>& compiler_and_flags, const std::string& work_directory,
                   bool sandboxed, header_choice& choice) {
    if (!sandboxed || extension != "cpp") return;
    choice.line = leading_iostream_line(source);
    if (choice.line > 1 && !messages_untranslated()) choice.line = 0;
    if (choice.line > 0) precompiled_iostream(compiler_and_flags, work_directory, choice.header);
}

}  // namespace

compile_result compile_source(const std::string& source_path, const std::string& work_directory, bool sandboxed,
                              sandbox_session& session) {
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

    std::vector<std::string> compiler_and_flags = {compiler};
    compiler_and_flags.insert(compiler_and_flags.end(), chosen->flags.begin(), chosen->flags.end());
    header_choice choice;
    choose_header(extension, source, compiler_and_flags, work_directory, sandboxed, choice);
    const bool with_header = choice.header.file.fd >= 0;

    run_request request = compiler_request(box, sandboxed);
    request.argv = compiler_and_flags;
    if (with_header) request.argv.insert(request.argv.end(), {"-isystem", run_header_folder});
    request.argv.insert(request.argv.end(), chosen->output.begin(), chosen->output.end());
    request.argv.push_back(source_name);
    // Without this, gcc would need libm named for every C program that
    // calls sqrt and the like.
    if (extension == "c") request.argv.push_back("-lm");
    request.stdout_path = work_directory + "/compiler.txt";
    // With the header, some more, so that the messages mended below are
    // whole up to where they are cut.
    request.kept_output_bytes = kept_message_bytes + (with_header ? 4096 : 0);
    std::string executable = box + "/solution";
    if (sandboxed) {
        request.shown_file = box + "/" + source_name;
        request.kept_file = "solution";
        request.kept_path = executable;
        // The compilation is the first run of the judgement's sandbox, which
        // shows the program it makes to the tests, and the header to it
        // alone.
        session.program = executable;
        if (with_header) {
            session.header_fd = choice.header.file.fd;
            session.header_file = choice.header.path;
            session.header_path = header_searched_inside + choice.header.name;
            session.header_stand_in = work_directory + "/header";
            if (!write_file_bytes(session.header_stand_in, ""))
                return checker_failure("cannot make a file for the precompiled header");
        }
        request.session = &session;
        request.sees_header = with_header;
    }
    run_outcome outcome = run_program(request);
    if (!outcome.started) return checker_failure("cannot run the compiler: " + outcome.error);

    compile_result result;
    result.messages =
        with_header ? messages_as_included_at(outcome.output, choice.line, kept_message_bytes) : outcome.output;
    result.compiled = !outcome.wall_time_exceeded && outcome.exited && outcome.exit_code == 0 &&
                      (sandboxed ? outcome.kept : access(executable.c_str(), X_OK) == 0);
    if (result.compiled)
        result.executable = executable;
    else
        result.messages += ending_of(outcome);
    return result;
}
