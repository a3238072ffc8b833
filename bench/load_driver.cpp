// Load driver: a whole room against the real server. It makes a contest of
// N participants (group 1), 26 problems and A recorded attempts in a
// temporary folder, starts build/bin/server there with a checker that only
// writes a passing report, and speaks the wire protocol to it from N
// connections, served by one event loop or, with --driver-threads, by a few
// threads with an event loop each (the project's wire library frames the
// messages). It prints:
//   - start-up: from starting the server to its first accepted connection;
//   - logging in N clients one after another, then all at once (connects,
//     resets, time to every msg_login_accepted, to every first problems list
//     and ranking);
//   - the ranking push after one submission: when each client has the new
//     table (p50, p99, max) and the submitter's round trip;
//   - a fresh login sent while the passes after a submission are running;
//   - K clients submitting at once: round trips (p50, p99, max);
//   - the server's resident memory, threads and descriptors.
// Beside the logins at once it measures the floor: the same logins against a
// trivial epoll server of its own (one process, one thread) that answers
// every packet with msg_login_accepted, in the same run and the same
// namespace, so that the machine's load of the moment falls on both; and
// the same against a server as trivial that makes a thread for each
// connection when it is accepted; and the same against one whose N threads
// were made before the storm and wait in accept, the shape of a thread per
// connection at its best. Beside each its CPU time, and the real server's,
// per login. --paced 0 leaves out the logins one after another, so that the
// logins at once meet a server that has never had a connection.
// With --real K it runs instead K real submissions at once (the demo's
// "Sum of Two" and its reference solution, judged by the real `check` built
// beside the server) and, as their floor, the same K judgements run straight
// from the driver, as many at once as the machine has cores.
// It runs in a network namespace of its own with only loopback up (as root,
// or in a user namespace of its own), so port 60000 is private to it, and it
// raises its descriptor limit, which the server inherits.
//
//   load_driver --clients N --attempts A [--submitters K] [--paced 0] [--server PATH] [--driver-threads T]
//   load_driver --real K [--server PATH]
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "wire/framing.h"
#include "wire/message_codes.h"
#include "wire/payload_codec.h"
#include "wire/replies.h"
#include "wire/requests.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using time_point = clock_type::time_point;

namespace {

constexpr int port = 60000;
// The floor servers' ports, in the same private namespace.
constexpr int floor_port = 60001;
constexpr int threaded_floor_port = 60002;
constexpr int made_ahead_floor_port = 60003;
constexpr int problem_count = 26;

double ms(clock_type::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "load_driver: %s\n", what.c_str());
    std::exit(1);
}

// ---- a private network ----------------------------------------------------

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

void enter_private_network() {
    if (unshare(CLONE_NEWNET) != 0) {
        uid_t uid = getuid();
        gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) fail("no private network namespace can be made here");
        write_text("/proc/self/setgroups", "deny");
        write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    if (s < 0 || ioctl(s, SIOCGIFFLAGS, &request) != 0) fail("cannot read the loopback flags");
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (ioctl(s, SIOCSIFFLAGS, &request) != 0) fail("cannot bring loopback up");
    close(s);
}

void raise_descriptor_limit(int needed) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    rlim_t wanted = std::max<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(needed));
    if (wanted > limit.rlim_max) {
        limit.rlim_max = wanted;  // works as root
    }
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) fail("cannot raise the descriptor limit to " + std::to_string(needed));
}

// ---- the contest ----------------------------------------------------------

const char no_op_checker[] = R"(#!/bin/sh
# Writes a report for any source and exits 0 (a result to record): a pass,
# or a failure of the normal tests for a source that holds "fail".
report=
source=
while [ $# -ge 2 ]; do
    [ "$1" = --report ] && report=$2
    [ "$1" = --source ] && source=$2
    shift 2
done
passed=true
grep -q fail "$source" && passed=false
cat > "$report" <<EOF
<?xml version="1.0" encoding="utf-8"?>
<report verification-profile="%team" result="OK" points="10">
  <compilation successful="true"/>
  <tests>
    <group name="normal" passed="$passed" passed-tests="10"/>
  </tests>
</report>
EOF
exit 0
)";

// Open all day, so that a run at any hour may log in and submit.
const char contest_options[] =
    "start_time=0.000000\nend_time=0.999999\npersonal=false\ndefer_verification=false\n"
    "use_last_result=false\nkeep_all_solutions=false\ncheating_death=false\nreport_detail=0\n"
    "dont_count_time=false\ndetailed_ranking=false\nsend_rankings=true\n"
    "contest_log_file=contest.log\nresults_file=.results\n";

std::string user_name(int i) {
    return "pupil" + std::to_string(i);
}

