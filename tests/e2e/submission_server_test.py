"""Submissions to the real server, judged by the real checker or by the
scripted stand-in, driven by the independent wire driver: what the
contestant is sent, what the results file and "files/" hold afterwards, and
which requests close the connection.

The DemoContest helper here is shared with ranking_updates_test.py."""

import os
import re
import shutil
import socket
import struct
import time
import unittest

import wire
from contest_dir import ContestDir

SOURCE_ROOT = os.environ.get("CONTEST_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
DEMO = os.path.join(SOURCE_ROOT, "examples", "demo")
SOLUTIONS = os.path.join(SOURCE_ROOT, "examples", "solutions")
SCRIPTED_CHECKER = os.path.join(SOURCE_ROOT, "tests", "fixtures", "checkers", "scripted")

ACKNOWLEDGEMENT = "    The server has received your request.\nPlease wait while it is being processed.\n"
INVALID_PROBLEM = ("    Client specified invalid problem id. This is a bug in\n"
                   "client software. Please contact your teacher.\n")
CONTEST_OVER = "The contest is over.\n"
BAD_CONFIGURATION = ("Checker reported invalid command line arguments or configuration. "
                     "Please contact your teacher.\n")
CHECKER_FAILED = "Failed to run the checker. Please contact your teacher.\n"
SOURCE_TOO_LARGE = "The source file is too large: at most 256 KiB (262144 bytes) may be submitted.\n"
MAX_SOURCE_BYTES = 256 * 1024
WRONG_ANSWER = "WA - Wrong Answer.\n"
PRELIMINARY_FAILED = "Solution failed to pass preliminary tests.\n"
PRELIMINARY_PASSED = "Solution passed preliminary tests.\n"

CLOSING_DELAY = 10.0

# Demo problems, by index: 0 base, 1 sum, 2 max, all of group 1 (Pupils).
SUM = 1

# A results record as the server writes it: "%d %d %lf %d %d %d %d".
RECORD = re.compile(r"^(-?\d+) (-?\d+) (\d+\.\d{6}) ([01]) ([01]) (-?\d+) (-?\d+)$")

# Fails the first test of "Sum of Two" (2 3 gives 5), so the preliminary
# tests fail too.
WRONG_SUM = b"#include <cstdio>\nint main() { std::puts(\"0\"); return 0; }\n"


def solution(name):
    with open(os.path.join(SOLUTIONS, name), "rb") as f:
        return f.read()


def scripted_source(exit_code, report=""):
    """A source for the scripted checker: its exit code, then the report it writes."""
    return ("%d\n%s" % (exit_code, report)).encode()


def scripted_report(points, passed=True, profile="%team"):
    return ('<?xml version="1.0"?>\n<report verification-profile="%s" result="%s" points="%d">'
            '<compilation successful="true"/><tests>'
            '<group name="preliminary" passed="true" passed-tests="1"/>'
            '<group name="normal" passed="%s" passed-tests="3"/></tests></report>\n'
            % (profile, "OK" if passed else "WA", points, "true" if passed else "false"))


def current_minute():
    now = time.localtime()
    return now.tm_hour * 60 + now.tm_min


def zone_for_local_minute(minute):
    """A TZ value under which the local clock shows about that minute of the day now."""
    utc = time.gmtime()
    offset = (minute - (utc.tm_hour * 60 + utc.tm_min)) % 1440
    return "UTC-%02d:%02d" % (offset // 60, offset % 60)


class DemoContest(ContestDir):
    """A copy of the demo contest in a temporary directory, with extra
    groups, users and problems appended to its lists, and the server running
    there. Made once per test class: stop() ends the server and removes the
    copy."""

    def __init__(self, options=None, groups="", users="", problems=""):
        super().__init__(DEMO, "demo")
        os.remove(self.path("README.md"))
        os.makedirs(self.path("files"), exist_ok=True)
        self.append(".groups", groups)
        self.append(".users", users)
        self.append(".problems", problems)
        self.set_options(options or {})

    def stop(self):
        if self.server is not None:
            self.server.stop()
        self.remove()

    def results(self):
        """The results file's lines; each must be a well-formed record."""
        lines = self.read(".results").decode().splitlines()
        for line in lines:
            if not RECORD.match(line):
                raise AssertionError("malformed results record %r" % line)
        return lines

    def records_of(self, user_index):
        return [tuple(RECORD.match(line).groups()) for line in self.results()
                if int(RECORD.match(line).group(1)) == user_index]

    def listing(self):
        """Every file under the contest folder but the two trace files, with its size."""
        found = {}
        for folder, _, names in os.walk(self.dir):
            for name in names:
                path = os.path.relpath(os.path.join(folder, name), self.dir)
                if path not in (".messages", ".locks"):
                    found[path] = os.path.getsize(os.path.join(folder, name))
        return found

    def temporary_sources(self):
        return [name for name in os.listdir(self.path("files")) if "-temp." in name]

    def connect(self, timeout=30.0):
        return wire.Connection(timeout=timeout)

    def logged_in(self, name, password, conn=None, timeout=10.0):
        """A logged-in connection after its first problems list; retries while
        an ending connection of the same user still holds its entry."""
        deadline = time.monotonic() + timeout
        while True:
            conn = conn or self.connect()
            conn.send(wire.login_request(name, password, "pc"))
            code, payload = conn.recv()
            if code != wire.MSG_LOGIN_REFUSED or wire.parse_login_refused(payload) != wire.REFUSE_ALREADY_LOGGED_IN:
                break
            if time.monotonic() > deadline:
                raise AssertionError("%s stayed logged in" % name)
            conn.close()
            conn = None
            time.sleep(0.2)
        if code != wire.MSG_LOGIN_ACCEPTED:
            raise AssertionError("login of %s: code %d %r" % (name, code, payload))
        conn.recv_until(wire.MSG_PROBLEMS_LIST, allow=wire.PUSHED)
        return conn


def texts_after(conn, count, timeout=60.0):
    """The next count msg_text texts on the connection; only pushed updates may come between."""
    return [wire.parse_text(payload)
            for payload in conn.expect(*[wire.MSG_TEXT] * count, timeout=timeout, allow=wire.PUSHED)]


def submit(conn, problem_index, extension, source, timeout=60.0):
    """Sends a submission; returns the acknowledgement and the final text."""
    conn.send(wire.submit_request(problem_index, extension, source))
    return tuple(texts_after(conn, 2, timeout))


def quiet(conn, seconds=0.5):
    """Reads until nothing has arrived for that long."""
    while True:
        try:
            conn.recv(timeout=seconds)
        except socket.timeout:
            return


def mask_measurements(text):
    return re.sub(r"\(CPU time: \d+ms, memory: \d+KB\)", "(CPU time: #ms, memory: #KB)", text)


def run_lines(first, count):
    return "".join("%d - OK (CPU time: #ms, memory: #KB)\n" % n for n in range(first, first + count))


# The brief report (report_detail=1) of a solution that passes the one
# preliminary and all five normal tests of "Sum of Two".
SUM_ACCEPTED = ("OK - Solution passed all tests.\n\n"
                "  Tests in group 'preliminary':\n" + run_lines(1, 1) +
                "  Tests in group 'normal':\n" + run_lines(1, 5) +
                "\n5 point(s) gained.\n")

EXTRA_USERS = "".join("1 1 p%d p%d\n" % (n, n) for n in range(1, 13))


def pupil_index(n):
    """The user index of the extra pupil pN: four demo users come first."""
    return 3 + n


class JudgingTest(unittest.TestCase):
    """The real checker on the demo problems, with keep_all_solutions off."""

    @classmethod
    def setUpClass(cls):
        cls.contest = DemoContest(users=EXTRA_USERS)
        cls.addClassCleanup(cls.contest.stop)
        cls.contest.start()

    def login(self, name, password):
        conn = self.contest.logged_in(name, password)
        self.addCleanup(conn.close)
        return conn

    def test_accepted_solution_is_answered_recorded_kept_and_marked_solved(self):
        c = self.contest
        conn = self.login("ann", "apple")
        source = solution("sum.cpp")
        before = current_minute()
        ack, report = submit(conn, SUM, "cpp", source)
        after = current_minute()
        self.assertEqual(ack, ACKNOWLEDGEMENT)
        self.assertEqual(mask_measurements(report), SUM_ACCEPTED)

        records = c.records_of(1)
        self.assertEqual(len(records), 1)
        user, problem, day_time, preliminary, normal, passed, points = records[0]
        self.assertEqual((problem, preliminary, normal, passed, points), ("1", "1", "1", "5", "5"))
        self.assertIn(round(float(day_time) * 1440), (before, after))
        self.assertEqual(c.read("files/ann-1.cpp"), source)
        self.assertEqual(c.temporary_sources(), [])

        _, payload = conn.recv_until(wire.MSG_PROBLEMS_LIST, allow=(wire.MSG_RANKING, wire.MSG_HIDE_RANKING))
        solved = {r.index: r.solved for r in wire.parse_problems_list(payload)}
        self.assertEqual(solved, {0: 0, 1: 1, 2: 0})
        log = c.messages()
        self.assertIn("   ann: Problem: 'sum'\n", log)
        self.assertIn("   ann: Preliminary tests passed: true, normal tests passed: true.\n", log)

    def test_two_clients_submitting_at_once_get_their_own_reports(self):
        c = self.contest
        first, second = self.login("p1", "p1"), self.login("p2", "p2")
        lines_before = len(c.results())
        first.send(wire.submit_request(SUM, "cpp", solution("sum.cpp")))
        second.send(wire.submit_request(SUM, "cpp", WRONG_SUM))
        first_texts = texts_after(first, 2)
        second_texts = texts_after(second, 2)
        self.assertEqual(mask_measurements(first_texts[1]), SUM_ACCEPTED)
        self.assertTrue(second_texts[1].startswith(WRONG_ANSWER), second_texts[1])
        results = c.results()
        self.assertEqual(len(results), lines_before + 2)
        self.assertEqual([r[3:5] for r in c.records_of(pupil_index(1))], [("1", "1")])
        # A team run counts the preliminary tests as passed.
        self.assertEqual([r[3:5] for r in c.records_of(pupil_index(2))], [("1", "0")])
        self.assertEqual(c.temporary_sources(), [])

    def test_malformed_submissions_get_the_acknowledgement_and_lose_the_connection(self):
        c = self.contest
        source = solution("sum.cpp")

        def raw(index, ext_bytes, ext_length, source_length, body=source):
            return struct.pack("<iiii", wire.MSG_SUBMIT, index, ext_length, source_length) + ext_bytes + body

        cases = [
            # (what, payload, texts expected before the closing)
            ("slash in the extension", wire.submit_request(SUM, "c/x", source), [ACKNOWLEDGEMENT]),
            ("parent folder as extension", wire.submit_request(SUM, "../c", source), [ACKNOWLEDGEMENT]),
            ("empty extension", wire.submit_request(SUM, "", source), [ACKNOWLEDGEMENT]),
            ("extension length one more", raw(SUM, b"cpp\0", 4, len(source)), [ACKNOWLEDGEMENT]),
            ("extension length one less", raw(SUM, b"cpp\0", 2, len(source)), [ACKNOWLEDGEMENT]),
            ("source length one more", raw(SUM, b"cpp\0", 3, len(source) + 1), [ACKNOWLEDGEMENT]),
            ("huge source length", raw(SUM, b"cpp\0", 3, 0x7FFFFFFF), [ACKNOWLEDGEMENT]),
            ("invalid problem index", wire.submit_request(-1, "cpp", source), [ACKNOWLEDGEMENT, INVALID_PROBLEM]),
        ]
        before = c.listing()
        conns = []
        for n, (what, payload, _) in enumerate(cases, start=3):
            conn = self.login("p%d" % n, "p%d" % n)
            quiet(conn, 0.2)
            conn.received.clear()
            conns.append(conn)
        started = time.monotonic()
        for conn, (_, payload, _) in zip(conns, cases):
            conn.send(payload)
        for conn, (what, _, expected) in zip(conns, cases):
            with self.subTest(what):
                self.assertTrue(conn.closed_within(CLOSING_DELAY + 5 - (time.monotonic() - started)),
                                "connection was not closed")
                self.assertGreaterEqual(time.monotonic() - started, CLOSING_DELAY - 1.0)
                codes = [code for code, _ in conn.received]
                self.assertEqual(codes[-1], wire.MSG_CONNECTION_CLOSING)
                texts = [wire.parse_text(p) for code, p in conn.received if code == wire.MSG_TEXT]
                self.assertEqual(texts, expected)
        self.assertEqual(c.listing(), before, "a malformed submission left a file behind")
        self.assertIn("    p3: Invalid packet.\n", c.messages())


class PersonalContest:
    """A personal contest: the pupils' sources are judged with "%personal",
    so a source that fails the preliminary tests counts as failing them (a
    team run counts them as passed whatever its groups say), and the pupils'
    reports carry no points."""

    keep_all = None

    @classmethod
    def setUpClass(cls):
        cls.contest = DemoContest(options={"personal": "true", "keep_all_solutions": cls.keep_all})
        cls.addClassCleanup(cls.contest.stop)
        cls.contest.start()

    def judge(self, name, password, source, outcome):
        conn = self.contest.logged_in(name, password)
        self.addCleanup(conn.close)
        ack, report = submit(conn, SUM, "cpp", source)
        self.assertEqual(ack, ACKNOWLEDGEMENT)
        self.assertTrue(report.startswith(outcome), report)
        self.assertNotIn("point(s) gained", report)
        return report


class KeepPassedSolutionsTest(PersonalContest, unittest.TestCase):
    keep_all = "false"

    def test_only_sources_that_pass_the_preliminary_tests_are_kept(self):
        c = self.contest
        cases = [
            # (what, user, password, user index, source, first line of the report, kept)
            ("preliminary failed", "bob", "banana", 2, WRONG_SUM, PRELIMINARY_FAILED, False),
            ("preliminary passed, normal failed", "eve", "cherry", 3, solution("sum_wrong.cpp"),
             PRELIMINARY_PASSED, True),
        ]
        for what, name, password, index, source, outcome, kept in cases:
            with self.subTest(what):
                self.judge(name, password, source, outcome)
                records = c.records_of(index)
                self.assertEqual([r[3:5] for r in records], [("1" if kept else "0", "0")])
                kept_path = "files/%s-1.cpp" % name
                self.assertEqual(os.path.exists(c.path(kept_path)), kept)
                if kept:
                    self.assertEqual(c.read(kept_path), source)
        self.assertEqual(c.temporary_sources(), [])


class KeepAllSolutionsTest(PersonalContest, unittest.TestCase):
    keep_all = "true"

    def test_a_source_that_fails_the_preliminary_tests_is_kept_too(self):
        c = self.contest
        self.judge("bob", "banana", WRONG_SUM, PRELIMINARY_FAILED)
        self.assertEqual([r[3:5] for r in c.records_of(2)], [("0", "0")])
        self.assertEqual(c.read("files/bob-1.cpp"), WRONG_SUM)
        self.assertEqual(c.temporary_sources(), [])


class ContestOverTest(unittest.TestCase):
    """The server's clock is set to about noon (through TZ) and the contest
    ended at 06:00. The teacher (group 0) may log in at any time."""

    @classmethod
    def setUpClass(cls):
        cls.contest = DemoContest(options={"end_time": "45000.250000"})
        cls.addClassCleanup(cls.contest.stop)
        cls.contest.start(env={"TZ": zone_for_local_minute(720)})

    def test_submission_after_the_end_is_refused_and_the_connection_stays(self):
        c = self.contest
        conn = c.logged_in("teacher", "teacher")
        self.addCleanup(conn.close)
        quiet(conn)
        before = c.listing()
        results = c.read(".results")
        ranking_pass = "...Going to send the ranking updates to the clients.\n"
        passes = c.messages().count(ranking_pass)
        ack, text = submit(conn, SUM, "cpp", solution("sum.cpp"))
        self.assertEqual((ack, text), (ACKNOWLEDGEMENT, CONTEST_OVER))
        # The request counts as served: the problems and ranking updates
        # follow, and the connection answers further requests. The ranking
        # did not change, and the client that shows it is not sent it again.
        conn.expect(wire.MSG_PROBLEMS_LIST)
        deadline = time.monotonic() + 10.0
        while c.messages().count(ranking_pass) == passes:
            self.assertLess(time.monotonic(), deadline, "no ranking pass followed")
            time.sleep(0.05)
        conn.send(wire.problems_request())
        _, payload = conn.recv_until(wire.MSG_PROBLEMS_LIST)
        self.assertEqual(wire.parse_problems_list(payload), [])
        self.assertEqual(c.read(".results"), results)
        self.assertEqual(c.listing(), before)
        self.assertIn("teacher: The contest is over.\n", c.messages())


class TeachersFileNamesTest(unittest.TestCase):
    """Problem folders as a teacher fills them, with description files named
    in any letter case: each is found, in the order doc, rtf, txt, and the
    real checker still judges the problem."""

    @classmethod
    def setUpClass(cls):
        cls.contest = DemoContest()
        cls.addClassCleanup(cls.contest.stop)
        c = cls.contest
        c.documents = {}
        for problem, names in (("base", ["Description.TXT", "DESCRIPTION.Rtf"]),
                               ("sum", ["Description.TXT"]),
                               ("max", ["description.txt", "DESCRIPTION.DOC", "Description.doc"])):
            os.remove(c.path(problem + "/description.txt"))
            for name in names:
                c.documents[problem, name] = ("%s of %s\r\n" % (name, problem)).encode()
                c.write(problem + "/" + name, c.documents[problem, name])
        cls.contest.start()

    def test_descriptions_are_found_whatever_the_letter_case_and_sum_is_judged(self):
        c = self.contest
        conn = c.logged_in("ann", "apple")
        self.addCleanup(conn.close)
        cases = [
            ("rtf before txt", 0, "base", "DESCRIPTION.Rtf"),
            ("txt alone", 1, "sum", "Description.TXT"),
            ("doc first; of two, the first in name order", 2, "max", "DESCRIPTION.DOC"),
        ]
        for what, index, problem, name in cases:
            with self.subTest(what):
                conn.send(wire.description_request(index))
                _, payload = conn.recv_until(wire.MSG_DESCRIPTION_FILE, allow=wire.PUSHED)
                self.assertEqual(wire.parse_description_file(payload),
                                 wire.DescriptionFile(name, c.documents[problem, name]))
                self.assertIn("\tFound description in '%s/%s'.\n" % (problem, name), c.messages())
        _, report = submit(conn, SUM, "cpp", solution("sum.cpp"))
        self.assertEqual(mask_measurements(report), SUM_ACCEPTED)


class FakeCheckerTest(unittest.TestCase):
    """A copy of the server in a folder of its own, where "check" is the
    scripted stand-in; with it gone, the server finds no checker at all,
    neither on PATH nor beside itself."""

    @classmethod
    def setUpClass(cls):
        cls.contest = DemoContest(users=EXTRA_USERS)
        cls.addClassCleanup(cls.contest.stop)
        cls.programs = os.path.join(cls.contest.root, "programs")
        os.makedirs(cls.programs)
        server = os.path.join(cls.programs, "server")
        shutil.copy2(os.path.join(os.environ["CONTEST_BIN"], "server"), server)
        cls.checker = os.path.join(cls.programs, "check")
        os.symlink(os.path.join(SCRIPTED_CHECKER, "check"), cls.checker)
        cls.contest.start(program=server, env={"PATH": cls.programs + ":/usr/bin:/bin"})

    def setUp(self):
        if not os.path.lexists(self.checker):
            os.symlink(os.path.join(SCRIPTED_CHECKER, "check"), self.checker)

    def login(self, name, password):
        conn = self.contest.logged_in(name, password)
        self.addCleanup(conn.close)
        return conn

    def test_exit_200_is_a_configuration_error_and_records_nothing(self):
        c = self.contest
        conn = self.login("p1", "p1")
        results = c.read(".results")
        ack, text = submit(conn, SUM, "cpp", scripted_source(200, scripted_report(5)))
        self.assertEqual((ack, text), (ACKNOWLEDGEMENT, BAD_CONFIGURATION))
        self.assertEqual(c.read(".results"), results)
        self.assertFalse(os.path.exists(c.path("files/p1-1.cpp")))
        self.assertEqual(c.temporary_sources(), [])

    def test_exit_10_shows_the_report_and_records_nothing(self):
        c = self.contest
        conn = self.login("p2", "p2")
        results = c.read(".results")
        ack, text = submit(conn, SUM, "cpp", scripted_source(10, scripted_report(4, passed=False)))
        self.assertEqual(ack, ACKNOWLEDGEMENT)
        self.assertEqual(text, "WA - Wrong Answer.\n\n  Tests in group 'preliminary':\n  Tests in group 'normal':\n"
                               "\n4 point(s) gained.\n")
        self.assertEqual(c.read(".results"), results)
        self.assertFalse(os.path.exists(c.path("files/p2-1.cpp")))

    def test_scripted_verdict_is_recorded(self):
        c = self.contest
        conn = self.login("p3", "p3")
        ack, text = submit(conn, SUM, "c", scripted_source(0, scripted_report(7)))
        self.assertEqual(text, "OK - Solution passed all tests.\n\n  Tests in group 'preliminary':\n"
                               "  Tests in group 'normal':\n\n7 point(s) gained.\n")
        self.assertEqual([r[3:] for r in c.records_of(pupil_index(3))], [("1", "1", "3", "7")])
        self.assertEqual(c.read("files/p3-1.c"), scripted_source(0, scripted_report(7)))

    def test_large_sources_are_refused_and_only_compiled_languages_are_kept(self):
        c = self.contest
        conn = self.login("p5", "p5")
        results = c.read(".results")

        def passing_source(size):
            # Padded with an XML comment after the report, which the server reads past.
            head = scripted_source(0, scripted_report(5))
            return head + b"<!--" + b"x" * (size - len(head) - 8) + b"-->\n"

        # Six sources of 300 KiB, in every language the checker compiles and one it does not.
        for extension in ("cpp", "c", "pas", "dpr", "CPP", "zz9"):
            with self.subTest(extension):
                source = passing_source(300 * 1024)
                self.assertEqual(submit(conn, SUM, extension, source), (ACKNOWLEDGEMENT, SOURCE_TOO_LARGE))
        self.assertEqual(c.read(".results"), results)
        self.assertEqual(sorted(name for name in os.listdir(c.path("files")) if name.startswith("p5-")), [])
        self.assertIn("    p5: The source file is too large (307200 bytes).\n", c.messages())

        cases = [
            # (what, extension, size, kept)
            ("a source of the bound itself", "cpp", MAX_SOURCE_BYTES, True),
            ("upper-case extension of a compiled language", "C", 1000, True),
            ("made-up extension", "zz9", 1000, False),
        ]
        for what, extension, size, kept in cases:
            with self.subTest(what):
                source = passing_source(size)
                ack, text = submit(conn, SUM, extension, source)
                self.assertTrue(text.startswith("OK - Solution passed all tests."), text)
                # Kept under the extension in lower case.
                self.assertEqual(os.path.exists(c.path("files/p5-1." + extension.lower())), kept)
        self.assertEqual(len(c.records_of(pupil_index(5))), len(cases))
        self.assertEqual(max(size for name, size in c.listing().items() if name.startswith("files/")),
                         MAX_SOURCE_BYTES)
        self.assertEqual(c.temporary_sources(), [])

    def test_missing_checker_is_told_and_leaves_no_temporary_file(self):
        c = self.contest
        os.remove(self.checker)
        conn = self.login("p4", "p4")
        results = c.read(".results")
        ack, text = submit(conn, SUM, "cpp", scripted_source(0, scripted_report(5)))
        self.assertEqual((ack, text), (ACKNOWLEDGEMENT, CHECKER_FAILED))
        self.assertEqual(c.temporary_sources(), [])
        self.assertEqual(c.read(".results"), results)
        self.assertIn("    p4: Failed to run the checker.\n", c.messages())


if __name__ == "__main__":
    unittest.main()
