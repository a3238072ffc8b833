"""The maintenance switch of the real server: closing tells logged-in
clients and holds requests; opening tells them, serves what was held, and
accepts a relogin only for the login name of the connection's own login.

The switch is the console's "Open" menu item; the server clicks it for a
line "close" or "open" written to the FIFO that CONTEST_TEST_CONTROL names."""

import os
import re
import time
import unittest

import wire
from server_requests_test import Contest, expect_closing, silent_for
from server_startup_test import SLOW_SUM
from submission_server_test import (ACKNOWLEDGEMENT, SUM, SUM_ACCEPTED, DemoContest, mask_measurements, solution,
                                    texts_after)

# The time a connection has to send its whole login.
LOGIN_TIME = 30.0


class MaintenanceTest(unittest.TestCase):
    def setUp(self):
        self.contest = Contest(self)
        self.fifo = os.path.join(self.contest.root, "control")
        os.mkfifo(self.fifo)
        # Kept open for the whole test, so that a command written before the
        # server opens its end waits in the pipe instead of being dropped.
        self.control = os.open(self.fifo, os.O_RDWR)
        self.addCleanup(os.close, self.control)
        self.contest.start(env={"CONTEST_TEST_CONTROL": self.fifo})

    def switch(self, command):
        os.write(self.control, (command + "\n").encode())

    def test_close_hold_open_and_relogin(self):
        c = self.contest
        ann = c.logged_in("ann", "a")
        teacher = c.logged_in("teacher", "t")
        ann.recv_until(wire.MSG_PROBLEMS_LIST, allow=wire.PUSHED)  # the pass after the teacher's login
        # The teacher's login counts as in service until its completion line:
        # the closing below is one with no request in service.
        c.wait_for_log("teacher: Completed.\n")

        self.switch("close")
        for conn in (ann, teacher):
            code, payload = conn.recv_until(wire.MSG_SERVER_CLOSED, allow=wire.PUSHED)
            wire.parse_code_only(payload, code)
        c.wait_for_log("...Waiting for no busy threads...done.\n")
        # The users are forgotten in the closing's last hold of data_lock,
        # after that line.
        deadline = time.monotonic() + 30
        while not closing_forgot_the_users(c.read(".locks").decode()):
            self.assertLess(time.monotonic(), deadline, "the closing never left data_lock a second time")
            time.sleep(0.02)
        # The switch writes its lines without data_lock, so an update pass
        # still running may write between them, or around them.
        log = c.messages()
        closing = log.index("...Going to close the server.\n")
        self.assertIn("...Waiting for no busy threads...done.\n", log[closing:], log)

        # Requests read while closed are held: no answer at all.
        carol = c.connect()
        carol.send(wire.login_request("carol", "c", "pc"))
        ann.send(wire.description_request(1))
        self.assertTrue(silent_for(carol, 1.5))
        self.assertTrue(silent_for(ann, 0.1))

        self.switch("open")
        # The held description request is served for a connection whose user
        # was forgotten: it is told that it has no user, and stays. Its
        # thread may see the server open before the opening is announced, so
        # the answer may come first.
        ann_opened, _ = ann.expect(wire.MSG_SERVER_OPENED, wire.MSG_DESCRIPTION_ERROR)
        (teacher_opened,) = teacher.expect(wire.MSG_SERVER_OPENED)
        for payload in (ann_opened, teacher_opened):
            wire.parse_code_only(payload, wire.MSG_SERVER_OPENED)
        # The held login is served now that the server is open again.
        code, payload = carol.recv_until(wire.MSG_LOGIN_ACCEPTED)
        self.assertEqual(wire.parse_login_accepted(payload), 0)

        # Relogin with the connection's own login name: nothing is sent, and
        # the connection has its user again.
        ann.send(wire.relogin_request("ann"))
        ann.send(wire.problems_request())
        _, payload = ann.recv_until(wire.MSG_PROBLEMS_LIST, allow=wire.PUSHED)
        self.assertEqual([r.title for r in wire.parse_problems_list(payload)], ["Sum of Two", "Maximum"])
        self.assertFalse([code for code, _ in ann.received if code == wire.MSG_LOGIN_REFUSED])

        # Relogin for another user's name, and on a connection that never
        # logged in: reason 2, then the connection ends.
        stranger = c.connect()
        cases = [("another user's name", teacher, "ann"), ("never logged in", stranger, "teacher")]
        started = time.monotonic()
        for what, conn, name in cases:
            with self.subTest(what):
                conn.send(wire.relogin_request(name))
                code, payload = conn.recv_until(wire.MSG_LOGIN_REFUSED)
                self.assertEqual(wire.parse_login_refused(payload), wire.REFUSE_USER_REMOVED)
        for what, conn, name in cases:
            with self.subTest(what):
                expect_closing(self, conn, started)
        # ann keeps her entry after the others' refusals.
        ann.send(wire.problems_request())
        ann.recv_until(wire.MSG_PROBLEMS_LIST, allow=wire.PUSHED)

    def test_a_login_read_while_closed_waits_past_the_login_time(self):
        c = self.contest
        # Its thread reads from the start: the login is read as soon as it
        # comes, and then held while the server is closed.
        carol = c.connect()
        c.wait_for_log("Creating server thread...ok")
        self.switch("close")
        c.wait_for_log("...Waiting for no busy threads...done.\n")
        closed_at = len(c.messages())
        carol.send(wire.login_request("carol", "c", "pc"))
        deadline = time.monotonic() + 10.0
        while "...Receiving complete.\n" not in c.messages()[closed_at:]:
            self.assertLess(time.monotonic(), deadline, "the login was not read")
            time.sleep(0.05)
        # Past the 30 s a connection has to send its whole login.
        try:
            silent = silent_for(carol, LOGIN_TIME + 5.0)
        except wire.ConnectionClosed:
            self.fail("the held login was cut off")
        self.assertTrue(silent, "the held login was answered while the server was closed")
        self.switch("open")
        code, payload = carol.recv_until(wire.MSG_LOGIN_ACCEPTED)
        self.assertEqual(wire.parse_login_accepted(payload), 0)
        self.assertNotIn("no login within", c.messages())

    def test_open_runs_a_problems_update_pass(self):
        c = self.contest
        ann = c.logged_in("ann", "a")
        self.switch("close")
        ann.recv_until(wire.MSG_SERVER_CLOSED, allow=wire.PUSHED)
        self.switch("open")
        ann.recv_until(wire.MSG_SERVER_OPENED)
        opening = "...Going to open the server for the public use.\n"
        c.wait_for_log(opening)
        deadline = time.monotonic() + 10
        while "...Going to send the problems updates to the clients.\n" not in c.messages().split(opening, 1)[1]:
            self.assertLess(time.monotonic(), deadline, c.messages())
            time.sleep(0.05)


