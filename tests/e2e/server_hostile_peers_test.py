"""Peers that announce much and send little, and peers whose texts try to
forge or flood the server's log, against the real server."""

import os
import socket
import struct
import time
import unittest

import wire
from server_requests_test import Contest
from submission_server_test import SOURCE_TOO_LARGE

SOURCE_ROOT = os.environ.get("CONTEST_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPTED_CHECKER = os.path.join(SOURCE_ROOT, "tests", "fixtures", "checkers", "scripted")

LARGEST = 64 * 1024 * 1024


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
        # Logged in, each announces the largest payload and sends a little
        # of it, then waits.
        senders = []
        for name, password in (("teacher", "t"), ("carol", "c"), ("guest", "g"), ("dan", "d")):
            conn = contest.logged_in(name, password)
            conn.send_raw(header(LARGEST) + bytes(64 * 1024))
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
        texts = [wire.parse_text(p) for p in conn.expect(wire.MSG_TEXT, wire.MSG_TEXT, timeout=120.0)]
        self.assertEqual(texts[1], SOURCE_TOO_LARGE)
        self.assertNotIn("Checker exited", contest.messages())
        self.assertIn("...Received a %d bytes packet from socket " % len(wire.submit_request(0, "cpp", source)),
                      contest.messages())
        self.assertLess(resident_megabytes(pid), 200.0)
        for conn in senders:
            conn.close()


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
