"""Connections of the real server over many clients: ended connections give
their descriptors back. (Clients that stop reading: server_stuck_clients_test.)"""

import os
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
        # The count the wait ended on is judged: the server opens descriptors
        # for a moment now and then (a log line, a save), which a second,
        # fresh count may catch.
        deadline = time.monotonic() + 60
        count = open_descriptors(pid)
        while count > baseline and time.monotonic() < deadline:
            time.sleep(0.1)
            count = open_descriptors(pid)
        self.assertLessEqual(count, baseline)
        self.assertGreaterEqual(contest.messages().count("Accepted connection from 127.0.0.1:"), 301)


if __name__ == "__main__":
    unittest.main()
