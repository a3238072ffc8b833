#include "checker/header_build.h"

#include "checker/compiler_run.h"
#include "checker/files.h"
#include "checker/sandbox.h"
#include "checker/scratch_dir.h"

#include <unistd.h>

namespace {

// What the header is made from, under the name every source is compiled
// under, so that the include chain in the compiler's messages names it
// (header_use.h).
constexpr char wrapper_name[] = "solution.cpp";
constexpr char wrapper_text[] = "#include <iostream>\n";
constexpr char made_name[] = "iostream.gch";
// The compiler's list of the files it read: a few hundred paths.
constexpr size_t dependency_list_bytes = 1 << 20;

// Makes the header into path, in the sandbox; the list of what it read.
bool make_header(const std::vector<std::string>& compiler_and_flags, const std::string& work_directory,
                 const std::string& path, std::string& dependencies) {
    std::string box = make_scratch_dir(work_directory, "header-");
    const std::string wrapper = box + "/" + wrapper_name;
    if (box.empty() || !hand_over_to_sandbox(box) || !write_file_bytes(wrapper, wrapper_text) ||
        !hand_over_to_sandbox(wrapper))
        return false;
    run_request request = compiler_request(box, true);
    request.argv = compiler_and_flags;
    request.argv.insert(request.argv.end(), {"-x", "c++-header", wrapper_name, "-o", made_name, "-MD", "-MF", "-"});
    request.stdout_path = work_directory + "/header-files.txt";
    request.stderr_path = work_directory + "/header-messages.txt";
    request.kept_output_bytes = dependency_list_bytes;
    request.shown_file = wrapper;
    request.kept_file = made_name;
    request.kept_path = path;
    run_outcome outcome = run_program(request);
    dependencies = outcome.output;
    return outcome.started && !outcome.wall_time_exceeded && outcome.exited && outcome.exit_code == 0 && outcome.kept &&
           dependencies.size() < dependency_list_bytes;
}

}  // namespace

bool precompiled_iostream(const std::vector<std::string>& compiler_and_flags, const std::string& work_directory,
                          cached_header& header) {
    const std::string folder = usable_header_folder();
    if (folder.empty()) return false;
    const std::string recipe = header_recipe(compiler_and_flags);
    if (open_cached_header(folder, recipe, header)) return true;
    platform::descriptor_guard lock(take_build_lock(folder));
    if (lock.fd < 0) return false;
    // Another check may have made it since.
    if (open_cached_header(folder, recipe, header)) return true;

    const std::string path = start_header_file(folder);
    if (path.empty()) return false;
    std::string dependencies;
    std::vector<std::string> files = {compiler_and_flags.front()};
    bool made = make_header(compiler_and_flags, work_directory, path, dependencies);
    if (made) {
        for (std::string& file : dependency_paths(dependencies)) files.push_back(std::move(file));
        // Without the headers it read, the stamp could not tell a stale one.
        made = files.size() > 1 && stamp_header(folder, recipe, path, files);
    }
    if (!made) {
        unlink(path.c_str());
        return false;
    }
    return open_cached_header(folder, recipe, header);
}