// users 0 .. clients - 1 are the room, user `clients` logs in during a pass.
void make_contest(const fs::path& dir, int clients, int attempts) {
    fs::create_directories(dir / "files");
    fs::create_directories(dir / "temp");
    fs::create_directories(dir / "bin");
    write_text(dir / ".groups", "1 Teachers\n1 Room\n");
    std::string users, problems;
    for (int i = 0; i <= clients; ++i) users += "1 1 " + user_name(i) + " pw\n";
    for (int k = 0; k < problem_count; ++k) {
        std::string name = "p" + std::to_string(k);
        fs::create_directories(dir / name);
        write_text(dir / name / ".config", "title=Problem " + std::to_string(k) + "\nntests=10\n");
        problems += "1 1 " + name + "\n";
    }
    write_text(dir / ".users", users);
    write_text(dir / ".problems", problems);
    write_text(dir / ".options", contest_options);
    std::mt19937 random(2024);
    std::string results;
    char line[128];
    for (int i = 0; i < attempts; ++i) {
        int user = std::uniform_int_distribution<int>(0, clients - 1)(random);
        int problem = std::uniform_int_distribution<int>(0, problem_count - 1)(random);
        bool normal = std::uniform_int_distribution<int>(0, 2)(random) == 0;
        int tests = normal ? 10 : std::uniform_int_distribution<int>(0, 9)(random);
        double time = 0.4 + std::uniform_real_distribution<double>(0, 0.2)(random);
        std::snprintf(line, sizeof line, "%d %d %f %d %d %d %d\n", user, problem, time, normal ? 1 : 0, normal ? 1 : 0,
                      tests, tests * 10);
        results += line;
    }
    write_text(dir / ".results", results);
    write_text(dir / "bin" / "check", no_op_checker);
    fs::permissions(dir / "bin" / "check", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

pid_t start_server(const fs::path& program, const fs::path& dir) {
    pid_t pid = fork();
    if (pid < 0) fail("fork failed");
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::string path = (dir / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        setenv("PATH", path.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("CONTEST_BOXES", "stderr", 1);
        int null = open("/dev/null", O_RDWR);
        int errors = open("server.stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 0);
        dup2(null, 1);
        if (errors >= 0) dup2(errors, 2);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// ---- clients --------------------------------------------------------------

struct client {
    int fd = -1;
    int user = 0;
    bool connected = false;
    bool reset = false;
    bool refused = false;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;  // what could not be sent yet
    time_point login_sent{}, accepted_at{}, first_problems_at{}, first_ranking_at{};
    time_point phase_ranking_at{};  // the first ranking since the phase began
    int rankings = 0;
    int texts = 0;
    time_point last_text_at{};
};

// How many threads serve the driver's connections (--driver-threads). A
// room's clients are machines of their own: one thread reading every
// client's rankings (a table of 125 KB for each of 1,000 clients) is busy for
// most of a storm and measures itself rather than the server; for a room of
// 300 one thread keeps up, and more only take cores from the server. Each
// thread has its own share of the connections and its own epoll set; the
// floors are driven the same way. The storm's report gives the driver's own
// CPU time, which tells whether it kept up.
int driver_threads = 1;

struct driver {
    std::vector<int> epolls;  // one a thread; client i is served by thread i % size
    int stop_fd = -1;         // readable in every set: the threads' round ends
    std::vector<client> clients;
    sockaddr_in server{};

    static constexpr uint64_t stop_mark = ~uint64_t{0};

    explicit driver(int to_port = port) {
        stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        for (int i = 0; i < driver_threads; ++i) {
            epolls.push_back(epoll_create1(EPOLL_CLOEXEC));
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u64 = stop_mark;
            epoll_ctl(epolls.back(), EPOLL_CTL_ADD, stop_fd, &e);
        }
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(to_port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }

    void send_packet(client& c, const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> packet(wire::header_size + payload.size());
        wire::encode_header(static_cast<uint32_t>(payload.size()), packet.data());
        std::memcpy(packet.data() + wire::header_size, payload.data(), payload.size());
        c.out.insert(c.out.end(), packet.begin(), packet.end());
        flush(c);
    }

    void flush(client& c) {
        while (!c.out.empty() && c.connected) {
            ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) return;
                c.reset = true;
                return;
            }
            c.out.erase(c.out.begin(), c.out.begin() + n);
        }
    }

    // A new non-blocking connection for user; the login goes out once it is connected.
    size_t open_client(int user) {
        client c;
        c.user = user;
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (c.fd < 0) fail("socket: " + std::string(std::strerror(errno)));
        // Each client from a loopback address of its own, as each pupil
        // from a machine of its own: the server bounds the connections
        // without a login per address.
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | (static_cast<uint32_t>(user / 250) << 8) |
                                    static_cast<uint32_t>(user % 250 + 1));
        if (bind(c.fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0)
            fail("bind: " + std::string(std::strerror(errno)));
        int r = connect(c.fd, reinterpret_cast<sockaddr*>(&server), sizeof server);
        if (r != 0 && errno != EINPROGRESS) c.reset = true;
        clients.push_back(std::move(c));
        size_t index = clients.size() - 1;
        epoll_event e{};
        e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
        e.data.u64 = index;
        epoll_ctl(epolls[index % epolls.size()], EPOLL_CTL_ADD, clients[index].fd, &e);
        return index;
    }

    void login(client& c) {
        c.login_sent = clock_type::now();
        send_packet(c, wire::build_login_request(user_name(c.user), "pw", "driver"));
    }

    void close_all() {
        for (client& c : clients)
            if (c.fd >= 0) close(c.fd);
        clients.clear();
    }

    void on_message(client& c, const uint8_t* payload, size_t length) {
        if (length < 4) return;
        time_point now = clock_type::now();
        switch (wire::load_u32(payload)) {
        case wire::msg_login_accepted: c.accepted_at = now; break;
        case wire::msg_login_refused: c.refused = true; break;
        case wire::msg_problems_list:
            if (c.first_problems_at == time_point{}) c.first_problems_at = now;
            break;
        case wire::msg_ranking:
            if (c.first_ranking_at == time_point{}) c.first_ranking_at = now;
            if (c.phase_ranking_at == time_point{}) c.phase_ranking_at = now;
            ++c.rankings;
            break;
        case wire::msg_text:
            ++c.texts;
            c.last_text_at = now;
            break;
        default: break;
        }
    }

    void on_readable(client& c) {
        uint8_t chunk[65536];
        for (;;) {
            ssize_t n = recv(c.fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                c.in.insert(c.in.end(), chunk, chunk + n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) c.reset = true;
            break;
        }
        size_t at = 0;
        while (c.in.size() - at >= wire::header_size) {
            wire::packet_header h = wire::decode_header(c.in.data() + at);
            if (!wire::has_packet_magic(h)) fail("a packet without the magic bytes");
            if (c.in.size() - at - wire::header_size < h.length) break;
            on_message(c, c.in.data() + at + wire::header_size, h.length);
            at += wire::header_size + h.length;
        }
        c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
    }

    // One thread's round: the events of its share of the connections.
    void serve_events(int epoll, const epoll_event* events, int n) {
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == stop_mark) continue;
            client& c = clients[events[i].data.u64];
            if (c.reset) continue;
            if (!c.connected && (events[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
                int error = 0;
                socklen_t size = sizeof error;
                getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size);
                if (error != 0) {
                    c.reset = true;
                    continue;
                }
                c.connected = true;
                epoll_event e{};
                e.events = EPOLLIN | EPOLLRDHUP;
                e.data.u64 = events[i].data.u64;
                epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &e);
                flush(c);
            }
            if (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) on_readable(c);
        }
    }

    // Serves the connections until done() or the time-out; false on time-out.
    // Each thread holds its share's mutex while it serves a round; done()
    // is asked with every share's mutex held, so it sees no client half
    // served.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const time_point end = clock_type::now() + timeout;
        const size_t shares = epolls.size();
        if (shares == 1) {
            epoll_event events[256];
            while (!done()) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now()).count();
                if (left <= 0) return false;
                int n = epoll_wait(epolls[0], events, 256, static_cast<int>(std::min<long long>(left, 50)));
                serve_events(epolls[0], events, n);
            }
            return true;
        }
        std::vector<std::mutex> serving(shares);
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (size_t t = 0; t < shares; ++t)
            threads.emplace_back([&, t] {
                epoll_event events[256];
                while (!stop.load()) {
                    int n = epoll_wait(epolls[t], events, 256, -1);
                    std::lock_guard<std::mutex> hold(serving[t]);
                    serve_events(epolls[t], events, n);
                }
            });
        bool finished = false;
        for (;;) {
            {
                std::vector<std::unique_lock<std::mutex>> all;
                for (std::mutex& m : serving) all.emplace_back(m);
                finished = done();
            }
            if (finished || clock_type::now() >= end) break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        stop = true;
        uint64_t one = 1;
        (void)!write(stop_fd, &one, sizeof one);
        for (std::thread& t : threads) t.join();
        uint64_t count = 0;
        (void)!read(stop_fd, &count, sizeof count);
        return finished;
    }

    // Until nothing has arrived for the quiet period.
    void wait_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
        auto total = [&] {
            long long sum = 0;
            for (const client& c : clients) sum += c.rankings + c.texts + static_cast<long long>(c.in.size());
            return sum;
        };
        time_point end = clock_type::now() + timeout;
        long long seen = total();
        time_point since = clock_type::now();
        run_until(
            [&] {
                long long now_total = total();
                if (now_total != seen) {
                    seen = now_total;
                    since = clock_type::now();
                }
                return clock_type::now() - since >= quiet || clock_type::now() >= end;
            },
            timeout + quiet);
    }
};

// ---- the floor: a trivial server ---------------------------------------------

// Answers every whole packet with msg_login_accepted: what the machine's
// sockets, scheduler and this driver cost for a login, with no server work.
std::vector<uint8_t> floor_answer() {
    std::vector<uint8_t> payload = wire::build_login_reply(true, 0);
    std::vector<uint8_t> packet(wire::header_size + payload.size());
    wire::encode_header(static_cast<uint32_t>(payload.size()), packet.data());
    std::memcpy(packet.data() + wire::header_size, payload.data(), payload.size());
    return packet;
}

// Answers each whole packet that has come in and keeps the rest.
void answer_whole_packets(int fd, std::vector<uint8_t>& in, const std::vector<uint8_t>& answer) {
    size_t at = 0;
    while (in.size() - at >= wire::header_size) {
        wire::packet_header h = wire::decode_header(in.data() + at);
        if (in.size() - at - wire::header_size < h.length) break;
        at += wire::header_size + h.length;
        (void)!send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
}

[[noreturn]] void serve_floor(int listener) {
    int poll_fd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = listener;
    epoll_ctl(poll_fd, EPOLL_CTL_ADD, listener, &e);
    const std::vector<uint8_t> answer = floor_answer();
    std::vector<std::vector<uint8_t>> pending(1 << 16);
    epoll_event events[256];
    for (;;) {
        int n = epoll_wait(poll_fd, events, 256, -1);
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == listener) {
                for (;;) {
                    int s = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (s < 0) break;
                    if (s >= static_cast<int>(pending.size())) pending.resize(static_cast<size_t>(s) * 2);
                    epoll_event added{};
                    added.events = EPOLLIN | EPOLLRDHUP;
                    added.data.fd = s;
                    epoll_ctl(poll_fd, EPOLL_CTL_ADD, s, &added);
                }
                continue;
            }
            std::vector<uint8_t>& in = pending[static_cast<size_t>(fd)];
            uint8_t chunk[4096];
            bool gone = false;
            for (;;) {
                ssize_t got = recv(fd, chunk, sizeof chunk, 0);
                if (got > 0) {
                    in.insert(in.end(), chunk, chunk + got);
                    continue;
                }
                gone = got == 0 || (errno != EAGAIN && errno != EINTR);
                break;
            }
            answer_whole_packets(fd, in, answer);
            if (gone) {
                in.clear();
                close(fd);
            }
        }
    }
}

