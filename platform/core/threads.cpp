#include "platform/core/threads.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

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

parked_thread_handle start_parked_thread(std::function<void()> body) {
    auto state = std::make_shared<parked_thread>();
    state->body = std::move(body);
    try {
        std::thread([state] {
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
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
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

}  // namespace platform
