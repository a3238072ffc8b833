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

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Received descriptors are kept at this number or above until each run's
// init places them, so that placing one never overwrites another.
constexpr int first_received_descriptor = 10;

// Each run's init starts on this stack, a copy of the launcher's memory.
constexpr size_t run_stack_bytes = 256 * 1024;
alignas(16) char run_stack[run_stack_bytes];

struct order_message {
    run_order order;
    int descriptors[run_order_descriptors];
};

enum class receipt { order, closed };

void close_all(const int* descriptors, int count) {
    for (int i = 0; i < count; ++i)
        if (descriptors[i] >= 0) close(descriptors[i]);
}

// One order and its descriptors; ends the launcher on a malformed one.
receipt receive_order(order_message& message) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * run_order_descriptors)];
    iovec part = {&message.order, sizeof message.order};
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
    for (int& fd : message.descriptors) fd = -1;
    for (cmsghdr* part_header = CMSG_FIRSTHDR(&header); part_header; part_header = CMSG_NXTHDR(&header, part_header)) {
        if (part_header->cmsg_level != SOL_SOCKET || part_header->cmsg_type != SCM_RIGHTS) continue;
        size_t count = (part_header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(part_header) + i * sizeof(int), sizeof fd);
            if (received < run_order_descriptors)
                message.descriptors[received] = fd;
            else
                close(fd);
            ++received;
        }
    }
    // A size of 0 would make a tmpfs without any bound.
    if (got != static_cast<ssize_t>(sizeof message.order) || received != run_order_descriptors ||
        (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || message.order.tmp_bytes == 0 ||
        message.order.box_bytes == 0)
        launcher_failure("malformed run order");
    for (int& fd : message.descriptors) {
        int lifted = fcntl(fd, F_DUPFD_CLOEXEC, first_received_descriptor);
        close(fd);
        fd = lifted;
        if (fd < 0) launcher_failure("cannot keep a run's descriptor");
    }
    return receipt::order;
}

[[noreturn]] void run_failure(const char* step) {
    std::string message = std::string(step) + ": " + std::strerror(errno);
    launcher_failure(message.c_str());
}

void mount_memory_folder(const char* folder, uint64_t bytes) {
    std::string options = "mode=0755,size=" + std::to_string(bytes);
    if (mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        run_failure((std::string("cannot make the run's ") + folder).c_str());
}

// The run's own view: nothing it mounts reaches the launcher or a later
// run, and a fresh /tmp, /sandbox and /proc (of the run's PID namespace)
// hide those of any other run.
void make_run_view(const run_order& order) {
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) run_failure("cannot make the mounts private");
    mount_memory_folder("/tmp", order.tmp_bytes);
    mount_memory_folder("/sandbox", order.box_bytes);
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        run_failure("cannot mount the run's /proc");
    if (chdir("/sandbox") != 0) run_failure("cannot enter /sandbox");
}

// A new network namespace has its loopback interface down.
void bring_up_loopback() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) run_failure("cannot make a socket");
    ifreq request = {};
    std::strcpy(request.ifr_name, "lo");
    if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) run_failure("cannot read the loopback's flags");
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) run_failure("cannot bring up the loopback");
    close(fd);
}

// Every capability goes: the ambient ones bwrap set, the bounding set, and
// those held now; no exec may give any back.
void drop_capabilities() {
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0) run_failure("cannot clear ambient capabilities");
    for (int capability = 0; prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability)
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) run_failure("cannot drop a bounding capability");
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capset, &header, data) != 0) run_failure("cannot drop capabilities");
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) run_failure("cannot forbid new privileges");
    // Checked, not assumed.
    if (syscall(SYS_capget, &header, data) != 0) run_failure("cannot read capabilities");
    for (const __user_cap_data_struct& part : data)
        if (part.effective != 0 || part.permitted != 0 || part.inheritable != 0)
            launcher_failure("capabilities are left");
}

void place_descriptors(const int* descriptors) {
    const int targets[run_order_descriptors] = {0, 1, launch_record_fd, launch_program_errors_fd};
    for (int i = 0; i < run_order_descriptors; ++i)
        if (dup2(descriptors[i], targets[i]) < 0) run_failure("cannot place a run's descriptor");
    // The orders socket among them: a run has no way back to the launcher.
    close_descriptors_from(launch_program_errors_fd + 1, -1);
}

struct run_start {
    const order_message* message;
    char** argv;
};

// The run's init, in its new namespaces.
int run_init(void* argument) {
    const run_start& start = *static_cast<const run_start*>(argument);
    const run_order& order = start.message->order;
    place_descriptors(start.message->descriptors);
    make_run_view(order);
    bring_up_loopback();
    drop_capabilities();
    if (!install_call_filter()) run_failure("cannot install the system call filter");
    child_limits limits;
    limits.cpu_seconds = order.cpu_seconds;
    limits.address_space_bytes = order.address_space_bytes;
    limits.file_size_bytes = order.file_size_bytes;
    limits.processes = order.processes;
    limits.descriptors = order.descriptors;
    return launch_program(start.argv, limits, order.wall_ms, nullptr);
}

run_answer run_one(const order_message& message, char** argv) {
    run_answer answer = {};
    run_start start = {&message, argv};
    const int namespaces = CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWUTS | CLONE_NEWNET;
    pid_t pid = clone(run_init, run_stack + run_stack_bytes, namespaces | SIGCHLD, &start);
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
        sent = send(launch_orders_fd, &answer, sizeof answer, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof answer)) launcher_failure("cannot answer a run order");
}

}  // namespace

int serve_runs(char** argv) {
    // The runs' programs have the same user id: none may trace us.
    prctl(PR_SET_DUMPABLE, 0);
    if (fcntl(launch_orders_fd, F_SETFD, FD_CLOEXEC) != 0) launcher_failure("no orders descriptor");
    order_message message;
    while (receive_order(message) == receipt::order) {
        run_answer answer = run_one(message, argv);
        close_all(message.descriptors, run_order_descriptors);
        send_answer(answer);
    }
    return 0;
}
