#pragma once
// A full disk that stops root as well: while a file_size_limit lives, no file
// of this process may grow beyond the limit; a write past it fails with EFBIG
// instead of raising SIGXFSZ.
#include <signal.h>
#include <sys/resource.h>

namespace test_support {

class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes) {
        previous_handler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~file_size_limit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        signal(SIGXFSZ, previous_handler_);
    }
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

private:
    rlimit previous_{};
    sighandler_t previous_handler_;
};

}  // namespace test_support
