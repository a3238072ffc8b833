#include "platform/core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "platform/core/descriptor_limit.h"

extern char** environ;

namespace platform {

namespace {

bool is_executable_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The system's default search path, as execvp uses it when PATH is unset.
std::string system_search_path() {
    std::string path;
    size_t length = confstr(_CS_PATH, nullptr, 0);
    if (length > 0) {
        path.assign(length, '\0');
        confstr(_CS_PATH, path.data(), length);
        path.resize(length - 1);
    }
    return path;
}

// PATH as the shell reads it: an empty element means the working directory;
// unset means the folders of when_unset, or the system's default search path
// when that is null.
std::vector<std::string> search_folders(const char* when_unset) {
    std::string path;
    if (const char* value = std::getenv("PATH"))
        path = value;
    else if (when_unset)
        path = when_unset;
    else
        path = system_search_path();
    std::vector<std::string> folders;
    size_t start = 0;
    for (;;) {
        size_t colon = path.find(':', start);
        std::string folder = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        folders.push_back(folder.empty() ? "." : folder);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return folders;
}

// A relative folder as seen from the working directory; as it stands when
// the working directory cannot be read.
std::string absolute_folder(const std::string& folder) {
    if (folder[0] == '/') return folder;
    char* here = getcwd(nullptr, 0);
    if (!here) return folder;
    std::string absolute = std::string(here) + "/" + folder;
    std::free(here);
    return absolute;
}

// The first executable file of that name in a folder of PATH; empty when
// there is none.
std::string first_on_path(const std::string& name, const char* when_unset, bool absolute) {
    for (const std::string& folder : search_folders(when_unset)) {
        std::string candidate = (absolute ? absolute_folder(folder) : folder) + "/" + name;
        if (is_executable_file(candidate)) return candidate;
    }
    return "";
}

std::string running_executable_folder() {
    std::string target(4096, '\0');
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", target.data(), target.size());
        if (length < 0) return "";
        if (static_cast<size_t>(length) < target.size()) {
            target.resize(static_cast<size_t>(length));
            break;
        }
        target.resize(target.size() * 2);
    }
    size_t slash = target.rfind('/');
    return slash == std::string::npos ? "" : target.substr(0, slash == 0 ? 1 : slash);
}

// Reads what a started child reported before its exec: the errno of a
// failed start, or nothing once exec succeeded (the close-on-exec pipe then
// closes without data).
int start_failure(int fd) {
    int failure = 0;
    ssize_t got;
    do {
        got = ::read(fd, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof failure) ? failure : 0;
}

// What the child between its start and its exec needs; it lives on the
// starting thread's stack, which the child shares until the exec.
struct child_start {
    const char* program;
    char* const* argv;
    char* const* envp;
    pid_t parent;
    int report_fd;
    bool own_group;  // leads a process group of its own
};

// In the child between its start and exec: system calls only, on a stack
// of its own, in the memory of the caller (which waits meanwhile). The
// program starts like any freshly started program (standard input from
// /dev/null, no blocked signals, SIGPIPE at its default even when the caller
// ignores it, the descriptor limit the caller started with) and is killed when the thread that started it ends, the
// whole caller killed included, so that no program outlives a server that died.
[[noreturn]] void start_child(const char* program, char* const* argv, char* const* envp, pid_t parent, int report_fd,
                              bool own_group) {
    int failure = 0;
    if (own_group && ::setpgid(0, 0) != 0) failure = errno;
    // A handler of the caller's must never run here, in the caller's memory:
    // every caught signal goes back to its default before any is unblocked.
    for (int number = 1; number < NSIG; ++number) {
        struct sigaction current {};
        if (::sigaction(number, nullptr, &current) != 0) continue;
        if (current.sa_handler == SIG_IGN || current.sa_handler == SIG_DFL) continue;
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        ::sigaction(number, &plain, nullptr);
    }
    if (failure == 0 && ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failure = errno;
    // The caller may have died before the line above took effect.
    if (failure == 0 && ::getppid() != parent) ::_exit(127);
    int input = failure == 0 ? ::open("/dev/null", O_RDONLY) : -1;
    if (failure == 0 && (input < 0 || ::dup2(input, STDIN_FILENO) < 0)) failure = errno;
    if (input > STDIN_FILENO) ::close(input);
    if (failure == 0) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &action, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        restore_descriptor_limit();
        ::execve(program, argv, envp);
        failure = errno;
    }
    (void)!::write(report_fd, &failure, sizeof failure);
    ::_exit(127);
}

int child_entry(void* argument) {
    const auto* start = static_cast<const child_start*>(argument);
    start_child(start->program, start->argv, start->envp, start->parent, start->report_fd, start->own_group);
}

// The child's own stack while it shares the caller's memory: enough for the
// few system calls before its exec.
constexpr size_t child_stack_size = 256 * 1024;

// Starts the child without copying the caller's address space: the child
// shares it until its exec (or its end), and the calling thread waits that
// long. A copy of a large server with many threads would stall every one of
// them on page faults and TLB flushes. Signals stay blocked in the caller
// across the start, so that none reaches the child before it has put every
// handler back to its default. -1 when it cannot be started.
pid_t start_sharing_memory(child_start& start) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers keep their state per thread in memory that a child
    // sharing the caller's would share too (the address sanitizer also takes
    // the child's own stack for a fault): under them the child gets a copy,
    // as with fork.
    pid_t copy = ::fork();
    if (copy == 0) child_entry(&start);
    return copy;
#endif
    void* stack =
        ::mmap(nullptr, child_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return -1;
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    pid_t child =
        ::clone(child_entry, static_cast<char*>(stack) + child_stack_size, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::munmap(stack, child_stack_size);
    return child;
}

// The caller's environment with the entries of changes ("NAME=value")
// replacing those of the same names or added.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        bool replaced = false;
        for (const std::string& change : changes) replaced = replaced || name_of(change) == name_of(text);
        if (!replaced) entries.push_back(std::move(text));
    }
    entries.insert(entries.end(), changes.begin(), changes.end());
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

enum class wait_end { ended, timed_out, lost };

// Waits for the child until the deadline (none when seconds is 0). A
// descriptor for the process lets the wait sleep until it ends; without one,
// it looks again every 20 ms.
wait_end wait_until_bound(pid_t child, double seconds, int& status) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration<double>(seconds);
    int process_fd = seconds > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, child, 0)) : -1;
    wait_end end = wait_end::ended;
    for (;;) {
        pid_t waited = ::waitpid(child, &status, seconds > 0 ? WNOHANG : 0);
        if (waited == child) break;
        if (waited < 0 && errno == EINTR) continue;
        if (waited < 0) {
            end = wait_end::lost;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) {
            end = wait_end::timed_out;
            break;
        }
        if (process_fd >= 0) {
            struct pollfd ready = {process_fd, POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 1000)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 20)));
        }
    }
    if (process_fd >= 0) ::close(process_fd);
    return end;
}

}  // namespace

