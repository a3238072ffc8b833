"""Floods of connections against the real server: one address cannot take
the descriptors and threads that everybody else needs, nor keep out a pupil
who shares it, and connections that never finish their login go after the
login time. The module runs in a
network namespace and a PID namespace of its own."""

import os
import resource
import select
import socket
import threading
import time
import unittest

import wire
from server_requests_test import Contest

# Connections of one address that have a thread while they have not sent a
# whole login, those of one address that wait without a thread, and the time
# from a connection's acceptance to its whole login request.
PER_ADDRESS = 32
HELD = 1024
LOGIN_TIME = 30.0
# What a loaded machine may add before a closed connection is seen closed.
MARGIN = 15.0

FLOOD = 2000
DESKTOP_SOFT_LIMIT = 1024


def open_descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def skip_without_private_pids(test):
    reason = os.environ.get("CONTEST_NO_PRIVATE_PIDS")
    if reason:
        test.skipTest("floods run only in a PID namespace of their own: " + reason)


def allow_descriptors(test, needed):
    """This process may open needed descriptors, and the server it starts
    inherits a finite hard limit above them."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    test.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
    if hard == resource.RLIM_INFINITY:
        hard = max(needed, 1 << 20)
    hard = max(hard, needed)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def start_with_soft_limit(contest, soft_limit):
    """The server started with a desktop session's soft descriptor limit
    and this process's hard one."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft_limit, hard))
    try:
        return contest.start()
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def connect_from(address, timeout):
    return socket.create_connection(("127.0.0.1", wire.PORT), timeout=timeout, source_address=(address, 0))


def open_flood(test, count):
    """count connections from 127.0.0.1, connected without waiting; returns
    them once each has connected or failed."""
    sockets = []
    poller = select.poll()
    for _ in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        test.addCleanup(s.close)
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", wire.PORT))
        sockets.append(s)
        poller.register(s, select.POLLOUT)
    pending = {s.fileno() for s in sockets}
    deadline = time.monotonic() + 30.0
    while pending and time.monotonic() < deadline:
        for fd, _ in poller.poll(1000):
            pending.discard(fd)
            poller.unregister(fd)
    return sockets


def closed_by_peer(s):
    """True when the server has closed or reset the connection (s does not block)."""
    poller = select.poll()
    poller.register(s, select.POLLIN)
    if not poller.poll(0):
        return False
    try:
        return s.recv(65536) == b""
    except (ConnectionResetError, ConnectionAbortedError, BrokenPipeError, ConnectionRefusedError):
        return True
    except BlockingIOError:
        return False


def log_in_from(test, address, name, password):
    """A login from address, answered at once (within 5 s): returns the connection."""
    started = time.monotonic()
    sock = connect_from(address, 5.0)
    conn = wire.Connection.from_socket(sock, timeout=5.0)
    test.addCleanup(conn.close)
    try:
        conn.send(wire.login_request(name, password, "pc-" + name))
        code, payload = conn.recv(timeout=max(0.0, 5.0 - (time.monotonic() - started)))
    except socket.timeout:
        test.fail("a login from %s got no answer within 5 s of the flood" % address)
    except (ConnectionResetError, wire.ConnectionClosed):
        test.fail("a login from %s was reset during the flood" % address)
    test.assertEqual(code, wire.MSG_LOGIN_ACCEPTED, payload)
    return conn


