/*
 * Closes or hands on the one descriptor a guard holds, leaving -1 behind either way.
 */
#include "platform/core/descriptor_guard.h"

#include <unistd.h>

namespace platform {

descriptor_guard::~descriptor_guard() {
    reset();
}

void descriptor_guard::reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int descriptor_guard::release() {
    int held = fd;
    fd = -1;
    return held;
}

}  // namespace platform