def closing_left_the_lock(trace):
    """Whether the lock trace shows the closing's first hold of data_lock, in
    which it marks the server closed, as ended."""
    taken = re.search(r"close_server\(\) in thread (\d+): obtained the lock\n", trace)
    return bool(taken) and "close_server() in thread %s: unlocked\n" % taken.group(1) in trace[taken.end():]


def closing_forgot_the_users(trace):
    """Whether the lock trace shows the closing's second hold of data_lock, in
    which it forgets the users, as ended."""
    return len(re.findall(r"close_server\(\) in thread \d+: unlocked\n", trace)) >= 2


class HeldRequestsTest(unittest.TestCase):
    """Requests read while the closing waits for a judgement in service are
    held; they were sent by logged-in users, and are served as theirs after
    the reopening, with the real checker."""

    def test_requests_held_over_a_closing_are_served_as_their_users(self):
        c = DemoContest()
        self.addCleanup(c.stop)
        fifo = os.path.join(c.root, "control")
        os.mkfifo(fifo)
        control = os.open(fifo, os.O_RDWR)
        self.addCleanup(os.close, control)
        c.start(env={"CONTEST_TEST_CONTROL": fifo})
        ann, bob, eve = (c.logged_in(name, password) for name, password in
                         (("ann", "apple"), ("bob", "banana"), ("eve", "cherry")))
        for conn in (ann, bob, eve):
            self.addCleanup(conn.close)

        # A judgement of several seconds keeps the closing waiting.
        ann.send(wire.submit_request(SUM, "cpp", SLOW_SUM))
        self.assertEqual(texts_after(ann, 1), [ACKNOWLEDGEMENT])
        os.write(control, b"close\n")
        # The server is closed once the switch has left data_lock.
        deadline = time.monotonic() + 30
        while not closing_left_the_lock(c.read(".locks").decode()):
            self.assertLess(time.monotonic(), deadline, "the closing never left data_lock")
            time.sleep(0.02)
        self.assertNotIn("...Waiting for no busy threads...done.\n", c.messages())
        bob.send(wire.submit_request(SUM, "cpp", solution("sum.cpp")))
        eve.send(wire.description_request(SUM))

        # ann's verdict ends the judgement the closing waits for.
        ann.recv_until(wire.MSG_SERVER_CLOSED, timeout=120, allow=wire.PUSHED + (wire.MSG_TEXT,))
        for conn in (bob, eve):
            conn.recv_until(wire.MSG_SERVER_CLOSED, timeout=120, allow=wire.PUSHED)
        os.write(control, b"open\n")
        # The reopening's notice may come before or between bob's texts.
        bob_texts = bob.expect(wire.MSG_TEXT, wire.MSG_TEXT, timeout=120,
                               allow=wire.PUSHED + (wire.MSG_SERVER_OPENED,))
        self.assertEqual([ACKNOWLEDGEMENT, SUM_ACCEPTED],
                         [mask_measurements(wire.parse_text(text)) for text in bob_texts])
        self.assertEqual([r[3:] for r in c.records_of(2)], [("1", "1", "5", "5")])
        while True:
            code, payload = eve.recv(timeout=30)
            if code in (wire.MSG_DESCRIPTION_FILE, wire.MSG_DESCRIPTION_ERROR):
                break
        self.assertEqual(code, wire.MSG_DESCRIPTION_FILE, payload)
        self.assertEqual(wire.parse_description_file(payload)[0], "description.txt")


if __name__ == "__main__":
    unittest.main()