// The same answers from a server of one thread per connection, each made
// when its connection is accepted and reading it with blocking calls: what
// that shape of server costs on this machine before it does any work.
void answer_connection(int fd, const std::vector<uint8_t>& answer) {
    std::vector<uint8_t> in;
    uint8_t chunk[4096];
    for (;;) {
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        in.insert(in.end(), chunk, chunk + got);
        answer_whole_packets(fd, in, answer);
    }
    close(fd);
}

[[noreturn]] void serve_threaded_floor(int listener) {
    const std::vector<uint8_t> answer = floor_answer();
    for (;;) {
        int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0) continue;
        std::thread([s, &answer] { answer_connection(s, answer); }).detach();
    }
}

// The same answers from threads made before the storm, as many as the
// clients, each waiting in accept and serving the connection it gets: a
// thread per connection that makes none when the room arrives.
[[noreturn]] void serve_made_ahead_floor(int listener, int threads) {
    static const std::vector<uint8_t> answer = floor_answer();
    for (int i = 0; i < threads; ++i)
        std::thread([listener] {
            for (;;) {
                int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (s >= 0) answer_connection(s, answer);
            }
        }).detach();
    for (;;) pause();
}

enum class floor_shape { epoll, thread_at_accept, threads_made_ahead };

pid_t start_floor(int floor_at, floor_shape shape, int clients) {
    const bool blocking = shape != floor_shape::epoll;
    int listener = socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK) | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(floor_at));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, SOMAXCONN) != 0)
        fail("the floor server cannot listen");
    pid_t pid = fork();
    if (pid < 0) fail("fork failed");
    if (pid == 0) {
        if (shape == floor_shape::thread_at_accept) serve_threaded_floor(listener);
        if (shape == floor_shape::threads_made_ahead) serve_made_ahead_floor(listener, clients);
        serve_floor(listener);
    }
    close(listener);
    return pid;
}

