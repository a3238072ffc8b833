#include "platform/core/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/core/descriptor_guard.h"
#include "platform/core/threads.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

bool write_all(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Reads until end of file or until bytes holds max_bytes; false on any read
// error.
bool read_all(int fd, std::string& bytes, size_t max_bytes) {
    char chunk[65536];
    while (bytes.size() < max_bytes) {
        size_t wanted = std::min(sizeof chunk, max_bytes - bytes.size());
        ssize_t got = ::read(fd, chunk, wanted);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        bytes.append(chunk, static_cast<size_t>(got));
    }
    return true;
}

const char temporary_marker[] = ".tmp.";

// A name beside the target that no other writer in this or another process
// picks at the same moment.
std::string temporary_name_beside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + temporary_marker + std::to_string(getpid()) + "." + std::to_string(current_thread_id()) + "." +
           std::to_string(counter.fetch_add(1));
}

bool all_digits(const std::string& text) {
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process that wrote a temporary name of temporary_name_beside; 0 for
// any other name.
pid_t temporary_writer(const std::string& name) {
    size_t marker = name.rfind(temporary_marker);
    if (marker == std::string::npos || marker == 0) return 0;
    std::string numbers = name.substr(marker + sizeof temporary_marker - 1);
    size_t first = numbers.find('.');
    size_t second = first == std::string::npos ? first : numbers.find('.', first + 1);
    if (second == std::string::npos) return 0;
    std::string process = numbers.substr(0, first);
    if (!all_digits(process) || !all_digits(numbers.substr(first + 1, second - first - 1)) ||
        !all_digits(numbers.substr(second + 1)))
        return 0;
    long value = std::stol(process);
    return value > 0 && value <= INT32_MAX ? static_cast<pid_t>(value) : 0;
}

bool process_runs(pid_t process) {
    return ::kill(process, 0) == 0 || errno != ESRCH;
}

// The permission bits of an existing regular file; false when there is none.
bool existing_mode(const std::string& path, mode_t& mode) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    mode = info.st_mode & 07777;
    return true;
}

// The file that a path names, through its symbolic links: a list kept in
// another folder and linked into the contest folder is rewritten there, and
// the link stays. A link whose target is missing names that target, which
// the rewrite then makes. Past 40 links (a loop) the path itself is taken.
std::string final_target(const std::string& path) {
    std::string current = path;
    for (int links = 0; links < 40; ++links) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) return current;
        target.resize(static_cast<size_t>(length));
        fs::path folder = fs::path(current).parent_path();
        current = target[0] == '/' || folder.empty() ? target : (folder / target).string();
    }
    return path;
}

// Writes a temporary file beside the target with `fill`, makes it durable and
// renames it over the target. The old target stays untouched on any failure.
// The new file is created with create_mode (the umask applies); a target that
// exists keeps its own permission bits, as it would if it were emptied and
// rewritten in place, so that a list that holds passwords and was made
// private stays private.
// With owner_only, the new file is readable and writable by its owner only,
// whatever the old one allowed.
bool replace_with(const std::string& link_or_path, const std::function<bool(int)>& fill, mode_t create_mode = 0666,
                  bool owner_only = false) {
    const std::string path = final_target(link_or_path);
    mode_t kept_mode = 0;
    bool keep_mode = existing_mode(path, kept_mode);
    if (owner_only) kept_mode = 0600, keep_mode = true;
    // Never more open than the old file while it is being written.
    if (keep_mode) create_mode = kept_mode & 0777;
    std::string temporary;
    descriptor_guard out;
    for (int tries = 0; tries < 100 && out.fd < 0; ++tries) {
        temporary = temporary_name_beside(path);
        out.fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
        if (out.fd < 0 && errno != EEXIST) return false;
    }
    if (out.fd < 0) return false;
    // Without the umask; should this fail, the file stays no more open than
    // the old one.
    if (keep_mode) (void)::fchmod(out.fd, kept_mode);
    bool ok = fill(out.fd) && ::fsync(out.fd) == 0;
    if (::close(out.release()) != 0) ok = false;
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        const int reason = errno;  // for the caller to tell why
        ::unlink(temporary.c_str());
        errno = reason;
        return false;
    }
    // Make the rename itself durable; the new content is in place either way.
    std::string folder = fs::path(path).parent_path().string();
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace

bool read_whole_file(const std::string& path, std::string& bytes, size_t max_bytes) {
    descriptor_guard in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return false;
    std::string content;
    if (!read_all(in.fd, content, max_bytes)) return false;
    bytes = std::move(content);
    return true;
}

bool replace_file_safely(const std::string& path, const void* bytes, size_t size) {
    return replace_with(path, [&](int fd) { return write_all(fd, static_cast<const char*>(bytes), size); });
}

bool replace_file_safely(const std::string& path, const std::string& bytes) {
    return replace_file_safely(path, bytes.data(), bytes.size());
}

bool replace_private_file(const std::string& path, const std::string& bytes) {
    return replace_with(
        path, [&](int fd) { return write_all(fd, bytes.data(), bytes.size()); }, 0600, true);
}

bool list_directory(const std::string& path, std::vector<std::string>& names) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return false;
    std::vector<std::string> found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        found.push_back(it->path().filename().string());
    }
    if (ec) return false;
    std::sort(found.begin(), found.end());
    names = std::move(found);
    return true;
}

bool copy_file(const std::string& from, const std::string& to) {
    descriptor_guard in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return false;
    // A new copy is no more open than its source (a backup of a private list
    // stays private).
    struct stat source {};
    mode_t create_mode = ::fstat(in.fd, &source) == 0 ? (source.st_mode & 0777) : 0666;
    auto copy = [&](int out) {
        char chunk[65536];
        for (;;) {
            ssize_t got = ::read(in.fd, chunk, sizeof chunk);
            if (got < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (got == 0) return true;
            if (!write_all(out, chunk, static_cast<size_t>(got))) return false;
        }
    };
    return replace_with(to, copy, create_mode);
}

std::vector<std::string> remove_interrupted_replacements(const std::string& folder) {
    std::vector<std::string> names;
    std::vector<std::string> removed;
    if (!list_directory(folder, names)) return removed;
    for (const std::string& name : names) {
        pid_t writer = temporary_writer(name);
        if (writer == 0 || process_runs(writer)) continue;
        std::string path = folder + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::unlink(path.c_str()) == 0) removed.push_back(name);
    }
    return removed;
}

bool is_directory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

namespace {

void open_up_folders(const fs::path& top) {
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
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        fs::remove(path, error);
        return;
    }
    open_up_folders(path);
    fs::remove_all(path, error);
}

}  // namespace platform
