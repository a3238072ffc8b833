/*
 * Serves a judgement's runs one at a time: receive_order reads one message from the orders socket,
 * checks it and moves its descriptors to 10 or above; run_one clones run_init into new namespaces
 * on run_stack, and waits for it to end. run_init places the descriptors, builds the run's mounts,
 * closes the rest, brings up the loopback, drops every capability, installs the call filter, sets
 * the environment and calls launch_program. The launcher then closes its copies of the descriptors
 * and sends a run_answer. order_bytes and run_stack are reused for every order, which works only
 * because each run ends before the next order is read.
 */
#include "checker/launcher/run_supervisor.h"

#include "checker/launch_protocol.h"
#include "checker/launcher/call_filter.h"
#include "checker/launcher/program_launch.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Received descriptors are kept at this number or above until each run's
// init places them, so that placing one never overwrites another.
constexpr int first_received_descriptor = 10;

// Each run's init starts on this stack, a copy of the launcher's memory.
constexpr size_t run_stack_bytes = 256 * 1024;
alignas(16) char run_stack[run_stack_bytes];

// Valid until the next receive_order: argv, environment and both names point into order_bytes, and
// unused slots of descriptors hold -1.
struct order_message {
    run_order order;
    int descriptors[run_order_most_descriptors];
    int descriptor_count;
    std::vector<char*> argv;  // ends with a null
    std::vector<char*> environment;
    const char* shown_name;  // null: none
    const char* kept_name;
};

// An order's bytes, which its texts point into until the next order.
alignas(run_order) char order_bytes[run_order_most_bytes];

// closed: recvmsg returned 0, so the other end of the socket has closed it and serve_runs ends.
enum class receipt { order, closed };

void close_all(const int* descriptors, int count) {
    for (int i = 0; i < count; ++i)
        if (descriptors[i] >= 0) close(descriptors[i]);
}

// Ends the whole launcher with exit code 125, so no run_answer is sent for a bad order.
[[noreturn]] void malformed() {
    launcher_failure("malformed run order");
}

