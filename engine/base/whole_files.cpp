#include "engine/base/whole_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "engine/base/memory.h"

namespace {

// Reads exactly size bytes; a file that ends early or fails to read is an
// error, never a silently shorter text.
bool read_exactly(int fd, char* into, int32_t size) {
    int32_t done = 0;
    while (done < size) {
        ssize_t got = ::read(fd, into + done, static_cast<size_t>(size - done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<int32_t>(got);
    }
    return true;
}

bool write_exactly(int fd, const char* bytes, int32_t size) {
    int32_t done = 0;
    while (done < size) {
        ssize_t put = ::write(fd, bytes + done, static_cast<size_t>(size - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<int32_t>(put);
    }
    return true;
}

}  // namespace

bool read_file(const char* path, char** data, int32_t* size) {
    // No lock is taken on the file: one that shrinks while it is read fails
    // the read (read_exactly) rather than giving a shorter text.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0 || info.st_size > INT32_MAX - 1) {
        ::close(fd);
        return false;
    }
    int32_t length = static_cast<int32_t>(info.st_size);
    char* block = static_cast<char*>(allocate(static_cast<uint32_t>(length) + 1, "read_file"));
    bool ok = read_exactly(fd, block, length);
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        release(block);
        return false;
    }
    block[length] = 0;
    *data = block;
    *size = length;
    return true;
}

bool save_file(const char* path, const void* bytes, int32_t size) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = size >= 0 && write_exactly(fd, static_cast<const char*>(bytes), size);
    if (::close(fd) != 0) ok = false;
    return ok;
}