struct spread {
    double p50 = 0, p99 = 0, max = 0;
};

spread spread_of(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))]; };
    return {at(0.5), at(0.99), values.back()};
}

std::vector<uint8_t> submission(int problem) {
    static const char source[] = "int main() { return 0; }\n";
    return wire::build_submit_request(
        problem, "cpp", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(source), sizeof source - 1));
}

// A submission that fails the normal tests: it always changes the ranking
// (one more failed attempt in its cell), so that every client is sent the
// new table even when the cell was solved before.
std::vector<uint8_t> failing_submission(int problem) {
    static const char source[] = "int main() { return 1; } // fail\n";
    return wire::build_submit_request(
        problem, "cpp", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(source), sizeof source - 1));
}

// ---- server figures --------------------------------------------------------

struct server_figures {
    long resident_kib = 0;
    int threads = 0;
    int descriptors = 0;
};

server_figures figures_of(pid_t pid) {
    server_figures f;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") status >> f.resident_kib;
        if (key == "Threads:") status >> f.threads;
    }
    std::error_code ignored;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored);
         it != fs::directory_iterator(); ++it)
        ++f.descriptors;
    return f;
}

// The CPU time (user and system, every thread's, ended ones included) that
// a process has used so far: fields 14 and 15 of /proc/PID/stat, in clock
// ticks, counted after the command's closing parenthesis.
double cpu_ms_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t after = text.rfind(')');
    if (after == std::string::npos) return 0;
    std::istringstream fields(text.substr(after + 2));
    std::string field;
    long long user = 0, system = 0;
    // State is field 3; user and system time are 14 and 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) user = std::atoll(field.c_str());
        if (number == 15) system = std::atoll(field.c_str());
    }
    return 1000.0 * static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The server's connections that it has not closed yet: sockets on its port
