"""The ranking update passes of the real server, seen by clients of several
groups: who gets which table after a submission, who is asked to hide the
ranking, a client that stops reading and then resets its connection, and
the fresh ranking after a relogin that follows a maintenance closing.

Submissions are judged by the scripted stand-in checker (first on PATH)."""

import os
import socket
import struct
import time
import unittest

import wire
from submission_server_test import (ACKNOWLEDGEMENT, SCRIPTED_CHECKER, SUM, DemoContest, quiet, scripted_report,
                                    scripted_source, submit)

# The demo has groups 0 Teachers (teacher) and 1 Pupils (ann, bob, eve).
GUESTS = "1 Guests\n"


def first_column(table):
    """The user names of a ranking table, heading row left out."""
    return sorted(row[0] for row in table.cells[1:])


def next_ranking(conn, timeout=10.0):
    _, payload = conn.recv_until(wire.MSG_RANKING, timeout=timeout, allow=(wire.MSG_PROBLEMS_LIST,))
    return wire.parse_ranking(payload)


def scripted_environment():
    return {"PATH": SCRIPTED_CHECKER + ":" + os.environ.get("PATH", "/usr/bin:/bin")}


class RankingsSentTest(unittest.TestCase):
    """send_rankings on. Group 2 is a crowd of 2000 users with 30 problems,
    whose table is far larger than a socket's buffers; group 3 holds guests.
    The maintenance switch is worked through CONTEST_TEST_CONTROL."""

    @classmethod
    def setUpClass(cls):
        crowd_users = "".join("2 1 c%04d x\n" % n for n in range(2000))
        cls.contest = DemoContest(groups="1 Crowd\n" + GUESTS, users=crowd_users + "3 1 gus g\n3 1 hal h\n",
                                  problems="2 1 sum\n" * 30)
        cls.addClassCleanup(cls.contest.stop)
        cls.fifo = os.path.join(cls.contest.root, "control")
        os.mkfifo(cls.fifo)
        # Kept open, so that a command written before the server opens its
        # end waits in the pipe.
        cls.control = os.open(cls.fifo, os.O_RDWR)
        cls.addClassCleanup(os.close, cls.control)
        cls.contest.start(env=dict(scripted_environment(), CONTEST_TEST_CONTROL=cls.fifo))

    def login(self, name, password):
        conn = self.contest.logged_in(name, password)
        self.addCleanup(conn.close)
        return conn

    def switch(self, command):
        os.write(self.control, (command + "\n").encode())

    def test_each_logged_in_client_gets_the_table_of_its_own_group(self):
        teacher, ann, gus = self.login("teacher", "teacher"), self.login("ann", "apple"), self.login("gus", "g")
        # Each has its first table before the submission: on a loaded
        # machine a pass may come after a pause longer than quiet's.
        for conn in (teacher, ann, gus):
            if wire.MSG_RANKING not in [code for code, _ in conn.received]:
                next_ranking(conn)
            quiet(conn)
        since = {conn: len(conn.received) for conn in (teacher, gus)}
        ack, _ = submit(ann, SUM, "cpp", scripted_source(0, scripted_report(5)))
        self.assertEqual(ack, ACKNOWLEDGEMENT)
        tables = {"ann": next_ranking(ann)}
        # The submission changes only the pupils' table: the others still
        # show theirs, and are not sent it again.
        for name, conn in (("teacher", teacher), ("gus", gus)):
            quiet(conn)
            self.assertNotIn(wire.MSG_RANKING, [code for code, _ in conn.received[since[conn]:]], name)
            tables[name] = wire.parse_ranking([p for code, p in conn.received if code == wire.MSG_RANKING][-1])
        self.assertEqual(first_column(tables["teacher"]), ["teacher"])
        self.assertEqual(first_column(tables["ann"]), ["ann", "bob", "eve"])
        self.assertEqual(first_column(tables["gus"]), ["gus", "hal"])
        # The pupils' table has the submission in it: ann first, one solved.
        pupils = tables["ann"]
        self.assertEqual(pupils.cells[0][:4], ["User", "A", "B", "C"])
        self.assertEqual(pupils.cells[1][0], "ann")
        self.assertEqual(pupils.cells[1][pupils.cells[0].index("Solved")], "1")

    def test_a_client_that_stops_reading_and_then_resets_holds_up_no_pass(self):
        c = self.contest
        # A crowd member that logs in and then reads nothing more, with a
        # small receive buffer: the crowd's tables, far larger than the
        # socket's buffers, pile up in its connection's queue.
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.settimeout(10.0)
        sock.connect(("127.0.0.1", wire.PORT))
        stalled = wire.Connection.from_socket(sock)
        self.addCleanup(stalled.close)
        stalled.send(wire.login_request("c0000", "x", "pc"))
        code, _ = stalled.recv()
        self.assertEqual(code, wire.MSG_LOGIN_ACCEPTED)

        # hal (a guest, after the crowd in every pass) submits again and
        # again; each recorded submission brings a problems and a ranking
        # pass, and each is answered at once.
        hal = self.login("hal", "h")
        source = scripted_source(0, scripted_report(1))
        # A pass held up by the stalled client would hold data_lock until its
        # connection is cut off after 30 s of taking nothing, and hal's next
        # request would wait as long; the crowd's passes themselves take
        # seconds on a loaded machine.
        for _ in range(5):
            started = time.monotonic()
            ack, _ = submit(hal, SUM, "cpp", source, timeout=25.0)
            self.assertEqual(ack, ACKNOWLEDGEMENT)
            self.assertLess(time.monotonic() - started, 15.0)

        # The reset ends the stuck connection; hal's next submission is
        # answered and the pass after it reaches hal.
        stalled.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        stalled.close()
        deadline = time.monotonic() + 10.0
        while "(user 'c0000'): connection closed.\n" not in c.messages():
            self.assertLess(time.monotonic(), deadline, "the reset connection was not ended")
            time.sleep(0.05)
        # The guests' table has no problem column, so hal's attempts leave
        # it as hal's client shows it: the passes after the submission reach
        # hal with its problems list and send no table again.
        ranking_pass = "...Going to send the ranking updates to the clients.\n"
        passes = c.messages().count(ranking_pass)
        since = len(hal.received)
        submit(hal, SUM, "cpp", source, timeout=10.0)
        hal.expect(wire.MSG_PROBLEMS_LIST, timeout=10.0)
        deadline = time.monotonic() + 10.0
        while c.messages().count(ranking_pass) == passes:
            self.assertLess(time.monotonic(), deadline, "no ranking pass followed")
            time.sleep(0.05)
        quiet(hal)
        self.assertNotIn(wire.MSG_RANKING, [code for code, _ in hal.received[since:]])
        tables = [wire.parse_ranking(p) for code, p in hal.received if code == wire.MSG_RANKING]
        self.assertEqual(first_column(tables[-1]), ["gus", "hal"])

    def test_a_relogin_after_maintenance_brings_a_fresh_ranking(self):
        bob = self.login("bob", "banana")
        quiet(bob)
        self.switch("close")
        bob.recv_until(wire.MSG_SERVER_CLOSED, allow=wire.PUSHED)
        self.switch("open")
        bob.recv_until(wire.MSG_SERVER_OPENED)
        # The pass that follows the reopening finds bob's connection without
        # a user: nothing comes until the relogin.
        since = len(bob.received)
        quiet(bob, 1.0)
        self.assertNotIn(wire.MSG_RANKING, [code for code, _ in bob.received[since:]])
        bob.send(wire.relogin_request("bob"))
        table = next_ranking(bob, timeout=5.0)
        self.assertEqual(first_column(table), ["ann", "bob", "eve"])
        self.assertNotIn(wire.MSG_LOGIN_REFUSED, [code for code, _ in bob.received[since:]])


