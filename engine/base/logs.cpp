#include "engine/base/logs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/base/log_file.h"

namespace {

// Never destroyed, and ready before any constructor runs: a thread's last
// words may come at the process's very end.
constinit log_file messages{".messages"};

// One write with O_APPEND, so that no other thread's text lands inside it.
bool append_to_log(const char* text, size_t size) {
    return append_to_log_file(messages, text, size);
}

// What the thread has logged since its last line end. A thread that ends in
// the middle of a line still leaves its words in the log.
struct unfinished_line {
    std::string text;
    ~unfinished_line() {
        if (!text.empty()) append_to_log(text.data(), text.size());
    }
};

thread_local unfinished_line unfinished;

}  // namespace

int32_t log_message(const char* format, ...) {
    const int saved_errno = errno;
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    int n = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string& text = unfinished.text;
    if (n > 0) {
        size_t old_size = text.size();
        text.resize(old_size + static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data() + old_size, static_cast<size_t>(n) + 1, format, arguments);
        text.resize(old_size + static_cast<size_t>(n));
    }
    va_end(arguments);
    int32_t result = n < 0 ? 0 : n;
    size_t line_end = text.rfind('\n');
    if (line_end != std::string::npos) {
        if (!append_to_log(text.data(), line_end + 1)) result = 0;
        text.erase(0, line_end + 1);
    }
    errno = saved_errno;
    return result;
}

void finish_log_line() {
    const int saved_errno = errno;
    std::string& text = unfinished.text;
    if (!text.empty()) append_to_log(text.data(), text.size());
    text.clear();
    errno = saved_errno;
}
