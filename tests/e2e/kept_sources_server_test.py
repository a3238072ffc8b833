"""Kept sources through the real server and the real checker: a source sent
with its extension in capitals, or by a contestant whose login name holds a
'-', is judged, kept, found again by "Check Solutions" and read back when
the server starts again. "Check Solutions" is clicked through the FIFO that
CONTEST_TEST_CONTROL names; its question box takes its default, Yes."""

import os
import time
import unittest

from submission_server_test import (ACKNOWLEDGEMENT, SUM, SUM_ACCEPTED, DemoContest, mask_measurements, solution,
                                    submit)

# Compiling and judging "Sum of Two" for a few contestants on a loaded machine.
RECHECK_SECONDS = 300.0


class ServerWithControl:
    """A demo contest with extra users, started with a test-control FIFO."""

    users = ""

    def setUp(self):
        self.contest = DemoContest(users=self.users)
        self.addCleanup(self.contest.stop)
        self.fifo = os.path.join(self.contest.root, "control")
        os.mkfifo(self.fifo)
        self.control = os.open(self.fifo, os.O_RDWR)
        self.addCleanup(os.close, self.control)

    def start(self):
        self.contest.start(env={"CONTEST_TEST_CONTROL": self.fifo})

    def accepted(self, name, password, extension):
        conn = self.contest.logged_in(name, password)
        self.addCleanup(conn.close)
        ack, report = submit(conn, SUM, extension, solution("sum.cpp"))
        self.assertEqual(ack, ACKNOWLEDGEMENT)
        self.assertEqual(mask_measurements(report), SUM_ACCEPTED)

    def check_solutions(self):
        """Clicks "Check Solutions" and waits for the re-check to leave the lock."""
        os.write(self.control, b"check\n")
        deadline = time.monotonic() + RECHECK_SECONDS
        while True:
            try:
                locks = self.contest.read(".locks").decode("cp1251")
            except FileNotFoundError:
                locks = ""
            steps = [line for line in locks.splitlines() if line.startswith("check_full()")]
            if steps and steps[-1].endswith("unlocked"):
                return self.contest.messages()
            if time.monotonic() > deadline:
                self.fail("the re-check did not end; .messages:\n" + self.contest.messages())
            time.sleep(0.2)

    def sum_records(self, user_index):
        """(preliminary, normal, tests passed, points) of each record of the user on "Sum of Two"."""
        return [r[3:] for r in self.contest.records_of(user_index) if r[1] == str(SUM)]


class UpperCaseExtensionTest(ServerWithControl, unittest.TestCase):
    def test_check_solutions_finds_sources_whatever_the_letter_case_of_their_extension(self):
        c = self.contest
        # eve's source as an earlier run kept it, under the spelling she sent.
        c.write("files/eve-1.Cpp", solution("sum.cpp"))
        c.write(".results", b"3 1 0.500000 1 1 5 5\n")
        self.start()
        self.accepted("ann", "apple", "CPP")
        log = self.check_solutions()
        for name in ("ann", "eve"):
            self.assertIn("Verifying %s's solution of problem 'Sum of Two'\n" % name, log)
        self.assertNotIn("Found no kept source", log)
        self.assertEqual(self.sum_records(1), [("1", "1", "5", "5")])
        self.assertEqual(self.sum_records(3), [("1", "1", "5", "5")])
        # Kept under the extension's one spelling.
        self.assertEqual(sorted(os.listdir(c.path("files"))), ["ann-1.cpp", "eve-1.Cpp"])

    def test_check_solutions_logs_a_pair_it_drops_for_want_of_a_source(self):
        c = self.contest
        c.write(".results", b"2 1 0.500000 1 1 5 5\n")  # bob, no kept source
        self.start()
        log = self.check_solutions()
        self.assertIn("Found no kept source of bob's solution of problem 'Sum of Two'; its 1 attempt(s) are "
                      "dropped.\n", log)
        self.assertEqual(c.results(), [])


class DashInLoginNameTest(ServerWithControl, unittest.TestCase):
    users = "1 1 ann-marie marie\n"  # user 4

    def test_a_kept_source_of_a_login_name_with_a_dash_loads_again_and_is_rechecked(self):
        c = self.contest
        self.start()
        self.accepted("ann-marie", "marie", "cpp")
        self.assertEqual(c.read("files/ann-marie-1.cpp"), solution("sum.cpp"))
        c.server.stop()
        self.start()
        self.assertIn("Loading submitted files information...ok\n", c.messages())
        log = self.check_solutions()
        self.assertIn("Verifying ann-marie's solution of problem 'Sum of Two'\n", log)
        self.assertEqual(self.sum_records(4), [("1", "1", "5", "5")])


if __name__ == "__main__":
    unittest.main()