// still established or with the peer gone (CLOSE_WAIT). Lines of
// /proc/net/tcp read "sl local_address rem_address st ...", addresses as
// HEX_IP:HEX_PORT; the network namespace is the driver's own.
int server_sockets_open() {
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line);
    char local_port[8];
    std::snprintf(local_port, sizeof local_port, ":%04X", port);
    int open = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (!(fields >> slot >> local >> remote >> state)) continue;
        if (local.size() >= 5 && local.compare(local.size() - 5, 5, local_port) == 0 &&
            (state == "01" || state == "08"))
            ++open;
    }
    return open;
}

int count(const std::vector<client>& clients, const std::function<bool(const client&)>& test) {
    return static_cast<int>(std::count_if(clients.begin(), clients.end(), test));
}

// N logins sent at once on fresh connections, served until each is
// answered; the time is that of the last acceptance.
struct storm {
    int accepted = 0, resets = 0, refused = 0;
    bool all = false;
    time_point begin{}, last_accept{};
};

storm login_storm(driver& d, int clients) {
    storm s;
    s.begin = clock_type::now();
    for (int i = 0; i < clients; ++i) d.open_client(i);
    for (client& c : d.clients) d.login(c);
    s.all = d.run_until(
        [&] {
            return count(d.clients, [](const client& c) {
                       return c.accepted_at != time_point{} || c.refused || c.reset;
                   }) == clients;
        },
        std::chrono::seconds(300));
    s.last_accept = s.begin;
    for (const client& c : d.clients) s.last_accept = std::max(s.last_accept, c.accepted_at);
    s.accepted = count(d.clients, [](const client& c) { return c.accepted_at != time_point{}; });
    s.resets = count(d.clients, [](const client& c) { return c.reset; });
    s.refused = count(d.clients, [](const client& c) { return c.refused; });
    return s;
}

// Until the server accepts a connection; exits when it ends or takes more
// than a minute from started.
void wait_until_up(const driver& d, pid_t server, time_point started) {
    for (;;) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool up = connect(s, reinterpret_cast<const sockaddr*>(&d.server), sizeof d.server) == 0;
        close(s);
        if (up) return;
        if (waitpid(server, nullptr, WNOHANG) == server) fail("the server ended during start-up");
        if (clock_type::now() - started > std::chrono::seconds(60)) fail("the server did not start within 60 s");
        usleep(2000);
    }
}

// ---- real judgements ------------------------------------------------------------

const fs::path source_tree = CONTEST_SOURCE_DIR;

