/*
 * Implements the temporary working directory and the file helpers of the tests: the constructor
 * makes a unique directory under the system temp folder and enters it, and the destructor goes
 * back to the previous directory and removes the tree.
 */
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace test_support {

temp_dir::temp_dir() {
    previous_ = fs::current_path().string();
    std::string pattern = (fs::temp_directory_path() / "contest-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern then holds the directory's real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    fs::current_path(path_);
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // Each step reports through ec instead of throwing, so the destructor cannot throw.
    fs::current_path(previous_, ec);
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    // A file that cannot be opened is not reported; nothing is written.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace test_support
