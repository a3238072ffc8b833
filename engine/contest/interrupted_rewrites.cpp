/*
 * Runs platform::remove_interrupted_replacements over a fixed list of folders, and separately over
 * the results file's folder, logging each name it reports removed.
 */
#include "engine/contest/interrupted_rewrites.h"

#include <filesystem>
#include <string>

#include "engine/base/logs.h"
#include "engine/contest/options.h"
#include "platform/core/files.h"

namespace {

const char* const rewritten_folders[] = {
    ".", "files", "backup/groups", "backup/users", "backup/problems", "backup/results"};

void remove_in(const std::string& folder) {
    for (const std::string& name : platform::remove_interrupted_replacements(folder)) {
        std::string path = folder == "." ? name : folder + "/" + name;
        log_message("Removed '%s', left behind by an interrupted rewrite.\n", path.c_str());
    }
}

}  // namespace

void remove_interrupted_rewrites() {
    for (const char* folder : rewritten_folders) remove_in(folder);
}

void remove_interrupted_rewrites_of_results() {
    if (!contest_options.results_file) return;
    std::string folder = std::filesystem::path(contest_options.results_file).parent_path().string();
    // An empty or "." parent, or one already in the list such as "backup/results", is covered by
    // remove_interrupted_rewrites, so it is not scanned twice.
    if (folder.empty() || folder == ".") return;
    for (const char* done : rewritten_folders)
        if (folder == done) return;
    remove_in(folder);
}
