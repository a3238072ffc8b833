"""Connections of the real server over many clients: ended connections give
their descriptors back, and a client that stops reading cannot hold the
server up for good."""

import os
import socket
import time
import unittest

import wire
from server_requests_test import Contest


def open_descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


class DescriptorTest(unittest.TestCase):
    def test_connect_disconnect_cycles_leave_the_descriptor_count_flat(self):
        contest = Contest(self)
        server = contest.start()
        pid = server.process.pid
        # One connection first, so that whatever the server opens once for
        # its first client is counted in the baseline.
        contest.logged_in("ann", "a").close()
        time.sleep(1.0)
        baseline = open_descriptors(pid)
        kinds = ["bare", "request", "login"]
        for i in range(300):
            kind = kinds[i % 3]
            if kind == "login":
                contest.login_once_free("teacher", "t").close()
                continue
            with wire.Connection(timeout=5.0) as conn:
                if kind == "request":
                    conn.send(wire.problems_request())
        # Logins refused while an ended connection still held the user end
        # after their ten seconds.
        deadline = time.monotonic() + 20
        while open_descriptors(pid) > baseline and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertLessEqual(open_descriptors(pid), baseline)
        self.assertGreaterEqual(contest.messages().count("Accepted connection from 127.0.0.1:"), 301)


class SlowReaderTest(unittest.TestCase):
    def test_client_that_stops_reading_is_cut_off_and_others_go_on(self):
        contest = Contest(self)
        # A document far larger than the socket buffers of both ends.
        document = bytes(range(256)) * (128 * 1024)
        contest.write("sum/description.rtf", document)
        contest.start()
        slow = contest.logged_in("ann", "a")
        slow.send(wire.description_request(0))
        time.sleep(1.0)
        # The description is sent under data_lock; the login below waits for
        # the lock until the slow write gives up.
        started = time.monotonic()
        contest.login("teacher", "t", conn=contest.connect(timeout=90.0))
        waited = time.monotonic() - started
        # The write of one packet gives up after 30 seconds as a whole.
        self.assertLess(waited, 30.0 + 8.0)
        # The slow connection was shut down: reading it now comes to its end
        # without the whole document.
        received = 0
        slow.sock.settimeout(10.0)
        while True:
            try:
                chunk = slow.sock.recv(1 << 20)
            except ConnectionResetError:
                break
            if not chunk:
                break
            received += len(chunk)
        self.assertLess(received, len(document))


if __name__ == "__main__":
    unittest.main()
