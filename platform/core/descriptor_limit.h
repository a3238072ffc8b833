#pragma once
// The number of descriptors the process may hold. A server keeps a socket
// and more per connected pupil, and a desktop session's usual soft limit of
// 1024 is soon spent by a burst of connections: the server raises its soft
// limit to the hard one at start. Programs it starts get the limit the
// process started with back, as most programs expect it.
#include <cstdint>

namespace platform {

struct descriptor_limit_change {
    uint64_t before = 0;  // the soft limit found
    uint64_t after = 0;   // the soft limit now
    bool failed = false;  // the limit could not be read or set
};

// Raises the soft limit to the hard one (or to the most the kernel allows a
// process, when the hard limit is unlimited). Call once, before any program
// is started.
descriptor_limit_change raise_descriptor_limit();

// In a child between fork and exec (async-signal-safe): the soft limit the
// process had before raise_descriptor_limit; nothing when it was not raised.
void restore_descriptor_limit();

}  // namespace platform