// A name of a file in the run's folder, not a path.
bool plain_name(const char* name) {
    // Names are opened relative to /sandbox, so "a.out" passes while "", ".", "..", "sub/x" and
    // "../x" are refused.
    return name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

// The shown and kept files add one descriptor each, so both give 4 + 1 + 1 = 6 =
// run_order_most_descriptors; run_hides_header adds none.
int expected_descriptors(uint32_t parts) {
    return run_order_descriptors + ((parts & run_shows_file) ? 1 : 0) + ((parts & run_keeps_file) ? 1 : 0);
}

// Splits the texts after the order at their zero bytes, as it counts them.
void read_texts(order_message& message, size_t size) {
    const run_order& order = message.order;
    std::vector<char*> texts;
    char* text = order_bytes + sizeof(run_order);
    char* end = order_bytes + size;
    // Each text must end in a zero inside the received bytes; trailing bytes without one make the
    // order malformed.
    while (text < end) {
        char* zero = static_cast<char*>(std::memchr(text, '\0', static_cast<size_t>(end - text)));
        if (!zero) malformed();
        texts.push_back(text);
        text = zero + 1;
    }
    const size_t shown = (order.parts & run_shows_file) ? 1 : 0, kept = (order.parts & run_keeps_file) ? 1 : 0;
    // At least one argument is needed; with 2 arguments, 1 environment entry and a shown file,
    // exactly 4 texts must arrive: argv[0], argv[1], "NAME=value", the shown name.
    if (order.argument_count == 0 || texts.size() != order.argument_count + order.environment_count + shown + kept)
        malformed();
    auto next = texts.begin();
    message.argv.assign(next, next + order.argument_count);
    message.argv.push_back(nullptr);
    next += order.argument_count;
    message.environment.assign(next, next + order.environment_count);
    next += order.environment_count;
    // An entry needs an '=' that is not its first byte, so "X" and "=x" are refused.
    for (char* entry : message.environment)
        if (std::strchr(entry, '=') == nullptr || entry[0] == '=') malformed();
    message.shown_name = shown ? *next++ : nullptr;
    message.kept_name = kept ? *next++ : nullptr;
    if ((message.shown_name && !plain_name(message.shown_name)) ||
        (message.kept_name && !plain_name(message.kept_name)))
        malformed();
}

// One order and its descriptors; ends the launcher on a malformed one.
receipt receive_order(order_message& message) {
    // Room for at most six descriptors; a message carrying more sets MSG_CTRUNC and is refused
    // below. MSG_CMSG_CLOEXEC keeps them out of any exec until each run places its own.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * run_order_most_descriptors)];
    iovec part = {order_bytes, sizeof order_bytes};
    msghdr header = {};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = recvmsg(launch_orders_fd, &header, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return receipt::closed;
    if (got < 0) launcher_failure("cannot read a run order");
    int received = 0;
    // -1 marks the slots close_all must skip.
    for (int& fd : message.descriptors) fd = -1;
    for (cmsghdr* part_header = CMSG_FIRSTHDR(&header); part_header; part_header = CMSG_NXTHDR(&header, part_header)) {
        if (part_header->cmsg_level != SOL_SOCKET || part_header->cmsg_type != SCM_RIGHTS) continue;
        size_t count = (part_header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(part_header) + i * sizeof(int), sizeof fd);
            // Descriptors beyond the sixth are closed at once but still counted, so received no
            // longer matches expected_descriptors and the order is refused.
            if (received < run_order_most_descriptors)
                message.descriptors[received] = fd;
            else
                close(fd);
            ++received;
        }
    }
    message.descriptor_count = std::min(received, run_order_most_descriptors);
    // Refused too: a message shorter than run_order, or one cut short to fit order_bytes
    // (MSG_TRUNC) or its descriptors (MSG_CTRUNC).
    if (got < static_cast<ssize_t>(sizeof(run_order)) || (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0)
        malformed();
    std::memcpy(&message.order, order_bytes, sizeof(run_order));
    // A size of 0 would make a tmpfs without any bound.
    if (received != expected_descriptors(message.order.parts) || message.order.tmp_bytes == 0 ||
        message.order.box_bytes == 0 || (message.order.parts & ~(run_shows_file | run_keeps_file | run_hides_header)))
        malformed();
    read_texts(message, static_cast<size_t>(got));
    for (int i = 0; i < message.descriptor_count; ++i) {
        int& fd = message.descriptors[i];
        // Without this, if the record's descriptor arrived as 1, dup2 of standard output onto 1 in
        // place_descriptors would close it before it is placed at launch_record_fd.
        int lifted = fcntl(fd, F_DUPFD_CLOEXEC, first_received_descriptor);
        close(fd);
        fd = lifted;
        if (fd < 0) launcher_failure("cannot keep a run's descriptor");
    }
    return receipt::order;
}

[[noreturn]] void run_failure(const char* step) {
    // Called only inside a run's init, so it ends that init with exit code 125 and the launcher
    // sees it in run_answer.wait_status.
    std::string message = std::string(step) + ": " + std::strerror(errno);
    launcher_failure(message.c_str());
}

void mount_memory_folder(const char* folder, uint64_t bytes) {
    // For 1048576 bytes the options read "mode=0755,size=1048576".
    std::string options = "mode=0755,size=" + std::to_string(bytes);
    if (mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        run_failure((std::string("cannot make the run's ") + folder).c_str());
}

// The shown file's bytes, as a file of the run's folder.
void copy_shown_file(int from, const char* name) {
    // Created read-only (0444); O_EXCL makes a name that already exists in the fresh /sandbox a
    // failure.
    int to = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (to < 0) run_failure("cannot make the shown file");
    static char buffer[1 << 16];
    for (off_t offset = 0;;) {
        // pread from offset 0 copies the whole file whatever the received descriptor's position
        // is, and leaves that position as it was.
        ssize_t got = pread(from, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) run_failure("cannot read the shown file");
        if (got == 0) break;
        for (ssize_t written = 0; written < got;) {
            ssize_t put = write(to, buffer + written, static_cast<size_t>(got - written));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) run_failure("cannot copy the shown file");
            written += put;
        }
        offset += got;
    }
    close(to);
}

// The run's own view: nothing it mounts reaches the launcher or a later
// run, and a fresh /tmp, /sandbox and /proc (of the run's PID namespace)
// hide those of any other run.
void make_run_view(const order_message& message) {
    const run_order& order = message.order;
    // Must come first: only once every mount is private do the mounts below stay in this run's
    // mount namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) run_failure("cannot make the mounts private");
    mount_memory_folder("/tmp", order.tmp_bytes);
    mount_memory_folder("/sandbox", order.box_bytes);
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        run_failure("cannot mount the run's /proc");
    // An empty read-only tmpfs laid over run_header_folder is what the run sees instead of the
    // header.
    if ((order.parts & run_hides_header) != 0 &&
        mount("tmpfs", run_header_folder, "tmpfs", MS_NOSUID | MS_NODEV | MS_RDONLY, "mode=0755,size=4096") != 0)
        run_failure("cannot hide the precompiled header");
    // Before copy_shown_file, which creates its file by a name relative to the working folder; the
    // program also starts here.
    if (chdir("/sandbox") != 0) run_failure("cannot enter /sandbox");
    // The shown file's descriptor comes right after the four every run has.
    if (message.shown_name) copy_shown_file(message.descriptors[run_order_descriptors], message.shown_name);
}

// A new network namespace has its loopback interface down.
void bring_up_loopback() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) run_failure("cannot make a socket");
    ifreq request = {};
    std::strcpy(request.ifr_name, "lo");
    if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) run_failure("cannot read the loopback's flags");
    // The flags are read first so that setting IFF_UP and IFF_RUNNING keeps the others.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) run_failure("cannot bring up the loopback");
    close(fd);
}

