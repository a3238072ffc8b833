/*
 * Keeps one bwrap sandbox alive across runs and feeds it run orders over a SOCK_SEQPACKET socket,
 * one message per order and one per answer. run_in_session starts the sandbox when bwrap is -1,
 * then send_order packs the order's fixed record, its texts and its descriptors into one message,
 * and receive_answer waits for one fixed-size run_answer. Every failure to reach the sandbox goes
 * through sandbox_gone, which reads what bwrap and the launcher wrote to the messages memfd, ends
 * the session and throws sandbox_unavailable. end_session closes the orders socket first so the
 * launcher can end, then waits for bwrap before ending it. A run that misses its bound ends the
 * whole sandbox, so the next run starts a new one.
 */
#include "checker/sandbox_session.h"

#include "checker/child_spawn.h"
#include "checker/files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace {

using platform::descriptor_guard;

// How long the sandbox may take to end once its orders socket is closed:
// its launcher then has nothing left to wait for.
constexpr double session_end_seconds = 5;

[[noreturn]] void sandbox_failed(const std::string& reason) {
    throw sandbox_unavailable(reason);
}

// The sandbox ended or cannot be reached: what it said is the reason.
[[noreturn]] void sandbox_gone(sandbox_session& session, const std::string& fallback) {
    // The fallback reason is used only when the sandbox wrote nothing to its standard error.
    std::string said = sandbox_messages(session.messages.fd);
    end_session(session);
    sandbox_failed(said.empty() ? fallback : said);
}

// Empty, or why no process could be made for it (the machine is short of
// them, say: no sign of a missing sandbox).
std::string start_session(sandbox_session& session, const sandbox_programs& programs) {
    // Any memfd of an earlier sandbox is dropped, so the messages read later come from this
    // sandbox alone.
    session.messages.reset();
    session.messages.fd = memfd_create("sandbox-messages", MFD_CLOEXEC);
    descriptor_guard launcher(open(programs.launcher.c_str(), O_RDONLY | O_CLOEXEC));
    descriptor_guard nothing(open("/dev/null", O_RDWR | O_CLOEXEC));
    int sockets[2];
    // A sequenced-packet socket keeps message boundaries, so a single recv in receive_answer gets
    // one whole answer or shows that none came.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0)
        sandbox_failed("cannot make a socket: " + errno_text(errno));
    session.orders.fd = sockets[0];
    descriptor_guard far_end(sockets[1]);
    descriptor_guard header;
    // The header is duplicated at or above first_high_descriptor with close-on-exec, and the copy
    // goes to the child; session.header_fd itself stays open and stays the caller's.
    if (session.header_fd >= 0) header.fd = fcntl(session.header_fd, F_DUPFD_CLOEXEC, first_high_descriptor);
    if (!lift(session.messages) || !lift(nothing) || !lift(far_end) || !lift(session.orders) ||
        (session.header_fd >= 0 && header.fd < 0))
        sandbox_failed("cannot make the sandbox's descriptors: " + errno_text(errno));
    if (!lift(launcher)) sandbox_failed("cannot open the sandbox launcher '" + programs.launcher + "'");

    spawn_plan plan;
    // The order of launch_protocol.h and sandbox_launcher_fd.
    if (life_line() < 0) sandbox_failed("cannot make a pipe: " + errno_text(errno));
    // By position: /dev/null as standard input and output, the messages memfd as standard error,
    // then the socket's far end, /dev/null again, the launcher and the life line.
    plan.descriptors = {nothing.fd, nothing.fd, session.messages.fd, far_end.fd, nothing.fd, launcher.fd, life_line()};
    if (header.fd >= 0) {
        plan.bind_fd = header.fd;
        plan.bind_source = session.header_file;
        plan.bind_target = session.header_stand_in;
    }
    plan.argv = serving_sandbox_command(programs, session.program, header.fd >= 0 ? session.header_stand_in : "",
                                        session.header_path);
    // bwrap is started from a folder every user may enter.
    plan.directory = "/";
    plan.drop_root = sandbox_drops_root();
    plan.own_pid_namespace = true;
    plan.life_line_at = sandbox_life_line_fd;
    spawn_start started = start_spawn(plan);
    // No process at all is reported as text in session_run.error, not thrown, since it says
    // nothing about the sandbox being missing.
    if (started.pid < 0) return started.error;
    session.bwrap = started.pid;
    // The process was made but a later start step failed: it is reaped and bwrap set back to -1,
    // so end_session does not wait for it again, before bwrap_start_failed throws.
    if (started.failure.error != 0) {
        int status = 0;
        struct rusage usage;
        end_spawned(session.bwrap, status, usage);
        session.bwrap = -1;
        bwrap_start_failed(programs, started.failure);
    }
    return "";
}

// The order's fixed part, then its texts, each ending in a zero byte.
std::string order_bytes(const session_order& order, uint32_t parts) {
    // The limits are copied and the counts overwritten from the vectors. Example: argv
    // {"/sandbox/a.out"}, no environment, parts 0 gives sizeof(run_order) + 15 bytes, 14 for the
    // path and its zero byte.
    run_order fixed = order.limits;
    fixed.argument_count = static_cast<uint32_t>(order.argv.size());
    fixed.environment_count = static_cast<uint32_t>(order.environment.size());
    fixed.parts = parts;
    fixed.reserved = 0;
    // The struct's raw bytes are sent, so the launcher must read the same run_order layout.
    std::string bytes(reinterpret_cast<const char*>(&fixed), sizeof fixed);
    auto add_text = [&](const std::string& text) { bytes.append(text).push_back('\0'); };
    for (const std::string& text : order.argv) add_text(text);
    for (const std::string& text : order.environment) add_text(text);
    // A name is present only when its part bit is set, shown before kept, the order its descriptor
    // takes in send_order.
    if (parts & run_shows_file) add_text(order.shown_name);
    if (parts & run_keeps_file) add_text(order.kept_name);
    return bytes;
}

