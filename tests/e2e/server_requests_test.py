"""The real server program against the independent wire driver: login with
every refusal reason, the problems list, description downloads, password
changes, unknown codes, malformed packets and requests of a connection that
has no user.

The Contest helper here is shared by the other server_*_test.py files."""

import os
import socket
import stat
import time
import unittest

import wire
from contest_dir import ContestDir

FIXTURE = os.path.join(os.environ.get("CONTEST_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..")),
                       "tests", "fixtures", "contest")

# The fixture has groups 0 Teachers and 1 Pupils, users teacher/t (group 0),
# ann/a (group 1, solved problem 0) and the removed bob/b, problems sum and max
# of group 1. These lines are added to it.
EXTRA_GROUPS = "1 Guests\n0 Closed\n"
EXTRA_USERS = "1 1 carol c\n2 1 guest g\n3 1 orphan o\n1 1 dan d\n"
EXTRA_PROBLEMS = "0 1 base\n1 0 hidden\n"

# Descriptions: sum has both an .rtf and a .txt (the .rtf wins), max a .txt,
# base none. The bytes include zeros and both line ends, which must arrive
# unchanged.
SUM_RTF = b"{\\rtf1 Sum\r\n\x00\x01\xff\xe0\n}"
MAX_TXT = b"Maximum of numbers.\r\nLine two\n"

# Whole-day window for participants: 00:00 to 23:59.
ALL_DAY = {"start_time": "0.000000", "end_time": "0.999306"}

CLOSING_DELAY = 10.0


class Contest(ContestDir):
    """A copy of the fixture contest in a temporary directory, adjusted for
    these tests, and the server running in it; both go with the test."""

    def __init__(self, test, options=None):
        super().__init__(FIXTURE, "contest")
        test.addCleanup(self.remove)
        self.append(".groups", EXTRA_GROUPS)
        self.append(".users", EXTRA_USERS)
        self.append(".problems", EXTRA_PROBLEMS)
        self.write("base/.config", b"title=Base\nntests=2\n")
        self.write("hidden/.config", b"title=Hidden\nntests=1\n")
        self.write("sum/description.rtf", SUM_RTF)
        self.write("sum/description.txt", b"not this one")
        self.write("max/description.txt", MAX_TXT)
        self.set_options(dict(ALL_DAY, **(options or {})))
        self.test = test

    def start(self, env=None):
        server = super().start(env=env)
        self.test.addCleanup(server.stop)
        return server

    def connect(self, timeout=10.0):
        conn = wire.Connection(timeout=timeout)
        self.test.addCleanup(conn.close)
        return conn

    def login(self, name, password, host="pc1", conn=None):
        """A connection with the login sent; returns (conn, code, payload) of the first reply."""
        conn = conn or self.connect()
        conn.send(wire.login_request(name, password, host))
        code, payload = conn.recv()
        return conn, code, payload

    def logged_in(self, name, password):
        """A logged-in connection, after its first problems list."""
        conn, code, payload = self.login(name, password)
        self.test.assertEqual(code, wire.MSG_LOGIN_ACCEPTED, "login of %s: %r" % (name, payload))
        self.test.assertEqual(wire.parse_login_accepted(payload), 0)
        conn.recv_until(wire.MSG_PROBLEMS_LIST, allow=wire.PUSHED)
        return conn

    def login_once_free(self, name, password, timeout=10.0):
        """Logs in, retrying while an ending connection of the same user still
        holds its entry; returns the connection after its first problems list."""
        deadline = time.monotonic() + timeout
        while True:
            conn, code, payload = self.login(name, password)
            if code != wire.MSG_LOGIN_REFUSED or wire.parse_login_refused(payload) != wire.REFUSE_ALREADY_LOGGED_IN:
                break
            self.test.assertLess(time.monotonic(), deadline, "%s stayed logged in" % name)
            conn.close()
            time.sleep(0.2)
        self.test.assertEqual(code, wire.MSG_LOGIN_ACCEPTED, "login of %s: %r" % (name, payload))
        conn.recv_until(wire.MSG_PROBLEMS_LIST, allow=wire.PUSHED)
        return conn

    def wait_for_log(self, text, timeout=30.0):
        deadline = time.monotonic() + timeout
        while text not in self.messages():
            if time.monotonic() > deadline:
                self.test.fail("%r never appeared in .messages:\n%s" % (text, self.messages()))
            time.sleep(0.05)


