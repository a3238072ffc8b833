"""Peers that announce much and send little, logged in or not, and peers
whose texts try to forge or flood the server's log, against the real
server. The module runs in a network namespace and a PID namespace of its
own."""

import os
import socket
import struct
import sys
import time
import unittest

import wire
from server_requests_test import Contest
from submission_server_test import SOURCE_TOO_LARGE

SOURCE_ROOT = os.environ.get("CONTEST_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPTED_CHECKER = os.path.join(SOURCE_ROOT, "tests", "fixtures", "checkers", "scripted")

LARGEST = 64 * 1024 * 1024
# A packet a logged-in peer never finishes: what it announces and what it sends.
ANNOUNCED = 63 * 1024 * 1024
SENT = 16 * 1024 * 1024
# Every request's code, and one that has no request.
CODES = (wire.MSG_LOGIN, wire.MSG_RELOGIN, wire.MSG_PROBLEMS_REQUEST, wire.MSG_SUBMIT, wire.MSG_CHANGE_PASSWORD,
         wire.MSG_DESCRIPTION_REQUEST, 99)
# The time a packet has to arrive whole once it has begun, and what a loaded
# machine may add before the connection is seen closed.
PACKET_TIME = 30.0
MARGIN = 15.0


def resident_megabytes(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    raise AssertionError("no VmRSS for %d" % pid)


def header(length):
    return wire.PACKET_MAGIC + struct.pack("<I", length)


class MemoryTest(unittest.TestCase):
    def test_announced_lengths_cost_memory_only_as_bytes_arrive(self):
        contest = Contest(self)
        server = contest.start(env={"PATH": SCRIPTED_CHECKER + ":" + os.environ.get("PATH", "/usr/bin:/bin")})
        pid = server.process.pid
        # Logged in, each announces the largest payload for the one request
        # that may be long, sends a little of it, then waits.
        senders = []
        for name, password in (("teacher", "t"), ("carol", "c"), ("guest", "g"), ("dan", "d")):
            conn = contest.logged_in(name, password)
            conn.send_raw(header(LARGEST) + struct.pack("<I", wire.MSG_SUBMIT) + bytes(64 * 1024))
            senders.append(conn)
        # Thirty connections that never logged in announce as much.
        strangers = []
        for _ in range(30):
            conn = contest.connect()
            conn.send_raw(header(LARGEST))
            strangers.append(conn)
        for conn in strangers:
            self.assertTrue(conn.closed_within(5.0), "a connection without a login was kept")
            self.assertEqual([code for code, _ in conn.received], [wire.MSG_CONNECTION_CLOSING])
        time.sleep(0.5)
        self.assertLess(resident_megabytes(pid), 100.0)
        log = contest.messages()
        self.assertEqual(log.count("...Refused a 67108864 bytes packet from socket "), 30, log)
        self.assertEqual(log.count(": more than 65536 bytes.\n"), 30)

        # A logged-in client still sends a source of 32 MiB, which is read
        # whole and refused as too large: nothing is stored or judged (the
        # scripted checker would answer 200 for it).
        conn = contest.logged_in("ann", "a")
        conn.sock.settimeout(120.0)  # the server logs every chunk it reads
        source = b"200\n" + bytes(range(256)) * (32 * 4096 - 1)
        conn.send(wire.submit_request(0, "cpp", source))
        texts = [wire.parse_text(p) for p in conn.expect(wire.MSG_TEXT, wire.MSG_TEXT, timeout=120.0, allow=wire.PUSHED)]
        self.assertEqual(texts[1], SOURCE_TOO_LARGE)
        self.assertNotIn("Checker exited", contest.messages())
        self.assertIn("...Received a %d bytes packet from socket " % len(wire.submit_request(0, "cpp", source)),
                      contest.messages())
        self.assertLess(resident_megabytes(pid), 200.0)
        for conn in senders:
            conn.close()


class LoggedInPeerTest(unittest.TestCase):
    def test_a_logged_in_peer_pins_no_memory_with_a_packet_it_never_finishes(self):
        contest = Contest(self)
        contest.append(".users", "".join("1 1 peer%d p\n" % i for i in range(len(CODES))))
        server = contest.start()
        pid = server.process.pid
        before = resident_megabytes(pid)
        # Logged in, each announces almost 64 MiB under one request's code,
        # sends a part of it, and stalls.
        peers = []
        for i, code in enumerate(CODES):
            conn = contest.logged_in("peer%d" % i, "p")
            conn.sock.settimeout(60.0)
            started = time.monotonic()
            try:
                conn.send_raw(header(ANNOUNCED) + struct.pack("<I", code) + bytes(SENT))
            except (BrokenPipeError, ConnectionResetError):
                pass  # refused before all of it was through
            peers.append((code, conn, started))
        grown = resident_megabytes(pid) - before
        sys.stderr.write("the server grew by %.1f MB while %d logged-in peers sent %d MiB each\n"
                         % (grown, len(CODES), SENT // (1 << 20)))
        self.assertLess(grown, 32.0)
        # Each connection goes: at once for a request that may not be that
        # long, after the time a packet has to arrive whole for a submission,
        # whose excess is read and dropped.
        for code, conn, started in peers:
            self.assertTrue(conn.closed_within(PACKET_TIME + MARGIN - (time.monotonic() - started)),
                            "a stalled packet of code %d was kept" % code)
        log = contest.messages()
        self.assertEqual(log.count(": more than "), len(CODES) - 1, log[-3000:])
        self.assertEqual(log.count(" was not whole within 30 seconds.\n"), 1, log[-3000:])
        # The others are still served.
        conn = contest.logged_in("ann", "a")
        conn.send(wire.problems_request())
        conn.recv_until(wire.MSG_PROBLEMS_LIST, allow=wire.PUSHED)


class LogForgingTest(unittest.TestCase):
    def setUp(self):
        self.contest = Contest(self)
        self.contest.start()

    def refused_login(self, name):
        conn, code, payload = self.contest.login(name, "x")
        self.assertEqual(code, wire.MSG_LOGIN_REFUSED)
        self.assertEqual(wire.parse_login_refused(payload), wire.REFUSE_UNKNOWN_LOGIN)
        conn.close()

    def test_a_login_name_cannot_forge_lines(self):
        c = self.contest
        before = c.messages()
        self.refused_login("x\nUser 'teacher' authorized.\n\x1b[2J")
        c.wait_for_log("\tInvalid login name: ")
        added = c.messages()[len(before):]
        self.assertIn("\tInvalid login name: 'x\\nUser 'teacher' authorized.\\n\\x1B[2J'.\n", added)
        self.assertNotIn("\nUser 'teacher' authorized.", added)

    def test_long_names_give_one_bounded_line(self):
        c = self.contest
        # Longer than any login may be: refused before it is read at all.
        before = len(c.messages())
        conn = c.connect()
        try:
            conn.send(wire.login_request("\n" * (16 * 1024 * 1024), "x", "pc"))
        except (BrokenPipeError, ConnectionResetError):
            pass  # the server ended the connection before the name was through
        self.assertTrue(conn.closed_within(5.0))
        c.wait_for_log(" (unknown user).\n")
        added = c.messages()[before:]
        self.assertLess(len(added), 1024, added)
        self.assertIn(": more than 65536 bytes.\n", added)
        self.assertNotIn("Invalid login name", added)

        # Long, but within what a login may carry: read, refused, and named
        # in one line cut after 256 bytes.
        before = len(c.messages())
        self.refused_login("\n" * 60000)
        c.wait_for_log("'.\n")
        added = c.messages()[before:]
        self.assertIn("\tInvalid login name: '" + "\\n" * 128 + "...'.\n", added)
        self.assertLess(len(added), 2048)


if __name__ == "__main__":
    unittest.main()
