#include "wire/trace.h"

#include <atomic>

namespace wire {

namespace {

// The same pointer type without the format attribute, which a template
// argument would drop anyway.
using plain_writer = int32_t (*)(const char*, ...);

std::atomic<plain_writer>& installed_writer() {
    static std::atomic<plain_writer> writer{nullptr};
    return writer;
}

}  // namespace

void set_trace(trace_function writer) {
    installed_writer().store(writer);
}

trace_function current_trace() {
    return installed_writer().load();
}

}  // namespace wire