def silent_for(conn, seconds):
    """True when nothing arrives on the connection for that long."""
    try:
        conn.recv(timeout=seconds)
    except socket.timeout:
        return True
    return False


def answer(conn, code):
    """The payload of the reply with code on a logged-in connection. Updates
    pushed meanwhile are passed over; any other message before it fails the
    test (wire.UnexpectedMessage), as does its not coming in time."""
    (payload,) = conn.expect(code, allow=wire.PUSHED)
    return payload


def expect_closing(test, conn, started, low=CLOSING_DELAY - 1.0, high=CLOSING_DELAY + 4.0):
    """The server ends the connection with msg_connection_closing about ten
    seconds after started (time.monotonic())."""
    test.assertTrue(conn.closed_within(high - (time.monotonic() - started)), "connection was not closed")
    elapsed = time.monotonic() - started
    test.assertGreaterEqual(elapsed, low)
    test.assertEqual([code for code, _ in conn.received][-1:], [wire.MSG_CONNECTION_CLOSING])


class LoginTest(unittest.TestCase):
    def setUp(self):
        self.contest = Contest(self)
        self.contest.start()

    def test_refusal_reasons_in_their_situations(self):
        c = self.contest
        first = c.logged_in("teacher", "t")
        cases = [
            # (what, login name, password, version, reason)
            ("wrong version word, right name and password", "ann", "a", wire.PROTOCOL_VERSION + 1,
             wire.REFUSE_BAD_VERSION),
            ("unknown login name", "nobody", "x", wire.PROTOCOL_VERSION, wire.REFUSE_UNKNOWN_LOGIN),
            ("removed user", "bob", "b", wire.PROTOCOL_VERSION, wire.REFUSE_UNKNOWN_LOGIN),
            ("user of a removed group", "orphan", "o", wire.PROTOCOL_VERSION, wire.REFUSE_UNKNOWN_LOGIN),
            ("login names are case-sensitive", "Ann", "a", wire.PROTOCOL_VERSION, wire.REFUSE_UNKNOWN_LOGIN),
            ("wrong password", "ann", "A", wire.PROTOCOL_VERSION, wire.REFUSE_BAD_PASSWORD),
            ("password prefix", "teacher", "", wire.PROTOCOL_VERSION, wire.REFUSE_BAD_PASSWORD),
            ("already logged in elsewhere", "teacher", "t", wire.PROTOCOL_VERSION, wire.REFUSE_ALREADY_LOGGED_IN),
        ]
        started = time.monotonic()
        conns = []
        for what, name, password, version, reason in cases:
            with self.subTest(what):
                conn = c.connect()
                conn.send(wire.login_request(name, password, "pc", version=version))
                code, payload = conn.recv()
                self.assertEqual(code, wire.MSG_LOGIN_REFUSED)
                self.assertEqual(wire.parse_login_refused(payload), reason)
                conns.append(conn)
        # Every refused connection ends with msg_connection_closing after its
        # delay; the first connection keeps its entry and still gets answers.
        for conn in conns:
            self.assertTrue(conn.closed_within(CLOSING_DELAY + 5 - (time.monotonic() - started)))
            self.assertEqual(conn.received[-1][0], wire.MSG_CONNECTION_CLOSING)
        first.send(wire.problems_request())
        self.assertEqual([r.title for r in wire.parse_problems_list(answer(first, wire.MSG_PROBLEMS_LIST))],
                         ["Base"])
        log = c.messages()
        self.assertIn("\tClient requested invalid protocol version.\n", log)
        self.assertIn("\tInvalid login name: 'nobody'.\n", log)
        self.assertIn("\tUser 'teacher' is already logged in.\n", log)

    def test_passwords_are_not_written_to_the_log(self):
        c = self.contest
        c.login("ann", "Secret-Guess")
        c.logged_in("carol", "c")
        c.wait_for_log("User 'carol' authorized.")
        log = c.messages()
        self.assertNotIn("Secret-Guess", log)
        self.assertIn("'ann'", log)

    def test_malformed_login_gets_no_reply_and_is_closed_after_ten_seconds(self):
        c = self.contest
        good = wire.login_request("ann", "a", "pc")
        # The password length field (bytes 12..15) off by one.
        bad = good[:12] + (2).to_bytes(4, "little") + good[16:]
        conn = c.connect()
        started = time.monotonic()
        conn.send(bad)
        expect_closing(self, conn, started)
        self.assertEqual([code for code, _ in conn.received], [wire.MSG_CONNECTION_CLOSING])
        self.assertIn("\tInvalid packet.\n", c.messages())

    def test_bad_header_then_valid_login_is_accepted(self):
        c = self.contest
        conn = c.connect()
        conn.send_raw(b"garbage!" + (4).to_bytes(4, "little"))
        time.sleep(0.5)
        conn.send(wire.login_request("ann", "a", "pc"))
        code, payload = conn.recv()
        self.assertEqual(code, wire.MSG_LOGIN_ACCEPTED)

    def test_unknown_codes_get_no_reply_and_close_the_connection(self):
        c = self.contest
        cases = [("code 1", (1).to_bytes(4, "little")), ("code 99", (99).to_bytes(4, "little")),
                 ("payload shorter than a code", b"\x00\x00")]
        conns = []
        started = time.monotonic()
        for what, payload in cases:
            conn = c.connect()
            conn.send(payload)
            conns.append((what, conn))
        for what, conn in conns:
            with self.subTest(what):
                expect_closing(self, conn, started)
                self.assertEqual([code for code, _ in conn.received], [wire.MSG_CONNECTION_CLOSING])
        self.assertIn("unknown message, aborting.\n", c.messages())

    def test_second_login_on_one_connection_for_another_user(self):
        c = self.contest
        conn = c.logged_in("ann", "a")
        conn.send(wire.login_request("teacher", "t", "pc"))
        answer(conn, wire.MSG_LOGIN_ACCEPTED)
        # Both users are now logged in: each refuses a further login.
        for name, password in (("ann", "a"), ("teacher", "t")):
            _, code, payload = c.login(name, password)
            self.assertEqual(wire.parse_login_refused(payload), wire.REFUSE_ALREADY_LOGGED_IN)


