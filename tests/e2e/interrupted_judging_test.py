"""Judgements that do not end as they should: a server killed with SIGKILL
while the real checker judges, and a checker that never ends. Nothing that a
judgement started may outlive it, and what it left on disk goes at the
server's next start.

This module runs as the init of a PID namespace of its own (private_pids.py):
it kills the server, and any process that outlived it would be seen here and
still die with the test."""

import os
import signal
import stat
import time
import unittest

import wire
from hostile_solutions_test import processes
from submission_server_test import ACKNOWLEDGEMENT, CHECKER_FAILED, SUM, DemoContest, texts_after

# Sleeps through every test, so that the judgement is still running when the
# server is killed.
SLEEPER = b"#include <unistd.h>\nint main() { sleep(100); return 0; }\n"

# A checker that never ends, nor lets its child end: a process group of two.
HANGING_CHECKER = "#!/bin/sh\nsleep 100000 &\nsleep 100000\n"

# A problem whose checker bound is as short as the checker allows: one test of
# 0.1 s. The server's bound for it: (twice 30 s compiling + 10 s sandbox start,
# for the precompiled header and the source, + one test of 2 x 0.1 + 1 + 10 s)
# x 1.25 + 30 s, rounded up.
QUICK_CONFIG = b"title=Quick\nntests=1\ntime_limit=0.1\npreliminary_tests=1\n"
QUICK_BOUND = 144
QUICK = 3  # its index after the demo's three problems
# What a machine under load may add to a bound before the answer arrives.
SLACK = 30.0

INTERRUPTED = "Removed '%s', left behind by an interrupted judgement.\n"


def judging_folder(contest):
    """The server's folder for the checkers' scratch folders."""
    here = os.stat(contest.dir)
    parent = os.environ.get("TMPDIR", "/tmp") if os.environ.get("TMPDIR", "").startswith("/") else "/tmp"
    return os.path.join(parent, "contest-judging-%d-%d-%d" % (os.geteuid(), here.st_dev, here.st_ino))


def others_alive():
    """The live processes of this namespace but this one, once every orphan
    that has ended is reaped (this process is their init)."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if pid == 0:
            break
    return [p for p in processes() if p[0] != os.getpid() and p[2] != "Z"]


def wait_for_nothing_alive(test, seconds=10.0):
    deadline = time.monotonic() + seconds
    while others_alive() and time.monotonic() < deadline:
        time.sleep(0.1)
    test.assertEqual(others_alive(), [])


class InterruptedJudgingTest(unittest.TestCase):

    def setUp(self):
        no_pids = os.environ.get("CONTEST_NO_PRIVATE_PIDS")
        if no_pids or os.getpid() != 1:
            self.skipTest("the server is killed only in a PID namespace of its own: %s" % no_pids)

    def contest(self, **lists):
        contest = DemoContest(**lists)
        self.addCleanup(contest.stop)
        self.addCleanup(lambda: os.path.isdir(judging_folder(contest)) and os.rmdir(judging_folder(contest)))
        # A contest folder that only its owner may enter: the checker's
        # sandbox user must not need to pass through it.
        self.assertEqual(stat.S_IMODE(os.stat(contest.root).st_mode), 0o700)
        return contest

    def test_a_server_killed_while_judging_leaves_nothing_running_and_the_next_start_cleans_up(self):
        c = self.contest()
        c.start()
        conn = c.logged_in("ann", "apple")
        self.addCleanup(conn.close)
        conn.send(wire.submit_request(SUM, "cpp", SLEEPER))
        self.assertEqual(texts_after(conn, 1), [ACKNOWLEDGEMENT])
        deadline = time.monotonic() + 120
        while "solution" not in [p[1] for p in others_alive()]:
            self.assertLess(time.monotonic(), deadline, "the sleeper never ran: %r" % others_alive())
            time.sleep(0.05)
        folder = judging_folder(c)
        self.assertTrue(os.path.isdir(folder))
        leftovers = [os.path.join(folder, name) for name in os.listdir(folder)]
        self.assertEqual(len(leftovers), 1, leftovers)

        os.kill(c.server.process.pid, signal.SIGKILL)
        c.server.process.wait()
        # The checker, bwrap, the launcher and the program all die with it.
        wait_for_nothing_alive(self)
        self.assertEqual(c.temporary_sources(), ["ann-1-temp.cpp"])
        self.assertEqual([os.path.join(folder, name) for name in os.listdir(folder)], leftovers)

        c.server.stop()
        c.start()
        self.assertEqual(os.listdir(folder), [])
        self.assertEqual(c.temporary_sources(), [])
        log = c.messages()
        for path in leftovers + ["files/ann-1-temp.cpp"]:
            self.assertEqual(log.count(INTERRUPTED % path), 1, log)
        self.assertEqual(log.count("left behind by an interrupted judgement"), 2, log)
        # And it judges again, in the same folder.
        conn = c.logged_in("ann", "apple")
        self.addCleanup(conn.close)
        conn.send(wire.submit_request(SUM, "cpp", b"int main() { return 0; }\n"))
        self.assertEqual(len(texts_after(conn, 2)), 2)
        self.assertEqual(os.listdir(folder), [])

    def test_a_checker_that_never_ends_is_stopped_at_its_bound_with_all_it_started(self):
        c = self.contest(problems="1 1 quick\n")
        c.write("quick/.config", QUICK_CONFIG)
        c.write("quick/tests/1.in", b"1 2\n")
        c.write("quick/tests/1.out", b"3\n")
        programs = os.path.join(c.root, "programs")
        c.write("../programs/check", HANGING_CHECKER.encode())
        os.chmod(os.path.join(programs, "check"), 0o755)
        c.start(env={"PATH": programs + ":/usr/bin:/bin"})
        conn = c.logged_in("ann", "apple")
        results = c.read(".results")
        started = time.monotonic()
        conn.send(wire.submit_request(QUICK, "cpp", b"int main() { return 0; }\n"))
        self.assertEqual(texts_after(conn, 2, timeout=QUICK_BOUND + SLACK), [ACKNOWLEDGEMENT, CHECKER_FAILED])
        elapsed = time.monotonic() - started
        self.assertGreater(elapsed, QUICK_BOUND - 1)
        log = c.messages()
        self.assertIn("\tThe checker did not end within %d seconds and was stopped.\n" % QUICK_BOUND, log)
        self.assertIn("   ann: Failed to run the checker.\n", log)
        self.assertEqual(c.read(".results"), results)
        self.assertEqual(c.temporary_sources(), [])
        # Both sleeps went with the checker; only the server is left. A
        # killed process that a loaded machine has not yet run is still
        # listed for a moment after the kill.
        deadline = time.monotonic() + 10
        while [p[1] for p in others_alive()] != ["server"] and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual([p[1] for p in others_alive()], ["server"])
        # The contestant, who closes the client, logs in again at once.
        conn.close()
        c.logged_in("ann", "apple").close()


if __name__ == "__main__":
    unittest.main()
