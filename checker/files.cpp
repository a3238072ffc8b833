/*
 * Small file helpers that report failure through their return values. write_file_bytes checks both
 * the write and the close. is_readable_file accepts only a regular file that can also be opened.
 * read_from_start reads by offset through a descriptor. running_program_folder takes check's
 * folder from the /proc/self/exe link.
 */
#include "checker/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace {

struct file_closer {
    void operator()(FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<FILE, file_closer>;

}  // namespace

bool write_file_bytes(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // A short write, as on a full disk, leaves written false; the file is closed either way, and a
    // failing close fails the call too.
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    bool closed = std::fclose(file) == 0;
    return written && closed;
}

bool is_readable_file(const std::string& path) {
    struct stat info;
    // A directory or device is refused before any open is tried, even when it could be opened for
    // reading.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    file_handle file(std::fopen(path.c_str(), "rb"));
    return file != nullptr;
}

std::string path_in_directory(const std::string& directory, const std::string& name) {
    if (!directory.empty() && (directory.back() == '/' || directory.back() == '\\')) return directory + name;
    return directory + "/" + name;
}

std::string read_from_start(int fd, size_t max_bytes) {
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < max_bytes) {
        size_t wanted = std::min(sizeof buffer, max_bytes - bytes.size());
        // The offset is the count already read, so the descriptor's own position is neither used
        // nor moved; with max_bytes 100000, the first read asks for 65536 bytes at 0, the next for
        // 34464 at 65536.
        ssize_t got = pread(fd, buffer, wanted, static_cast<off_t>(bytes.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

std::string running_program_folder() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    std::string executable(path, static_cast<size_t>(length));
    // Everything before the last '/': /opt/check/check gives /opt/check.
    return executable.substr(0, executable.find_last_of('/'));
}
