#include "checker/scratch_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

std::string make_scratch_dir(const std::string& parent, const std::string& prefix) {
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

std::string scratch_parent() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && tmpdir[0] == '/') return tmpdir;
    return "/tmp";
}

namespace {

// A solution may take the permissions away from what it made; give the
// owner full rights on every directory before the walk enters it, so that each
// can be read and emptied. Symbolic links are never followed.
void open_up_directories(const fs::path& top) {
    std::error_code error;
    fs::permissions(top, fs::perms::owner_all, fs::perm_options::add, error);
    fs::recursive_directory_iterator it(top, error), end;
    while (!error && it != end) {
        std::error_code status_error;
        if (it->is_directory(status_error) && !it->is_symlink(status_error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, status_error);
        it.increment(error);
    }
}

}  // namespace

void remove_tree(const std::string& path) {
    open_up_directories(path);
    std::error_code error;
    fs::remove_all(path, error);
}