std::string find_program(const std::string& name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return name;
    std::string on_path = first_on_path(name, nullptr, false);
    if (!on_path.empty()) return on_path;
    std::string own_folder = running_executable_folder();
    if (!own_folder.empty()) {
        std::string candidate = own_folder + "/" + name;
        if (is_executable_file(candidate)) return candidate;
    }
    return "";
}

std::string find_on_path(const std::string& name, const char* when_unset) {
    return first_on_path(name, when_unset, true);
}

bool run_program(const std::vector<std::string>& arguments, int32_t& exit_code) {
    program_outcome outcome = run_bounded_program(arguments, program_options{});
    if (outcome.started) exit_code = outcome.exit_code;
    return outcome.started;
}

program_outcome run_bounded_program(const std::vector<std::string>& arguments, const program_options& options) {
    program_outcome outcome;
    if (arguments.empty()) return outcome;
    std::string program = find_program(arguments[0]);
    if (program.empty()) return outcome;

    std::vector<std::string> words = arguments;
    std::vector<char*> argv = pointers_to(words);
    std::vector<std::string> environment = environment_with(options.environment);
    std::vector<char*> envp = pointers_to(environment);
    const bool own_group = options.time_limit_seconds > 0;

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return outcome;
    // The caller runs on only once the child has executed the program or
    // ended, so the child has made its process group by then.
    child_start start{program.c_str(), argv.data(), envp.data(), ::getpid(), report[1], own_group};
    pid_t child = start_sharing_memory(start);
    ::close(report[1]);
    // A failed exec is a failure to start, not an exit code of the child.
    int failure = child < 0 ? -1 : start_failure(report[0]);
    ::close(report[0]);
    if (child < 0) return outcome;
    if (failure != 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return outcome;
    }

    int status = 0;
    wait_end end = wait_until_bound(child, options.time_limit_seconds, status);
    // Without the child's status there is no exit code to hand back.
    if (end == wait_end::lost) return outcome;
    if (end == wait_end::timed_out) {
        ::kill(-child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        outcome.started = true;
        outcome.timed_out = true;
        return outcome;
    }
    if (WIFEXITED(status)) {
        outcome.exit_code = WEXITSTATUS(status);
        outcome.started = true;
    } else if (WIFSIGNALED(status)) {
        outcome.exit_code = -WTERMSIG(status);
        outcome.started = true;
    }
    return outcome;
}

}  // namespace platform