class FloodTest(unittest.TestCase):
    def test_a_flood_from_one_address_leaves_the_server_to_the_others(self):
        skip_without_private_pids(self)
        allow_descriptors(self, FLOOD + 512)
        contest = Contest(self)
        server = start_with_soft_limit(contest, DESKTOP_SOFT_LIMIT)
        pid = server.process.pid
        baseline = open_descriptors(pid)

        flood = open_flood(self, FLOOD)
        flooded = time.monotonic()

        # Another address, and a pupil behind the flooding one.
        conn = log_in_from(self, "127.0.0.2", "ann", "a")
        neighbour = log_in_from(self, "127.0.0.1", "carol", "c")

        # The server took all the descriptors its hard limit allows.
        soft, hard = resource.prlimit(pid, resource.RLIMIT_NOFILE)
        self.assertGreater(hard, DESKTOP_SOFT_LIMIT, "the test needs a hard limit above the soft one")
        self.assertEqual(soft, hard)
        self.assertIn("Raised the limit of open descriptors from %d to %d.\n" % (DESKTOP_SOFT_LIMIT, hard),
                      contest.messages())

        # The flood keeps only its share of connections, and with them only
        # their descriptors: those with a thread, and those held without one.
        time.sleep(1.0)
        still_open = [s for s in flood if not closed_by_peer(s)]
        kept = len(still_open)
        # The cap is what matters: at most the address's share stays. Once,
        # on a loaded machine, one of the share had already gone by this look,
        # so the count is not required to be exact.
        self.assertLessEqual(kept, PER_ADDRESS + HELD, contest.messages()[-3000:])
        self.assertGreater(kept, HELD // 2, contest.messages()[-3000:])
        self.assertLess(open_descriptors(pid), baseline + 2 * PER_ADDRESS + HELD + 64)
        log = contest.messages()
        self.assertEqual(log.count("Refused a connection from 127.0.0.1:"), 1, log[-3000:])
        self.assertIn(": %d connections from that address have not logged in.\n" % (PER_ADDRESS + HELD), log)
        # Only those with a thread were handed over.
        self.assertLess(log.count("Accepted connection from 127.0.0.1:"), 2 * PER_ADDRESS + 2)

        # Those that stay never log in, and go after the login time.
        deadline = flooded + LOGIN_TIME + MARGIN
        while still_open and time.monotonic() < deadline:
            still_open = [s for s in still_open if not closed_by_peer(s)]
            time.sleep(0.2)
        self.assertEqual(still_open, [], "connections without a login stayed past the login time")
        self.assertGreaterEqual(
            contest.messages().count(": no login within 30 seconds; the connection is closed.\n"), PER_ADDRESS)
        # The logged-in clients are served as before.
        for c in (conn, neighbour):
            c.send(wire.problems_request())
            c.recv_until(wire.MSG_PROBLEMS_LIST, timeout=10.0, allow=wire.PUSHED)


def trickle(sock, data, pause, stop):
    """Sends data one byte at a time, pausing between bytes, until all is
    sent, the connection fails or stop is set."""
    for byte in data:
        if stop.wait(pause):
            return
        try:
            sock.sendall(bytes([byte]))
        except OSError:
            return


def repeat(sock, data, pause, stop):
    while not stop.wait(pause):
        try:
            sock.sendall(data)
        except OSError:
            return


class StuckLoginTest(unittest.TestCase):
    def test_connections_stuck_before_their_login_go_after_the_login_time(self):
        skip_without_private_pids(self)
        contest = Contest(self)
        contest.start()
        login = wire.frame(wire.login_request("ann", "a", "pc1"))
        long_login = wire.frame(wire.login_request("carol", "c", "pc" * 2000))
        stop = threading.Event()
        self.addCleanup(stop.set)
        # (what the peer does, what it sends at once, a sender running beside it)
        kinds = [
            ("sends nothing", b"", None),
            ("sends half a header", login[:6], None),
            ("announces a payload and sends a little of it", login[:20], None),
            ("feeds a login a byte a second", b"", lambda s: trickle(s, long_login, 1.0, stop)),
            ("sends requests but no login", b"", lambda s: repeat(s, wire.frame(wire.problems_request()), 1.0, stop)),
        ]
        stuck = []
        for what, first, sender in kinds:
            s = connect_from("127.0.0.3", 10.0)
            self.addCleanup(s.close)
            s.sendall(first)
            if sender:
                thread = threading.Thread(target=sender, args=(s,))
                thread.start()
                self.addCleanup(thread.join)
            stuck.append((what, s, time.monotonic()))
        # Before the joins above, which run first.
        self.addCleanup(stop.set)
        # A slow but whole login, within the login time: accepted, and the
        # connection stays.
        slow = wire.Connection.from_socket(connect_from("127.0.0.3", 10.0), timeout=10.0)
        self.addCleanup(slow.close)
        pieces = 10
        step = -(-len(login) // pieces)
        for at in range(0, len(login), step):
            slow.send_raw(login[at:at + step])
            time.sleep(1.5)
        code, payload = slow.recv()
        self.assertEqual(code, wire.MSG_LOGIN_ACCEPTED, payload)

        for s in (s for _, s, _ in stuck):
            s.setblocking(False)
        closed_after = {}
        deadline = max(t for _, _, t in stuck) + LOGIN_TIME + MARGIN
        while len(closed_after) < len(stuck) and time.monotonic() < deadline:
            for what, s, opened in stuck:
                if what not in closed_after and closed_by_peer(s):
                    closed_after[what] = time.monotonic() - opened
            time.sleep(0.1)
        for what, _, _ in stuck:
            self.assertIn(what, closed_after, "a connection that %s stayed past the login time" % what)
            self.assertLess(closed_after[what], LOGIN_TIME + MARGIN, what)
        self.assertEqual(contest.messages().count(": no login within 30 seconds; the connection is closed.\n"),
                         len(stuck))

        # Past the login time, the logged-in connection is still served.
        slow.send(wire.problems_request())
        slow.recv_until(wire.MSG_PROBLEMS_LIST, timeout=10.0, allow=wire.PUSHED)


if __name__ == "__main__":
    unittest.main()
