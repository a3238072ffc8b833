#include "platform/core/threads.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {

int32_t current_thread_id() {
    return static_cast<int32_t>(syscall(SYS_gettid));
}

bool start_detached_thread(std::function<void()> body, int32_t& thread_id) {
    // The promise travels with the thread, so the shared state outlives the
    // creator's wait even while set_value is still finishing.
    std::promise<int32_t> id_promise;
    std::future<int32_t> id_future = id_promise.get_future();
    try {
        std::thread thread(
            [](std::promise<int32_t> promise, std::function<void()> run) {
                promise.set_value(current_thread_id());
                run();
            },
            std::move(id_promise), std::move(body));
        thread.detach();
    } catch (const std::system_error&) {
        return false;
    }
    thread_id = id_future.get();
    return true;
}

}  // namespace platform
