/*
 * Keeps one precompiled header in check's folder, guarded by a stamp. The call order is
 * usable_header_folder, then open_cached_header, and on a miss take_build_lock, start_header_file,
 * the build, and stamp_header. The stamp records the device, inode, size and modification time of
 * every input, and the header's own inode, size and change time, so any change to one of them
 * makes open_cached_header refuse the header. Each stamp or header is opened with O_NOFOLLOW and
 * must belong to the effective user, with no group or other write bit. A stamp is synced under a
 * temporary name and then renamed into place.
 */
#include "checker/header_cache.h"

#include "checker/files.h"
#include "platform/core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

using platform::descriptor_guard;

constexpr char stamp_first_line[] = "contest precompiled header 1";
constexpr char stamp_name[] = "iostream.stamp";
constexpr char lock_name[] = ".lock";
constexpr char header_prefix[] = "iostream-";
// A stamp is a few hundred lines; anything larger is not one of ours.
constexpr size_t stamp_max_bytes = 1 << 20;

// One count, so sub-second times compare: 2 s and 5 ns give 2000000005.
int64_t nanoseconds(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Belongs to check's user, and nobody else may write it.
bool ours(const struct stat& info) {
    // Both are needed: a file of ours with mode 0664 is refused.
    return info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string file_line(const std::string& path, const struct stat& info) {
    std::ostringstream line;
    line << "file " << info.st_dev << ' ' << info.st_ino << ' ' << info.st_size << ' ' << nanoseconds(info.st_mtim)
         << ' ' << path;
    return line.str();
}

std::string header_line(const std::string& name, const struct stat& info) {
    std::ostringstream line;
    // The change time, not the modification time; the name goes last, and open_stamped takes it
    // from after the last space.
    line << "header " << info.st_dev << ' ' << info.st_ino << ' ' << info.st_size << ' ' << nanoseconds(info.st_ctim)
         << ' ' << name;
    return line.str();
}

// Reads the folder's stamp, when it is a plain file of ours.
bool read_stamp(const std::string& folder, std::string& text) {
    descriptor_guard stamp(open((folder + "/" + stamp_name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    // The checks run on the opened descriptor, so the file checked is the very file read.
    if (stamp.fd < 0 || fstat(stamp.fd, &info) != 0 || !S_ISREG(info.st_mode) || !ours(info) ||
        static_cast<size_t>(info.st_size) > stamp_max_bytes)
        return false;
    text = read_from_start(stamp.fd, stamp_max_bytes);
    // A stamp whose length changed during the read does not match its size and is refused.
    return text.size() == static_cast<size_t>(info.st_size);
}

// Opens the header a "header" line names, when it is that very file.
bool open_stamped(const std::string& folder, const std::string& line, cached_header& header) {
    const std::string prefix = "header ";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    std::string name = line.substr(line.find_last_of(' ') + 1);
    // A name must start with the header prefix and hold no '/', so a stamp cannot name a file
    // outside the folder.
    if (name.compare(0, std::string(header_prefix).size(), header_prefix) != 0 || name.find('/') != std::string::npos)
        return false;
    descriptor_guard file(open((folder + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    // A single link means no other name reaches the file; the rebuilt line must equal the stamp's
    // last line exactly, device, inode, size and change time included.
    if (file.fd < 0 || fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || !ours(info) || info.st_nlink != 1 ||
        header_line(name, info) != line)
        return false;
    header.file.reset();
    // The descriptor moves from the local guard into header.file, so it stays open after return.
    header.file.fd = file.release();
    header.name = name;
    header.path = folder + "/" + name;
    return true;
}

bool remove_old_files(const std::string& folder) {
    DIR* listing = opendir(folder.c_str());
    if (!listing) return false;
    bool removed = true;
    while (dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        // The stamp, every header and every leftover temporary stamp; ".lock" is kept, as the
        // builder holds it.
        bool old = name == stamp_name || name.compare(0, std::string(header_prefix).size(), header_prefix) == 0 ||
                   name.compare(0, 7, ".stamp-") == 0;
        // A failed unlink makes the result false, but the rest of the listing is still removed.
        if (old && unlinkat(dirfd(listing), name.c_str(), 0) != 0) removed = false;
    }
    closedir(listing);
    return removed;
}

bool sync_and_close(int fd) {
    bool synced = fsync(fd) == 0;
    // The descriptor is closed even when fsync fails; both must succeed.
    return close(fd) == 0 && synced;
}

}  // namespace

std::string usable_header_folder() {
    const std::string folder = path_in_directory(running_program_folder(), header_cache_name);
    // EEXIST is accepted for a folder already made; lstat then refuses a link or a non-directory
    // in its place.
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return "";
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !ours(info)) return "";
    return folder;
}

std::string header_recipe(const std::vector<std::string>& compiler_and_flags) {
    std::string recipe = "made by";
    // {"/usr/bin/g++", "-O2"} gives "made by /usr/bin/g++ -O2".
    for (const std::string& word : compiler_and_flags) recipe += " " + word;
    return recipe;
}

bool open_cached_header(const std::string& folder, const std::string& recipe, cached_header& header) {
    std::string text;
    // A stamp must end in a line end, so a cut one is refused.
    if (!read_stamp(folder, text) || text.empty() || text.back() != '\n') return false;
    std::vector<std::string> lines;
    std::istringstream reader(text);
    for (std::string line; std::getline(reader, line);) lines.push_back(line);
    // The first line, the recipe, at least the compiler's file, the header.
    if (lines.size() < 4 || lines[0] != stamp_first_line || lines[1] != recipe) return false;
    // Every line between the recipe and the last must be a file line whose file still gives
    // exactly the same line.
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        size_t path_start = line.find('/');
        if (line.compare(0, 5, "file ") != 0 || path_start == std::string::npos) return false;
        const std::string path = line.substr(path_start);
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || file_line(path, info) != line) return false;
    }
    return open_stamped(folder, lines.back(), header);
}

int take_build_lock(const std::string& folder) {
    descriptor_guard lock(open((folder + "/" + lock_name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    // LOCK_NB returns -1 at once when another check holds the lock, rather than waiting.
    if (lock.fd < 0 || flock(lock.fd, LOCK_EX | LOCK_NB) != 0) return -1;
    return lock.release();
}

std::string start_header_file(const std::string& folder) {
    if (!remove_old_files(folder)) return "";
    std::string path = folder + "/" + header_prefix + "XXXXXX";
    // mkstemp replaces the six X's with a random suffix and creates the file with mode 0600.
    int fd = mkstemp(path.data());
    if (fd < 0) return "";
    // 0644 lets the sandbox's user read it; when the mode cannot be set, the empty file is
    // removed.
    bool readable = fchmod(fd, 0644) == 0;
    close(fd);
    if (readable) return path;
    unlink(path.c_str());
    return "";
}

bool stamp_header(const std::string& folder, const std::string& recipe, const std::string& path,
                  const std::vector<std::string>& files) {
    std::string text = std::string(stamp_first_line) + "\n" + recipe + "\n";
    for (const std::string& file : files) {
        struct stat info;
        // A path must be absolute and hold no line end, since a line end would split the stamp and
        // open_cached_header finds the path by its first '/'.
        if (file.empty() || file[0] != '/' || file.find('\n') != std::string::npos || stat(file.c_str(), &info) != 0)
            return false;
        text += file_line(file, info) + "\n";
    }
    // Whole on the disk before any stamp names it.
    int header = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (header < 0) return false;
    // fstat on the same descriptor gives the inode, size and change time that the header line
    // records.
    if (fstat(header, &info) != 0 || !sync_and_close(header)) return false;
    text += header_line(path.substr(path.find_last_of('/') + 1), info) + "\n";

    std::string temporary = folder + "/.stamp-XXXXXX";
    int stamp = mkstemp(temporary.data());
    if (stamp < 0) return false;
    bool written = write(stamp, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    written = sync_and_close(stamp) && written;
    // rename replaces any old stamp in one step, so a reader sees either the old stamp or the new
    // one whole.
    if (written && rename(temporary.c_str(), (folder + "/" + stamp_name).c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

std::vector<std::string> dependency_paths(const std::string& list) {
    std::vector<std::string> paths;
    std::istringstream words(list);
    std::string word;
    bool after_target = false;
    while (words >> word) {
        if (!after_target) {
            // Words up to and including the first one ending in ':' are the target; "iostream.gch:
            // solution.cpp /usr/include/c++/iostream \" yields only the iostream path, as the
            // relative name and the backslash do not start with '/'.
            after_target = word.back() == ':';
            continue;
        }
        if (word[0] == '/') paths.push_back(word);
    }
    return paths;
}
