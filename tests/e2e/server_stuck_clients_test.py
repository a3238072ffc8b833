"""Logged-in clients that never read, against the real server: other
clients' logins are still answered at once and a submission's report comes
with its usual latency, because pushes and replies wait in each
connection's own queue; a stuck client whose queue passes its bound is
dropped.

The measurement (measure_stuck_load) is also run by hand against older
builds, with long time-outs, to compare login latencies."""

import os
import queue
import socket
import statistics
import tempfile
import threading
import time
import unittest

import wire
from server_requests_test import Contest

SOURCE_ROOT = os.environ.get("CONTEST_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPTED_CHECKER = os.path.join(SOURCE_ROOT, "tests", "fixtures", "checkers", "scripted")

LOGINS = 100
STUCK_USERS = 3
# More participants: every push of the ranking is a few kilobytes.
FILLER_USERS = 50
# A description far larger than the socket buffers of both ends; a stuck
# client asks for it once at its login and, to pass its queue's bound,
# DOCUMENT_REQUESTS times more.
DOCUMENT = bytes(range(256)) * (6 * 4096)
DOCUMENT_REQUESTS = 3

# What stuck clients may add to the median login, over the median of as
# many logins before they came (that floor, measured in the same run, holds
# what a loaded machine adds; a median is not moved by its odd stall).
LOGIN_LIMIT = 0.100
# No login may take this long: one that waited for a stuck client would
# wait for the 30 s stall limit at least.
LOGIN_CEILING = 2.0

# The server writes a log line to disk for nearly every step of a login;
# with its folder in memory, other programs' disk traffic on a shared
# machine cannot stall those writes and pass for a stall of the server.
if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
    tempfile.tempdir = "/dev/shm"

# Passes the preliminary and normal tests; recorded and reported.
REPORT = ('<?xml version="1.0"?>\n<report verification-profile="%team" result="OK" points="5">'
          '<compilation successful="true"/><tests>'
          '<group name="preliminary" passed="true" passed-tests="1"/>'
          '<group name="normal" passed="true" passed-tests="3"/></tests></report>\n')
SOURCE = ("0\n" + REPORT).encode()


def users():
    lines = ["1 1 u%d u%d\n" % (n, n) for n in range(LOGINS)]
    lines += ["1 1 b%d b%d\n" % (n, n) for n in range(LOGINS)]
    lines += ["1 1 s%d s%d\n" % (n, n) for n in range(STUCK_USERS)]
    lines += ["1 1 f%d f%d\n" % (n, n) for n in range(FILLER_USERS)]
    return "".join(lines)


def stuck_client(contest, name):
    """A logged-in connection with a tiny receive buffer that is never read
    after its login reply. It asks for a description far larger than the
    socket buffers, so that from then on everything sent to it waits."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.settimeout(10.0)
    sock.connect(("127.0.0.1", wire.PORT))
    conn = wire.Connection.from_socket(sock)
    contest.test.addCleanup(conn.close)
    conn.send(wire.login_request(name, name, "stuck"))
    code, payload = conn.recv()
    contest.test.assertEqual(code, wire.MSG_LOGIN_ACCEPTED, payload)
    conn.send(wire.description_request(0))
    return conn


class ReadingClient:
    """A logged-in connection whose messages a thread of its own reads as
    they come, so that the client never falls behind; the main thread sends
    and waits for texts."""

    def __init__(self, conn):
        self.conn = conn
        self.texts = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        try:
            while True:
                code, payload = self.conn.recv(timeout=3600)
                if code == wire.MSG_TEXT:
                    self.texts.put((time.monotonic(), wire.parse_text(payload)))
        except (OSError, wire.ConnectionClosed):
            pass

    def submit(self):
        """Sends a submission; returns the time it was sent."""
        sent = time.monotonic()
        self.conn.send(wire.submit_request(0, "cpp", SOURCE))
        return sent

    def report_latency(self, sent, timeout):
        """Seconds from sent to the final text, which must be the report of
        an accepted solution."""
        self.texts.get(timeout=timeout)  # the acknowledgement
        arrived, text = self.texts.get(timeout=timeout)
        if "point(s) gained" not in text:
            raise AssertionError("no report: %r" % text)
        return arrived - sent


def login_latencies(count, first, timeout, prefix="u"):
    """Logs in count users from <prefix><first> on, one after another, each
    on a new connection closed after its reply; the seconds from each
    request to its reply."""
    latencies = []
    for n in range(first, first + count):
        with wire.Connection(timeout=timeout) as conn:
            name = "%s%d" % (prefix, n)
            started = time.monotonic()
            conn.send(wire.login_request(name, name, "pc"))
            code, payload = conn.recv()
            latencies.append(time.monotonic() - started)
            if code != wire.MSG_LOGIN_ACCEPTED:
                raise AssertionError("login of %s: %s %r" % (name, wire.describe_code(code), payload))
    return latencies


def prepare(test):
    contest = Contest(test)
    contest.append(".users", users())
    contest.write("sum/description.rtf", DOCUMENT)
    contest.start(env={"PATH": SCRIPTED_CHECKER + ":" + os.environ.get("PATH", "/usr/bin:/bin")})
    return contest


def measure_stuck_load(contest, stuck_count, timeout=10.0):
    """With stuck_count stuck clients logged in, the latencies of LOGINS
    logins, and those of a submission's report before the stuck clients
    come and after the logins. Returns (stuck connections, login latencies,
    (normal report latency, loaded report latency), the latencies of as
    many logins before the stuck clients came)."""
    floor = login_latencies(LOGINS, 0, timeout, prefix="b")
    submitter = ReadingClient(contest.logged_in("ann", "a"))
    # The first run of the checker is not typical of the next ones.
    submitter.report_latency(submitter.submit(), timeout)
    normal = submitter.report_latency(submitter.submit(), timeout)
    stuck = [stuck_client(contest, "s%d" % n) for n in range(stuck_count)]
    # Reading and queueing the documents is work of its own: the logins
    # start once it is done.
    for n in range(stuck_count):
        completed = "%6s: Completed.\n" % ("s%d" % n)
        deadline = time.monotonic() + timeout
        while contest.messages().count(completed) < 2:
            if time.monotonic() > deadline:
                raise AssertionError("the description for s%d was never sent" % n)
            time.sleep(0.02)
    latencies = login_latencies(LOGINS, 0, timeout)
    # Recording an attempt writes the results file to disk under the lock,
    # which a busy disk can make slow: the submission comes after the
    # logins, with the stuck clients still there.
    loaded = submitter.report_latency(submitter.submit(), timeout)
    return stuck, latencies, (normal, loaded), floor


def summary(latencies):
    ordered = sorted(latencies)
    p99 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]
    return "p50 %.1f ms, p99 %.1f ms, max %.1f ms" % (
        statistics.median(ordered) * 1000, p99 * 1000, ordered[-1] * 1000)


class StuckClientsTest(unittest.TestCase):
    def check_load(self, stuck_count):
        contest = prepare(self)
        stuck, latencies, (normal, loaded), floor = measure_stuck_load(contest, stuck_count)
        print("\n%d stuck: logins %s (before they came: %s); report %.0f ms, with the logins behind it %.0f ms"
              % (stuck_count, summary(latencies), summary(floor), normal * 1000, loaded * 1000))
        self.assertLess(statistics.median(latencies), statistics.median(floor) + LOGIN_LIMIT)
        slow = [(n, round(t * 1000)) for n, t in enumerate(latencies) if t >= LOGIN_CEILING]
        self.assertEqual(slow, [], "logins answered in %g s or more (login, ms)" % LOGIN_CEILING)
        # A report held up by a stuck client would not come at all.
        self.assertLess(loaded, normal + 5.0)

        # Each stuck client asks for more than its queue may hold.
        for conn in stuck:
            for _ in range(DOCUMENT_REQUESTS):
                conn.send(wire.description_request(0))
        # Lines of other threads may come between a line's socket prefix and
        # its rest, so the cut-offs are counted by their own one-piece line.
        cut_off = "for the client to read them; the connection is closed.\n"
        # Each is cut off as soon as its queue takes the documents; reading
        # them may take a loaded machine a while.
        deadline = time.monotonic() + 60.0
        while contest.messages().count(cut_off) < stuck_count and time.monotonic() < deadline:
            time.sleep(0.05)
        log = contest.messages()
        self.assertEqual(log.count(cut_off), stuck_count, log)
        for n, conn in enumerate(stuck):
            # The server's end is gone: what the client reads now ends
            # without the documents.
            received = 0
            conn.sock.settimeout(10.0)
            while True:
                try:
                    chunk = conn.sock.recv(1 << 20)
                except ConnectionResetError:
                    break
                if not chunk:
                    break
                received += len(chunk)
            self.assertLess(received, (1 + DOCUMENT_REQUESTS) * len(DOCUMENT))
            # Its user is no longer logged in once its thread has ended.
            contest.login_once_free("s%d" % n, "s%d" % n).close()

    def test_one_stuck_client(self):
        self.check_load(1)

    def test_three_stuck_clients(self):
        self.check_load(3)


if __name__ == "__main__":
    unittest.main()
