#include "checker/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

struct file_closer {
    void operator()(FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<FILE, file_closer>;

}  // namespace

bool read_file_bytes(const std::string& path, std::string& bytes, size_t max_bytes) {
    file_handle file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    bytes.clear();
    char block[65536];
    while (bytes.size() < max_bytes) {
        size_t wanted = std::min(sizeof block, max_bytes - bytes.size());
        size_t got = std::fread(block, 1, wanted, file.get());
        bytes.append(block, got);
        if (got < wanted) return !std::ferror(file.get());
    }
    return true;
}

bool write_file_bytes(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    bool closed = std::fclose(file) == 0;
    return written && closed;
}

bool is_readable_file(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    file_handle file(std::fopen(path.c_str(), "rb"));
    return file != nullptr;
}

std::string path_in_directory(const std::string& directory, const std::string& name) {
    if (!directory.empty() && (directory.back() == '/' || directory.back() == '\\'))
        return directory + name;
    return directory + "/" + name;
}