class LoginWindowTest(unittest.TestCase):
    """Participants (group 1) log in only inside the contest's hours; the other
    groups at any time. A window of one minute at 23:59 has not started for
    nearly the whole day, one at 00:00 is over; a test run in that very minute
    is skipped."""

    def check(self, window, minute, expected_reason):
        now = time.localtime()
        now_minute = now.tm_hour * 60 + now.tm_min
        if now_minute == minute or (now_minute == (minute + 1439) % 1440 and now.tm_sec > 50):
            self.skipTest("run too close to the window's minute")
        contest = Contest(self, options={"start_time": window, "end_time": window})
        contest.start()
        _, code, payload = contest.login("ann", "a")
        self.assertEqual(wire.parse_login_refused(payload), expected_reason)
        for name, password in (("teacher", "t"), ("guest", "g")):
            with self.subTest(name):
                contest.logged_in(name, password)
        self.assertIn("\tServer is closed for contest participants.\n", contest.messages())

    def test_participant_before_the_start(self):
        self.check("45000.999306", 1439, wire.REFUSE_NOT_STARTED)

    def test_participant_after_the_end(self):
        self.check("45000.000000", 0, wire.REFUSE_CONTEST_OVER)


class RequestsTest(unittest.TestCase):
    def setUp(self):
        self.contest = Contest(self)
        self.contest.start()

    def test_problems_lists_per_group_and_solved_flags(self):
        c = self.contest
        cases = [
            ("participant with a solved problem", "ann", "a",
             [wire.ProblemRecord(0, 1, "Sum of Two"), wire.ProblemRecord(1, 0, "Maximum")]),
            ("teacher", "teacher", "t", [wire.ProblemRecord(2, 0, "Base")]),
            ("group without problems", "guest", "g", []),
        ]
        for what, name, password, expected in cases:
            with self.subTest(what):
                conn = c.logged_in(name, password)
                conn.send(wire.problems_request())
                payload = answer(conn, wire.MSG_PROBLEMS_LIST)
                self.assertEqual(wire.parse_problems_list(payload), expected)
        # An empty list is the code and a zero count alone.
        self.assertEqual(payload, (264).to_bytes(4, "little") + bytes(4))

    def test_description_downloads(self):
        c = self.contest
        conn = c.logged_in("ann", "a")
        cases = [
            ("rtf before txt", 0, wire.DescriptionFile("description.rtf", SUM_RTF)),
            ("txt only", 1, wire.DescriptionFile("description.txt", MAX_TXT)),
        ]
        for what, index, expected in cases:
            with self.subTest(what):
                conn.send(wire.description_request(index))
                payload = answer(conn, wire.MSG_DESCRIPTION_FILE)
                self.assertEqual(wire.parse_description_file(payload), expected)
        # A problem of another group is not refused; it has no document.
        conn.send(wire.description_request(2))
        payload = answer(conn, wire.MSG_DESCRIPTION_ERROR)
        self.assertEqual(wire.parse_description_error(payload), "There is no description for this problem.")
        self.assertIn("\tFound description in 'sum/description.rtf'.\n", c.messages())

    def test_invalid_description_index_is_answered_and_closes_the_connection(self):
        c = self.contest
        conn = c.logged_in("ann", "a")
        started = time.monotonic()
        conn.send(wire.description_request(-1))
        payload = answer(conn, wire.MSG_DESCRIPTION_ERROR)
        self.assertEqual(wire.parse_description_error(payload),
                         "Client specified invalid problem id. This is a bug in client software. "
                         "Please contact your teacher.")
        expect_closing(self, conn, started)

    def test_password_change(self):
        c = self.contest
        conn = c.logged_in("ann", "a")
        before = c.read(".users")
        refused = [
            ("wrong current password", "x", "new"),
            ("blank in the new password", "a", "new pass"),
            ("tab in the new password", "a", "new\tpass"),
            ("line feed in the new password", "a", "new\npass"),
            ("carriage return in the new password", "a", "new\rpass"),
            ("other control character", "a", "new\x7fpass"),
        ]
        for what, current, new in refused:
            with self.subTest(what):
                conn.send(wire.change_password_request(current, new))
                payload = answer(conn, wire.MSG_PASSWORD_WRONG)
                wire.parse_code_only(payload, wire.MSG_PASSWORD_WRONG)
                self.assertEqual(c.read(".users"), before)
        # Shipped readable by everyone, the list is the server's alone once rewritten.
        os.chmod(c.path(".users"), 0o644)
        conn.send(wire.change_password_request("a", "n\u0436w"))
        wire.parse_code_only(answer(conn, wire.MSG_PASSWORD_CHANGED), wire.MSG_PASSWORD_CHANGED)
        self.assertIn(b"1 1 ann n\xe6w\n", c.read(".users"))
        self.assertEqual(stat.S_IMODE(os.stat(c.path(".users")).st_mode), 0o600)
        self.assertNotIn("n\u0436w", c.messages())
        # The new password logs in once the first connection is gone.
        conn.close()
        second = c.login_once_free("ann", "n\u0436w")
        # An empty password is allowed too.
        second.send(wire.change_password_request("n\u0436w", ""))
        wire.parse_code_only(answer(second, wire.MSG_PASSWORD_CHANGED), wire.MSG_PASSWORD_CHANGED)
        self.assertIn(b"1 1 ann \n", c.read(".users"))
        second.close()
        c.login_once_free("ann", "")

    def test_requests_without_a_user_are_answered_and_keep_the_connection(self):
        c = self.contest
        conn = c.connect()
        conn.send(wire.problems_request())
        self.assertTrue(silent_for(conn, 1.0))
        conn.send(wire.change_password_request("t", "other"))
        self.assertEqual(conn.recv()[0], wire.MSG_PASSWORD_WRONG)
        conn.send(wire.description_request(0))
        code, payload = conn.recv()
        self.assertEqual(code, wire.MSG_DESCRIPTION_ERROR)
        conn.send(wire.submit_request(0, "cpp", b"int main(){}"))
        # The acknowledgement, then the refusal; nothing is judged.
        self.assertIn("has received your request", wire.parse_text(conn.recv()[1]))
        self.assertEqual(wire.parse_text(conn.recv()[1]), "You are not logged in.\n")
        # The connection still works: a login on it is accepted.
        conn.send(wire.login_request("ann", "a", "pc"))
        self.assertEqual(conn.recv_until(wire.MSG_LOGIN_ACCEPTED)[0], wire.MSG_LOGIN_ACCEPTED)
        self.assertIn("unknown: Completed.\n", c.messages())
        self.assertIn(b"0 1 teacher t\n", c.read(".users"))


if __name__ == "__main__":
    unittest.main()