// The room of --real: users pupil0 .. pupil(K-1) of group 1, the demo's
// "Sum of Two" as the only problem, no attempts, and the real checker.
void make_real_contest(const fs::path& dir, int clients, const fs::path& check) {
    fs::create_directories(dir / "files");
    fs::create_directories(dir / "temp");
    fs::create_directories(dir / "bin");
    write_text(dir / ".groups", "1 Teachers\n1 Room\n");
    std::string users;
    for (int i = 0; i < clients; ++i) users += "1 1 " + user_name(i) + " pw\n";
    write_text(dir / ".users", users);
    write_text(dir / ".problems", "1 1 sum\n");
    write_text(dir / ".options", contest_options);
    write_text(dir / ".results", "");
    fs::copy(source_tree / "examples" / "demo" / "sum", dir / "sum", fs::copy_options::recursive);
    fs::create_symlink(check, dir / "bin" / "check");
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The K judgements straight from here, as many at once as the machine has
// cores, each as the server would start it: the time from the first start
// to the last end. Exits when one fails.
double judge_directly(const fs::path& check, const fs::path& dir, const fs::path& source, int count) {
    const int slots = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<pid_t> running;
    int started = 0, finished = 0;
    const time_point begin = clock_type::now();
    while (finished < count) {
        while (static_cast<int>(running.size()) < slots && started < count) {
            std::string report = "temp/direct." + std::to_string(started);
            std::string user = user_name(started);
            pid_t pid = fork();
            if (pid < 0) fail("fork failed");
            if (pid == 0) {
                if (chdir(dir.c_str()) != 0) _exit(126);
                int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
                execl(check.c_str(), "check", "--problem", "sum", "--configuration", "%team", "--source",
                      source.c_str(), "--user", user.c_str(), "--report", report.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            running.push_back(pid);
            ++started;
        }
        int status = 0;
        pid_t ended = waitpid(-1, &status, 0);
        auto at = std::find(running.begin(), running.end(), ended);
        if (at == running.end()) continue;
        running.erase(at);
        ++finished;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("a judgement without the server failed");
    }
    return ms(clock_type::now() - begin);
}

int run_real(int clients, const fs::path& program) {
    const fs::path check = fs::canonical(program).parent_path() / "check";
    const fs::path source = source_tree / "examples" / "solutions" / "sum.cpp";
    const std::string text = read_text(source);
    if (text.empty()) fail("cannot read " + source.string());
    enter_private_network();
    raise_descriptor_limit(2 * clients + 256);
    fs::path root = fs::temp_directory_path() / ("load_driver." + std::to_string(getpid()));
    fs::path dir = root / "contest";
    make_real_contest(dir, clients, check);
    std::printf("load driver: %d real submissions of the demo's sum; server %s\n", clients, program.c_str());
    bool whole = true;

    const double direct_before = judge_directly(check, dir, source, clients);

    pid_t server = start_server(program, dir);
    driver d;
    wait_until_up(d, server, clock_type::now());
    storm logins = login_storm(d, clients);
    whole = whole && logins.accepted == clients;
    d.wait_quiet(std::chrono::milliseconds(500), std::chrono::seconds(60));

    const std::vector<uint8_t> request = wire::build_submit_request(
        0, "cpp", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    std::vector<int> texts_before;
    for (const client& c : d.clients) texts_before.push_back(c.texts);
    const time_point sent = clock_type::now();
    for (client& c : d.clients) d.send_packet(c, request);
    d.run_until(
        [&] {
            for (size_t i = 0; i < d.clients.size(); ++i)
                if (!d.clients[i].reset && d.clients[i].texts < texts_before[i] + 2) return false;
            return true;
        },
        std::chrono::seconds(900));
    std::vector<double> verdicts;
    for (size_t i = 0; i < d.clients.size(); ++i)
        if (d.clients[i].texts >= texts_before[i] + 2) verdicts.push_back(ms(d.clients[i].last_text_at - sent));
    whole = whole && static_cast<int>(verdicts.size()) == clients;
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    d.close_all();

    // Every verdict recorded as a pass of the normal tests.
    std::istringstream results(read_text(dir / ".results"));
    int passed = 0;
    for (std::string line; std::getline(results, line);) {
        std::istringstream fields(line);
        int user = 0, problem = 0, preliminary = 0, normal = 0;
        double time = 0;
        if (fields >> user >> problem >> time >> preliminary >> normal && normal == 1) ++passed;
    }
    whole = whole && passed == clients;

    const double direct_after = judge_directly(check, dir, source, clients);
    const double direct = (direct_before + direct_after) / 2;
    spread s = spread_of(verdicts);
    std::printf(
        "%d real submissions at once: %zu reports, %d recorded as passed; verdict p50 %.0f ms, last %.0f ms; "
        "p50 / last %.2f\n",
        clients, verdicts.size(), passed, s.p50, s.max, s.max > 0 ? s.p50 / s.max : 0.0);
    std::printf(
        "the same %d judgements without the server, %u at once: %.0f ms before, %.0f ms after; "
        "last verdict %.2f x that\n",
        clients, std::max(1u, std::thread::hardware_concurrency()), direct_before, direct_after, s.max / direct);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    if (!whole) std::printf("some phase did not finish whole\n");
    return whole ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int clients = 30, attempts = 500, submitters = -1, real = 0, paced = 1;
    fs::path program = fs::canonical("/proc/self/exe").parent_path() / "server";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--clients")
            clients = std::atoi(argv[i + 1]);
        else if (option == "--attempts")
            attempts = std::atoi(argv[i + 1]);
        else if (option == "--submitters")
            submitters = std::atoi(argv[i + 1]);
        else if (option == "--paced")
            paced = std::atoi(argv[i + 1]);
        else if (option == "--real")
            real = std::atoi(argv[i + 1]);
        else if (option == "--server")
            program = argv[i + 1];
        else if (option == "--driver-threads")
            driver_threads = std::max(1, std::atoi(argv[i + 1]));
        else
            fail("unknown option " + option);
    }
    signal(SIGPIPE, SIG_IGN);
    if (real > 0) return run_real(real, program);
    if (clients < 2) fail("--clients must be 2 or more");
    if (submitters < 0) submitters = std::min(clients, 100);
    submitters = std::min(submitters, clients);
    signal(SIGPIPE, SIG_IGN);
    // Every phase that does not finish whole (a login not accepted, a
    // ranking or report not received, a reset) makes the exit code 1.
    bool whole = true;

    enter_private_network();
    raise_descriptor_limit(2 * clients + 256);
    fs::path root = fs::temp_directory_path() / ("load_driver." + std::to_string(getpid()));
    fs::path dir = root / "contest";
    make_contest(dir, clients, attempts);
    const pid_t floor_server = start_floor(floor_port, floor_shape::epoll, clients);
    const pid_t threaded_floor_server = start_floor(threaded_floor_port, floor_shape::thread_at_accept, clients);
    const pid_t made_ahead_floor_server = start_floor(made_ahead_floor_port, floor_shape::threads_made_ahead, clients);

    std::printf("load driver: %d clients, %d attempts, %d problems; server %s\n", clients, attempts, problem_count,
                program.c_str());
    time_point started = clock_type::now();
    pid_t server = start_server(program, dir);
    driver d;
    // Start-up: until a connection is accepted.
    wait_until_up(d, server, started);
    std::printf("start-up (server start to first accepted connection): %.0f ms\n", ms(clock_type::now() - started));

    // Paced: one after another, each waiting for its acceptance. Without
    // them the logins at once meet a server that has had no connection yet.
    if (paced) {
        time_point begin = clock_type::now();
        int accepted = 0;
        for (int i = 0; i < clients; ++i) {
            size_t index = d.open_client(i);
            d.login(d.clients[index]);
            client& c = d.clients[index];
            d.run_until([&] { return c.accepted_at != time_point{} || c.refused || c.reset; },
                        std::chrono::seconds(120));
            accepted += c.accepted_at != time_point{};
        }
        std::printf("paced logins: %d of %d accepted in %.0f ms\n", accepted, clients, ms(clock_type::now() - begin));
        whole = whole && accepted == clients;
        d.wait_quiet(std::chrono::milliseconds(500), std::chrono::seconds(60));
        d.close_all();
        // The server forgets the closed connections before the same users
        // log in again: it closes each socket once it has forgotten its user.
        const time_point by = clock_type::now() + std::chrono::seconds(60);
        while (server_sockets_open() > 0 && clock_type::now() < by) usleep(10000);
        if (server_sockets_open() > 0) fail("the server kept closed connections open for 60 s");
    }

    // All at once, the floors first. Each storm's CPU time is that of the
    // process serving it, from its first connect to its last acceptance.
    {
        auto timed_storm = [&](driver& on, pid_t serving, double& cpu_ms) {
            const double before = cpu_ms_of(serving);
            storm got = login_storm(on, clients);
            cpu_ms = cpu_ms_of(serving) - before;
            return got;
        };
        double floor_cpu = 0, threaded_cpu = 0, ahead_cpu = 0, server_cpu = 0;
        driver floor_driver(floor_port);
        storm floor = timed_storm(floor_driver, floor_server, floor_cpu);
        floor_driver.close_all();
        driver threaded_driver(threaded_floor_port);
        storm threaded = timed_storm(threaded_driver, threaded_floor_server, threaded_cpu);
        threaded_driver.close_all();
        driver ahead_driver(made_ahead_floor_port);
        storm ahead = timed_storm(ahead_driver, made_ahead_floor_server, ahead_cpu);
        ahead_driver.close_all();
        const double server_cpu_before = cpu_ms_of(server);
        const double driver_cpu_before = cpu_ms_of(getpid());
        storm got = timed_storm(d, server, server_cpu);
        const double driver_cpu = cpu_ms_of(getpid()) - driver_cpu_before;
        const time_point begin = got.begin;
        const double taken = ms(got.last_accept - got.begin);
        const double floor_taken = std::max(0.1, ms(floor.last_accept - floor.begin));
        const double ahead_taken = std::max(0.1, ms(ahead.last_accept - ahead.begin));
        const double per_login = 1.0 / clients;
        std::printf("floor logins at once: %d of %d accepted in %.0f ms, CPU %.2f ms a login\n", floor.accepted,
                    clients, floor_taken, floor_cpu * per_login);
        std::printf("  a thread a connection, made at accept: %d of %d accepted in %.0f ms, CPU %.2f ms a login\n",
                    threaded.accepted, clients, ms(threaded.last_accept - threaded.begin), threaded_cpu * per_login);
        std::printf("  a thread a connection, made ahead: %d of %d accepted in %.0f ms, CPU %.2f ms a login\n",
                    ahead.accepted, clients, ahead_taken, ahead_cpu * per_login);
        std::printf(
            "logins at once: %d of %d accepted in %.0f ms (%d reset, %d refused%s); %.1f x the floor, "
            "%.2f x the made-ahead floor\n",
            got.accepted, clients, taken, got.resets, got.refused, got.all ? "" : ", timed out", taken / floor_taken,
            taken / ahead_taken);
        std::printf("  server CPU %.2f ms a login (%.1f x the made-ahead floor's; CPU ticks of %.0f ms)\n",
                    server_cpu * per_login, server_cpu / std::max(1000.0 / sysconf(_SC_CLK_TCK), ahead_cpu),
                    1000.0 / sysconf(_SC_CLK_TCK));
        // A driver whose threads are busy for most of the storm times itself.
        std::printf("  the driver's own CPU in the storm: %.0f ms (driver threads: %d)\n", driver_cpu, driver_threads);
        whole = whole && floor.accepted == clients && threaded.accepted == clients && ahead.accepted == clients &&
                got.accepted == clients;
        d.run_until(
            [&] {
                return count(d.clients, [](const client& c) {
                           return c.reset ||
                                  (c.first_problems_at != time_point{} && c.first_ranking_at != time_point{});
                       }) == clients;
            },
            std::chrono::seconds(120));
        time_point last_list = begin, last_ranking = begin;
        for (const client& c : d.clients) {
            last_list = std::max(last_list, c.first_problems_at);
            last_ranking = std::max(last_ranking, c.first_ranking_at);
        }
        std::printf(
            "  every client's first problems list after %.0f ms, first ranking after %.0f ms; "
            "server CPU until then %.2f ms a login\n",
            ms(last_list - begin), ms(last_ranking - begin), (cpu_ms_of(server) - server_cpu_before) * per_login);
    }
    server_figures after_logins = figures_of(server);
    d.wait_quiet(std::chrono::milliseconds(500), std::chrono::seconds(60));

    // One submission: the new ranking at every client, and the submitter's round trip.
    {
        for (client& c : d.clients) c.phase_ranking_at = {};
        client& submitter = d.clients[0];
        const int texts_before = submitter.texts;
        const time_point sent = clock_type::now();
        d.send_packet(submitter, failing_submission(0));
        d.run_until(
            [&] {
                return submitter.texts >= texts_before + 2 && count(d.clients, [](const client& c) {
                                                                  return c.reset || c.phase_ranking_at != time_point{};
                                                              }) == clients;
            },
            std::chrono::seconds(60));
        std::vector<double> latencies;
        for (const client& c : d.clients)
            if (c.phase_ranking_at != time_point{}) latencies.push_back(ms(c.phase_ranking_at - sent));
        spread s = spread_of(latencies);
        std::printf(
            "ranking after one submission: %zu of %d clients; p50 %.0f ms, p99 %.0f ms, max %.0f ms; "
            "submitter's report after %.0f ms\n",
            latencies.size(), clients, s.p50, s.p99, s.max, ms(submitter.last_text_at - sent));
        whole = whole && static_cast<int>(latencies.size()) == clients && submitter.texts >= texts_before + 2;
    }
    d.wait_quiet(std::chrono::milliseconds(500), std::chrono::seconds(60));

    // A fresh login while the passes after a submission run: it is sent as
    // the first client receives the new ranking, so the ranking pass is
    // under way (and the problems pass comes with it).
    {
        size_t fresh_index = d.open_client(clients);
        d.run_until([&] { return d.clients[fresh_index].connected || d.clients[fresh_index].reset; },
                    std::chrono::seconds(10));
        for (client& c : d.clients) c.phase_ranking_at = {};
        d.send_packet(d.clients[1], failing_submission(1));
        d.run_until(
            [&] { return count(d.clients, [](const client& c) { return c.phase_ranking_at != time_point{}; }) > 0; },
            std::chrono::seconds(60));
        client& fresh = d.clients[fresh_index];
        d.login(fresh);
        d.run_until([&] { return fresh.accepted_at != time_point{} || fresh.refused || fresh.reset; },
                    std::chrono::seconds(60));
        if (fresh.accepted_at != time_point{})
            std::printf("fresh login during a pass: accepted after %.1f ms\n",
                        ms(fresh.accepted_at - fresh.login_sent));
        else
            std::printf("fresh login during a pass: not accepted\n");
        whole = whole && fresh.accepted_at != time_point{};
    }
    d.wait_quiet(std::chrono::milliseconds(500), std::chrono::seconds(60));

    // K submissions at once: each round trip to its report, and the ranking at every client afterwards.
    {
        for (client& c : d.clients) c.phase_ranking_at = {};
        std::vector<int> texts_before(d.clients.size());
        for (size_t i = 0; i < d.clients.size(); ++i) texts_before[i] = d.clients[i].texts;
        const time_point sent = clock_type::now();
        for (int i = 0; i < submitters; ++i) d.send_packet(d.clients[i], submission(i % problem_count));
        d.run_until(
            [&] {
                for (int i = 0; i < submitters; ++i)
                    if (!d.clients[i].reset && d.clients[i].texts < texts_before[i] + 2) return false;
                return true;
            },
            std::chrono::seconds(300));
        std::vector<double> trips;
        for (int i = 0; i < submitters; ++i)
            if (d.clients[i].texts >= texts_before[i] + 2) trips.push_back(ms(d.clients[i].last_text_at - sent));
        spread s = spread_of(trips);
        std::printf("%d submissions at once: %zu reports; round trip p50 %.0f ms, p99 %.0f ms, max %.0f ms\n",
                    submitters, trips.size(), s.p50, s.p99, s.max);
        whole = whole && static_cast<int>(trips.size()) == submitters;
    }
    d.wait_quiet(std::chrono::milliseconds(1000), std::chrono::seconds(120));

    server_figures now = figures_of(server);
    std::printf("server after the logins: %.1f MB resident, %d threads, %d descriptors\n",
                after_logins.resident_kib / 1024.0, after_logins.threads, after_logins.descriptors);
    std::printf("server at the end: %.1f MB resident, %d threads, %d descriptors\n", now.resident_kib / 1024.0,
                now.threads, now.descriptors);
    const int resets = count(d.clients, [](const client& c) { return c.reset; });
    if (resets > 0) std::printf("connections reset or closed by the server: %d\n", resets);
    whole = whole && resets == 0;

    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    kill(floor_server, SIGKILL);
    waitpid(floor_server, nullptr, 0);
    kill(threaded_floor_server, SIGKILL);
    waitpid(threaded_floor_server, nullptr, 0);
    kill(made_ahead_floor_server, SIGKILL);
    waitpid(made_ahead_floor_server, nullptr, 0);
    d.close_all();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    if (!whole) std::printf("some phase did not finish whole\n");
    return whole ? 0 : 1;
}
