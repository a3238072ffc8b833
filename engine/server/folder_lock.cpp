#include "engine/server/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {

const char lock_file[] = ".server-lock";

// -1 with errno set when the lock is not taken; the descriptor is closed then.
int locked(int fd) {
    if (fd < 0) return -1;
    int result;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return fd;
    const int reason = errno;
    close(fd);
    errno = reason;
    return -1;
}

}  // namespace

folder_lock lock_contest_folder() {
    // Opened for reading, so that the server holds no file of the folder
    // open for writing (the folder's file system can still be made
    // read-only). An NFS client takes an exclusive flock only on a file
    // opened for writing: it gets one.
    int fd = locked(open(lock_file, O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
    if (fd < 0 && errno == EBADF) fd = locked(open(lock_file, O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // The descriptor stays open until the process ends: closing it would let
    // the lock go.
    if (fd >= 0) return folder_lock::taken;
    return errno == EWOULDBLOCK ? folder_lock::held_by_another_server : folder_lock::failed;
}
