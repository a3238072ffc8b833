#include "platform/core/threads.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

int32_t current_thread_id() {
    return static_cast<int32_t>(syscall(SYS_gettid));
}

enum class parked_decision { waiting, release, abandon };

// Shared by the handles and the thread: whichever lets go last frees it.
struct parked_thread {
    std::mutex guard;  // over everything below
    std::condition_variable changed;
    int32_t id = 0;
    bool started = false;
    parked_decision decision = parked_decision::waiting;
    std::function<void()> body;
};

namespace {

void decide(const parked_thread_handle& thread, parked_decision decision) {
    {
        std::lock_guard<std::mutex> hold(thread->guard);
        if (thread->decision != parked_decision::waiting) return;
        thread->decision = decision;
    }
    thread->changed.notify_all();
}

// Holds the thread's state for the handles: the last handle to go abandons
// a thread that was never decided on.
struct parked_owner {
    std::shared_ptr<parked_thread> state;
    ~parked_owner() {
        if (state) decide(state, parked_decision::abandon);
    }
};

}  // namespace

namespace {

// Runs one parked body on the calling thread: gives the id, waits for the
// decision, runs the body if released.
void run_parked(const std::shared_ptr<parked_thread>& state) {
    std::function<void()> run;
    {
        std::unique_lock<std::mutex> hold(state->guard);
        state->id = current_thread_id();
        state->started = true;
        state->changed.notify_all();
        state->changed.wait(hold, [&] { return state->decision != parked_decision::waiting; });
        if (state->decision == parked_decision::release) run = std::move(state->body);
        state->body = nullptr;
    }
    if (run) run();
}

// A thread whose body has ended waits here for the next one: making a
// thread (its stack's page tables, its first run on a core) costs far more
// than waking one, and a room's connections come and go all day. Threads
// are made ahead of need by a keeper thread, which makes new ones while
// those taken run: a few spare ones always, and as many as a whole room
// needs at once (keep_threads_ready), so that
// neither a connection that comes alone nor a room that comes at once waits
// for a thread to be made. Beyond those, a thread that has had no work for
// idle_limit ends.
constexpr auto idle_limit = std::chrono::seconds(20);
constexpr size_t ready_reserve = 8;

struct idle_thread {
    int32_t id;  // the waiting thread's
    std::condition_variable assigned;
    std::shared_ptr<parked_thread> work;  // under the pool's mutex
};

struct thread_pool {
    std::mutex guard;                // over everything below
    std::vector<idle_thread*> idle;  // the most recently idle last
    size_t coming = 0;               // made by the keeper, not yet idle
    size_t busy = 0;                 // running a body, or handed one
    size_t wanted = 0;               // keep_threads_ready's count
    bool keeper_started = false;
    std::condition_variable short_of_threads;
};

thread_pool* make_pool();

// Never destroyed: idle threads wait on it until the process ends.
thread_pool& pool() {
    static thread_pool* instance = make_pool();
    return *instance;
}

// A child of fork has none of the parent's other threads: it starts with
// no thread kept and no keeper, and its copy of the mutex is free.
thread_pool* make_pool() {
    auto* made = new thread_pool;
    pthread_atfork([] { pool().guard.lock(); }, [] { pool().guard.unlock(); },
                   [] {
                       thread_pool& p = pool();
                       p.idle.clear();
                       p.coming = 0;
                       p.busy = 0;
                       p.wanted = 0;
                       p.keeper_started = false;
                       // The parent's keeper may have waited on it.
                       new (&p.short_of_threads) std::condition_variable;
                       p.guard.unlock();
                   });
    return made;
}

// With the pool's mutex held: how many threads should wait idle (or be on
// their way) now. A few spare ones always, and besides them, while fewer
// are busy than keep_threads_ready asked for, the rest of that count: a
// room that arrives at once, or comes back (the next lesson), finds a
// thread made for each of its connections. Threads made beyond it (for a
// flood of connections, say) end once idle a while, so no peer can make
// the server keep them.
size_t idle_wanted(const thread_pool& p) {
    const size_t rest = p.wanted > p.busy ? p.wanted - p.busy : 0;
    return std::max(ready_reserve, rest);
}

bool below_reserve(const thread_pool& p) {
    return p.idle.size() + p.coming < idle_wanted(p);
}

// The next work for this thread; null once it has waited idle_limit while
// more than enough others waited too.
std::shared_ptr<parked_thread> wait_for_work(bool new_thread) {
    thread_pool& p = pool();
    idle_thread self;
    self.id = current_thread_id();
    std::unique_lock<std::mutex> hold(p.guard);
    if (new_thread)
        --p.coming;
    else
        --p.busy;
    p.idle.push_back(&self);
    while (!self.assigned.wait_for(hold, idle_limit, [&] { return self.work != nullptr; })) {
        if (p.idle.size() <= idle_wanted(p)) continue;
        p.idle.erase(std::find(p.idle.begin(), p.idle.end(), &self));
        break;
    }
    return std::move(self.work);
}

void pooled_thread(std::shared_ptr<parked_thread> state) {
    const bool made_ahead = state == nullptr;
    if (made_ahead) state = wait_for_work(true);
    while (state) {
        run_parked(state);
        state = wait_for_work(false);
    }
}

[[noreturn]] void keep_reserve() {
    thread_pool& p = pool();
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(p.guard);
            p.short_of_threads.wait(hold, [&] { return below_reserve(p); });
            ++p.coming;
        }
        try {
            std::thread(pooled_thread, nullptr).detach();
        } catch (const std::system_error&) {
            // Out of threads for now: the next need makes its own, or fails.
            {
                std::lock_guard<std::mutex> hold(p.guard);
                --p.coming;
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
}

// With the pool's mutex held: starts the keeper at the first need.
void start_keeper(thread_pool& p) {
    if (p.keeper_started) return;
    try {
        std::thread(keep_reserve).detach();
        p.keeper_started = true;
    } catch (const std::system_error&) {
    }
}

// True when an idle thread took the work; its identifier is known at once,
// so that nobody waits for it to be scheduled to learn it. Wakes the keeper
// when the reserve runs short.
bool hand_to_idle_thread(const std::shared_ptr<parked_thread>& state) {
    thread_pool& p = pool();
    std::lock_guard<std::mutex> hold(p.guard);
    start_keeper(p);
    ++p.busy;
    bool taken = false;
    if (!p.idle.empty()) {
        idle_thread* waiting = p.idle.back();
        p.idle.pop_back();
        {
            std::lock_guard<std::mutex> state_hold(state->guard);
            state->id = waiting->id;
            state->started = true;
        }
        waiting->work = state;
        waiting->assigned.notify_one();
        taken = true;
    }
    if (below_reserve(p)) p.short_of_threads.notify_one();
    return taken;
}

// A thread that could not be made is not busy after all.
void not_made() {
    thread_pool& p = pool();
    std::lock_guard<std::mutex> hold(p.guard);
    --p.busy;
}

}  // namespace

void keep_threads_ready(size_t count) {
    thread_pool& p = pool();
    std::lock_guard<std::mutex> hold(p.guard);
    p.wanted = count;
    start_keeper(p);
    if (below_reserve(p)) p.short_of_threads.notify_one();
}

size_t idle_thread_count() {
    thread_pool& p = pool();
    std::lock_guard<std::mutex> hold(p.guard);
    return p.idle.size();
}

parked_thread_handle start_parked_thread(std::function<void()> body) {
    auto state = std::make_shared<parked_thread>();
    state->body = std::move(body);
    if (!hand_to_idle_thread(state)) {
        try {
            std::thread(pooled_thread, state).detach();
        } catch (const std::system_error&) {
            not_made();
            return nullptr;
        }
    }
    auto owner = std::make_shared<parked_owner>();
    owner->state = state;
    return parked_thread_handle(owner, state.get());
}

int32_t parked_thread_id(const parked_thread_handle& thread) {
    std::unique_lock<std::mutex> hold(thread->guard);
    thread->changed.wait(hold, [&] { return thread->started; });
    return thread->id;
}

void release_parked_thread(const parked_thread_handle& thread) {
    decide(thread, parked_decision::release);
}

void abandon_parked_thread(const parked_thread_handle& thread) {
    decide(thread, parked_decision::abandon);
}

bool start_detached_thread(std::function<void()> body, int32_t& thread_id) {
    parked_thread_handle thread = start_parked_thread(std::move(body));
    if (!thread) return false;
    thread_id = parked_thread_id(thread);
    release_parked_thread(thread);
    return true;
}

bool start_thread(std::function<void()> body) {
    parked_thread_handle thread = start_parked_thread(std::move(body));
    if (!thread) return false;
    release_parked_thread(thread);
    return true;
}

}  // namespace platform