void send_order(sandbox_session& session, const session_order& order) {
    uint32_t parts = 0;
    // The four standard descriptors always go, and shown and kept only when open, so a message
    // carries four to six descriptors and the part bits tell the launcher which extras came.
    std::vector<int> fds = {order.input, order.output, order.record, order.errors};
    if (order.shown >= 0) {
        parts |= run_shows_file;
        fds.push_back(order.shown);
    }
    if (order.kept >= 0) {
        parts |= run_keeps_file;
        fds.push_back(order.kept);
    }
    // run_hides_header is set only when the session has a header and this order does not ask for
    // it.
    if (session.header_fd >= 0 && !order.sees_header) parts |= run_hides_header;
    std::string bytes = order_bytes(order, parts);
    if (bytes.size() > run_order_most_bytes) sandbox_failed("a run order too long for the sandbox");

    // The control buffer is sized and zeroed for the most descriptors an order may carry;
    // msg_controllen below counts only those actually sent.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * run_order_most_descriptors)] = {};
    iovec part = {bytes.data(), bytes.size()};
    msghdr header = {};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(rights), fds.data(), sizeof(int) * fds.size());
    ssize_t sent;
    do {
        // MSG_NOSIGNAL makes a closed far end fail with EPIPE instead of raising SIGPIPE; an
        // interrupted send is retried.
        sent = sendmsg(session.orders.fd, &header, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // A short send counts as a refused order, the same as an error.
    if (sent != static_cast<ssize_t>(bytes.size()))
        sandbox_gone(session, "the sandbox took no run order: " + errno_text(errno));
}

// False when no answer came within the bound.
bool receive_answer(sandbox_session& session, double bound_seconds, run_answer& answer) {
    using clock = std::chrono::steady_clock;
    // The deadline is fixed once, so interrupted or empty polls never lengthen the bound.
    const auto deadline = clock::now() + std::chrono::duration<double>(bound_seconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return false;
        pollfd waiting = {session.orders.fd, POLLIN, 0};
        // Each poll waits at most 60 seconds, which keeps its int timeout in range for long
        // bounds; the loop then recomputes what is left.
        int ready = poll(&waiting, 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (ready < 0 && errno != EINTR) sandbox_gone(session, "cannot wait for the sandbox: " + errno_text(errno));
        // An interrupted or timed-out poll goes back to the deadline check.
        if (ready <= 0) continue;
        ssize_t got;
        do {
            got = recv(session.orders.fd, &answer, sizeof answer, 0);
        } while (got < 0 && errno == EINTR);
        // Anything but one whole answer (0 from a closed socket, a short message, an error) means
        // the sandbox ended.
        if (got == static_cast<ssize_t>(sizeof answer)) return true;
        sandbox_gone(session, "the sandbox ended without running the program");
    }
}

}  // namespace

sandbox_session::~sandbox_session() {
    // A session that goes out of scope never leaves bwrap running.
    end_session(*this);
}

void end_session(sandbox_session& session) {
    // The launcher ends when its orders end, and bwrap after it.
    session.orders.reset();
    // With no bwrap running, the socket's closing was all there was to do.
    if (session.bwrap < 0) return;
    int status = 0;
    struct rusage usage;
    // bwrap is given session_end_seconds to end on its own once its orders are gone, and
    // end_spawned finishes it otherwise.
    if (wait_for_child(session.bwrap, session_end_seconds, false, status, usage) != wait_result::ended)
        end_spawned(session.bwrap, status, usage);
    session.bwrap = -1;
}

session_run run_in_session(sandbox_session& session, const session_order& order, double bound_seconds) {
    const sandbox_programs& programs = find_sandbox_programs();
    session_run run;
    // The sandbox starts only on the first order, or on the first after one was ended; run.error
    // stays empty when it is already running.
    if (session.bwrap < 0) run.error = start_session(session, programs);
    if (!run.error.empty()) return run;
    send_order(session, order);
    run.answered = receive_answer(session, bound_seconds, run.answer);
    // A sandbox that does not answer in time is killed whole, with the run.
    if (!run.answered) {
        // bwrap set to -1 and the socket closed make the next order start a new sandbox.
        int status = 0;
        struct rusage usage;
        end_spawned(session.bwrap, status, usage);
        session.bwrap = -1;
        session.orders.reset();
    }
    return run;
}

void bwrap_start_failed(const sandbox_programs& programs, const start_failure& failure) {
    std::string cause = errno_text(failure.error);
    // stage_user tells failing to switch to sandbox_user apart from failing to run bwrap itself.
    if (failure.stage == stage_user)
        sandbox_failed("cannot become user " + std::to_string(sandbox_user) + " to start bwrap: " + cause);
    sandbox_failed("cannot run bwrap '" + programs.bwrap + "': " + cause);
}

std::string sandbox_messages(int fd) {
    // At most 2048 bytes from the start of the memfd; blanks and line ends at the end are dropped
    // and inner line ends become spaces, so "bwrap: a\nb\n" becomes "bwrap: a b".
    std::string text = read_from_start(fd, 2048);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}
