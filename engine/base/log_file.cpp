#include "engine/base/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the name, looked up in the working directory of this moment,
// names the file recorded as held. A record being changed counts as another
// file: the caller then looks again under the mutex.
bool names_recorded_file(const log_file& file) {
    struct stat named {};
    if (::stat(file.name, &named) != 0) return false;
    uint32_t before = file.changes.load(std::memory_order_acquire);
    if (before % 2 != 0) return false;
    // Acquire loads keep the second look at the count after them: a field
    // read from a change under way shows that change's odd count there.
    // (Ordered loads rather than a fence, which the thread sanitizer cannot
    // follow.)
    bool same = file.device.load(std::memory_order_acquire) == named.st_dev &&
                file.inode.load(std::memory_order_acquire) == named.st_ino;
    return same && file.changes.load(std::memory_order_relaxed) == before;
}

void record_held_file(log_file& file, const struct stat& held) {
    file.changes.fetch_add(1, std::memory_order_relaxed);
    // Release stores: a reader that sees a new field sees the odd count.
    file.device.store(held.st_dev, std::memory_order_release);
    file.inode.store(held.st_ino, std::memory_order_release);
    file.changes.fetch_add(1, std::memory_order_release);
}

// Opens the name and puts its file under the log's descriptor number; -1
// when it cannot be opened. dup3 swaps the file under the number in one
// step: a write through the number meanwhile goes whole into one file or the
// other.
int reopen(log_file& file) {
    std::lock_guard<std::mutex> one_at_a_time(file.reopening);
    int descriptor = file.descriptor.load();
    struct stat named {};
    struct stat held {};
    if (descriptor >= 0 && ::stat(file.name, &named) == 0 && ::fstat(descriptor, &held) == 0 && same_file(named, held))
        return descriptor;  // another thread was first
    int fresh = ::open(file.name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fresh < 0) return -1;
    if (::fstat(fresh, &held) != 0) {
        ::close(fresh);
        return -1;
    }
    if (descriptor < 0) {
        record_held_file(file, held);
        file.descriptor.store(fresh);
        return fresh;
    }
    int swapped = ::dup3(fresh, descriptor, O_CLOEXEC);
    ::close(fresh);
    if (swapped < 0) return -1;
    record_held_file(file, held);
    return descriptor;
}

}  // namespace

bool append_to_log_file(log_file& file, const char* bytes, size_t size) {
    const int saved_errno = errno;
    int descriptor = file.descriptor.load();
    if (descriptor < 0 || !names_recorded_file(file)) descriptor = reopen(file);
    if (descriptor >= 0) {
        while (size > 0) {
            ssize_t written = ::write(descriptor, bytes, size);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            bytes += written;
            size -= static_cast<size_t>(written);
        }
    }
    errno = saved_errno;
    return descriptor >= 0;
}
