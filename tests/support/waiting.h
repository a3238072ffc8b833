#pragma once
// Polling for a condition that other threads or processes bring about.
#include <chrono>
#include <thread>

namespace test_support {

// True as soon as test() is, false once limit has passed without it.
template <typename Test>
bool within(std::chrono::milliseconds limit, Test test) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!test()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace test_support