// Every capability goes: the ambient ones bwrap set, the bounding set, and
// those held now; no exec may give any back.
void drop_capabilities() {
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0) run_failure("cannot clear ambient capabilities");
    // Reading fails past the last capability the running kernel knows, so the loop covers all of
    // them.
    for (int capability = 0; prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability)
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) run_failure("cannot drop a bounding capability");
    // Zeroed data empties the effective, permitted and inheritable sets; this comes after the
    // bounding drops, which need CAP_SETPCAP.
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capset, &header, data) != 0) run_failure("cannot drop capabilities");
    // install_call_filter needs no_new_privs, so drop_capabilities must run before it.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) run_failure("cannot forbid new privileges");
    // Checked, not assumed.
    if (syscall(SYS_capget, &header, data) != 0) run_failure("cannot read capabilities");
    for (const __user_cap_data_struct& part : data)
        if (part.effective != 0 || part.permitted != 0 || part.inheritable != 0)
            launcher_failure("capabilities are left");
}

void place_descriptors(const order_message& message) {
    const int targets[run_order_descriptors] = {0, 1, launch_record_fd, launch_program_errors_fd};
    for (int i = 0; i < run_order_descriptors; ++i)
        if (dup2(message.descriptors[i], targets[i]) < 0) run_failure("cannot place a run's descriptor");
    // The kept file's descriptor is always the last: index 5 with a shown file, 4 without.
    if (message.kept_name && dup2(message.descriptors[message.descriptor_count - 1], launch_kept_fd) < 0)
        run_failure("cannot place a run's descriptor");
}

// The run's init, in its new namespaces.
int run_init(void* argument) {
    const order_message& message = *static_cast<const order_message*>(argument);
    const run_order& order = message.order;
    place_descriptors(message);
    // make_run_view reads the shown file's descriptor at its lifted number, so it must come before
    // the descriptors above launch_program_errors_fd are closed.
    make_run_view(message);
    // The orders socket among them: a run has no way back to the launcher.
    close_descriptors_from(launch_program_errors_fd + 1, message.kept_name ? launch_kept_fd : -1);
    bring_up_loopback();
    drop_capabilities();
    if (!install_call_filter()) run_failure("cannot install the system call filter");
    // putenv adds these entries to this init's environ, which start_program passes to execve.
    for (char* entry : message.environment)
        if (putenv(entry) != 0) run_failure("cannot set the run's environment");
    child_limits limits;
    limits.cpu_seconds = order.cpu_seconds;
    limits.address_space_bytes = order.address_space_bytes;
    limits.file_size_bytes = order.file_size_bytes;
    limits.processes = order.processes;
    limits.descriptors = order.descriptors;
    // The init's exit code: 0 once the record is written, 125 from any launcher_failure on the
    // way.
    return launch_program(const_cast<char**>(message.argv.data()), limits, order.wall_ms, message.kept_name);
}

run_answer run_one(order_message& message) {
    run_answer answer = {};
    // With SIGCHLD as the exit signal, waitpid in run_one can wait for the init without __WALL.
    const int namespaces = CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWUTS | CLONE_NEWNET;
    // The stack grows down, so clone gets the end of run_stack; the init works on its own copy of
    // message.
    pid_t pid = clone(run_init, run_stack + run_stack_bytes, namespaces | SIGCHLD, &message);
    // A run that never started answers with its errno and a wait_status of 0.
    if (pid < 0) {
        answer.start_error = errno;
        return answer;
    }
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done != pid) launcher_failure("lost track of a run");
    answer.wait_status = status;
    return answer;
}

void send_answer(const run_answer& answer) {
    ssize_t sent;
    do {
        // MSG_NOSIGNAL turns a closed socket into an EPIPE error, which ends the launcher with a
        // message, rather than a SIGPIPE.
        sent = send(launch_orders_fd, &answer, sizeof answer, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof answer)) launcher_failure("cannot answer a run order");
}

}  // namespace

int serve_runs() {
    // The runs' programs have the same user id: none may trace us.
    prctl(PR_SET_DUMPABLE, 0);
    // The socket must reach no exec'd program; each run's init closes its inherited copy itself.
    if (fcntl(launch_orders_fd, F_SETFD, FD_CLOEXEC) != 0) launcher_failure("no orders descriptor");
    order_message message;
    while (receive_order(message) == receipt::order) {
        run_answer answer = run_one(message);
        // The run's init had its own copies; closing the launcher's before answering frees them
        // for the next order.
        close_all(message.descriptors, message.descriptor_count);
        send_answer(answer);
    }
    return 0;
}
