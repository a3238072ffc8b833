/*
 * Raises the soft descriptor limit once and remembers what it was, for children to restore.
 * raise_descriptor_limit stores the limit found and sets raised only after setrlimit succeeds;
 * restore_descriptor_limit, reading just those two, does nothing until then.
 */
#include "platform/core/descriptor_limit.h"

#include <sys/resource.h>

#include <cstdio>

namespace platform {

namespace {

// Written once by raise_descriptor_limit before any child is started, read
// by children after fork.
rlimit started_with{};
bool raised = false;

// The kernel refuses a descriptor limit above fs.nr_open.
rlim_t kernel_maximum() {
    unsigned long long value = 0;
    if (std::FILE* file = std::fopen("/proc/sys/fs/nr_open", "re")) {
        if (std::fscanf(file, "%llu", &value) != 1) value = 0;
        std::fclose(file);
    }
    // An unreadable file or a zero falls back to 1048576.
    return value > 0 ? static_cast<rlim_t>(value) : static_cast<rlim_t>(1024 * 1024);
}

}  // namespace

descriptor_limit_change raise_descriptor_limit() {
    descriptor_limit_change change;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        change.failed = true;
        return change;
    }
    change.before = change.after = limit.rlim_cur;
    rlim_t target = limit.rlim_max == RLIM_INFINITY ? kernel_maximum() : limit.rlim_max;
    // Already at the target: before equals after and failed stays false.
    if (target <= limit.rlim_cur) return change;
    // The hard limit is kept as it is.
    rlimit wanted{target, limit.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &wanted) != 0) {
        change.failed = true;
        return change;
    }
    started_with = limit;
    raised = true;
    change.after = target;
    return change;
}

void restore_descriptor_limit() {
    if (raised) (void)setrlimit(RLIMIT_NOFILE, &started_with);
}

}  // namespace platform
