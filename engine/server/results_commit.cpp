#include "engine/server/results_commit.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "engine/base/locks.h"
#include "engine/contest/model.h"
#include "engine/contest/results_file.h"

namespace {

// Attempts are numbered as they are recorded, under data_lock. A save under
// data_lock writes every attempt numbered so far.
struct commits {
    std::mutex guard;  // a leaf: taken inside data_lock, never held while waiting for it
    std::condition_variable changed;
    uint64_t recorded = 0;  // the number of the last attempt recorded
    uint64_t saved = 0;     // every attempt up to this number is on disk
    uint64_t failed = 0;    // a save that covered up to this number failed
    bool saving = false;    // one thread saves for everyone
};

commits& state() {
    static commits instance;
    return instance;
}

std::atomic<void (*)()> snapshot_hook{nullptr};

}  // namespace

bool record_attempt(const char* lock_label, int32_t user_index, int32_t problem_index, double time, bool preliminary,
                    bool normal, int32_t tests_passed, int32_t points) {
    commits& c = state();
    uint64_t mine = 0;
    {
        data_lock_guard hold(lock_label);
        add_attempt(user_index, problem_index, time, preliminary, normal, tests_passed, points);
        std::lock_guard<std::mutex> numbering(c.guard);
        mine = ++c.recorded;
    }
    std::unique_lock<std::mutex> hold(c.guard);
    for (;;) {
        if (c.saved >= mine) return true;
        if (c.failed >= mine) return false;
        if (!c.saving) break;
        c.changed.wait(hold);
    }
    // No save is under way and none has covered this attempt: this thread
    // saves, for itself and for every attempt recorded until it gets the lock.
    c.saving = true;
    hold.unlock();
    // The file's contents are taken under data_lock, and written (with its
    // syncs) without it, so that passes and requests need not wait for the
    // disk.
    uint64_t covered = 0;
    results_snapshot snapshot;
    {
        data_lock_guard lock(lock_label);
        {
            std::lock_guard<std::mutex> numbering(c.guard);
            covered = c.recorded;
        }
        snapshot = snapshot_results();
    }
    if (void (*hook)() = snapshot_hook.load()) hook();
    const bool written = save_results_snapshot(std::move(snapshot));
    hold.lock();
    c.saving = false;
    if (written)
        c.saved = covered;
    else
        c.failed = covered;
    c.changed.notify_all();
    return written;
}

void set_results_snapshot_hook(void (*hook)()) {
    snapshot_hook = hook;
}
