#include "engine/judging/judging_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "engine/base/logs.h"
#include "platform/core/files.h"

namespace {

// Set once at start-up, before any thread that judges exists.
std::string folder;

// The sandbox's user must pass through to its own folders, never list them.
constexpr mode_t passable = 0711;

std::string temporary_files_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp";
}

std::string folder_name() {
    struct stat here {};
    if (stat(".", &here) != 0) return {};
    return temporary_files_folder() + "/contest-judging-" + std::to_string(geteuid()) + "-" +
           std::to_string(here.st_dev) + "-" + std::to_string(here.st_ino);
}

// The name is ours when it is a folder (not a link) of this user; a new one
// is made.
bool own_folder(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return mkdir(path.c_str(), passable) == 0 && chmod(path.c_str(), passable) == 0;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && chmod(path.c_str(), passable) == 0;
}

}  // namespace

void prepare_judging_folder() {
    std::string path = folder_name();
    if (path.empty() || !own_folder(path)) {
        log_message("No folder of its own for the checkers' scratch folders: '%s' cannot be used.\n", path.c_str());
        return;
    }
    std::vector<std::string> names;
    platform::list_directory(path, names);
    for (const std::string& name : names) {
        std::string leftover = path + "/" + name;
        platform::remove_tree(leftover);
        log_message("Removed '%s', left behind by an interrupted judgement.\n", leftover.c_str());
    }
    folder = path;
}

const std::string& judging_folder() {
    return folder;
}

std::string make_run_folder() {
    if (folder.empty()) return {};
    std::string pattern = folder + "/run-XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
    if (chmod(pattern.c_str(), passable) != 0) {
        remove_run_folder(pattern);
        return {};
    }
    return pattern;
}

void remove_run_folder(const std::string& path) {
    platform::remove_tree(path);
}