class RankingsHiddenTest(unittest.TestCase):
    """send_rankings off: the teachers (group 0) still get their table, every
    other client is asked to hide its ranking and never gets a table."""

    @classmethod
    def setUpClass(cls):
        cls.contest = DemoContest(options={"send_rankings": "false"}, groups=GUESTS, users="2 1 gus g\n")
        cls.addClassCleanup(cls.contest.stop)
        cls.contest.start(env=scripted_environment())

    def test_only_group_zero_gets_its_table(self):
        c = self.contest
        teacher, ann, gus = (c.logged_in("teacher", "teacher"), c.logged_in("ann", "apple"),
                             c.logged_in("gus", "g"))
        for conn in (teacher, ann, gus):
            self.addCleanup(conn.close)
            quiet(conn)
        since = len(teacher.received)
        submit(ann, SUM, "cpp", scripted_source(0, scripted_report(5)))
        for name, conn in (("ann", ann), ("gus", gus)):
            with self.subTest(name):
                code, payload = conn.recv_until(wire.MSG_HIDE_RANKING, allow=(wire.MSG_PROBLEMS_LIST,))
                wire.parse_code_only(payload, code)
                quiet(conn)
                self.assertNotIn(wire.MSG_RANKING, [code for code, _ in conn.received])
        # The teachers' table holds no pupil, so the submission leaves it as
        # the teacher's client shows it, and it is not sent again.
        quiet(teacher)
        self.assertNotIn(wire.MSG_RANKING, [code for code, _ in teacher.received[since:]])
        tables = [wire.parse_ranking(p) for code, p in teacher.received if code == wire.MSG_RANKING]
        self.assertEqual(first_column(tables[-1]), ["teacher"])
        self.assertIn("...Requesting all clients to close the ranking windows.\n", c.messages())


if __name__ == "__main__":
    unittest.main()
