#include "platform/core/process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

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
    pid_t parent;
    int report_fd;
};

// In the child between its start and exec: system calls only, on a stack
// of its own, in the memory of the caller (which waits meanwhile). The
// program starts like any freshly started program (standard input from
// /dev/null, no blocked signals, SIGPIPE at its default even when the caller
// ignores it, the descriptor limit the caller started with) and is killed when the thread that started it ends, the whole
// caller killed included, so that no program outlives a server that died.
[[noreturn]] void start_child(const char* program, char* const* argv, pid_t parent, int report_fd) {
    int failure = 0;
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
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failure = errno;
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
        ::execve(program, argv, environ);
        failure = errno;
    }
    (void)!::write(report_fd, &failure, sizeof failure);
    ::_exit(127);
}

int child_entry(void* argument) {
    const auto* start = static_cast<const child_start*>(argument);
    start_child(start->program, start->argv, start->parent, start->report_fd);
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
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer keeps its state per thread in memory that a
    // child sharing the caller's would share too, and takes the child's own
    // stack for a fault: under it the child gets a copy, as with fork.
    pid_t copy = ::fork();
    if (copy == 0) child_entry(&start);
    return copy;
#endif
    void* stack = ::mmap(nullptr, child_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                         -1, 0);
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
    if (arguments.empty()) return false;
    std::string program = find_program(arguments[0]);
    if (program.empty()) return false;

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;
    child_start start{program.c_str(), argv.data(), ::getpid(), report[1]};
    pid_t child = start_sharing_memory(start);
    ::close(report[1]);
    // A failed exec is a failure to start, not an exit code of the child.
    int failure = child < 0 ? -1 : start_failure(report[0]);
    ::close(report[0]);
    if (child < 0) return false;
    if (failure != 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return false;
    }

    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // Without the child's status there is no exit code to hand back.
    if (waited != child) return false;
    if (WIFEXITED(status)) {
        exit_code = WEXITSTATUS(status);
        return true;
    }
    if (WIFSIGNALED(status)) {
        exit_code = -WTERMSIG(status);
        return true;
    }
    return false;
}

}  // namespace platform
