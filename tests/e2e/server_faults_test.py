"""The real server under bad luck: a full disk under the results file, a
full or read-only contest folder under a password change, and kill -9 while
it rewrites the results file with checkers running."""

import ctypes
import errno
import os
import re
import shutil
import signal
import time
import unittest

import wire
from server_requests_test import Contest
from submission_server_test import SUM, SUM_ACCEPTED, DemoContest, mask_measurements, solution, submit

SOURCE_ROOT = os.environ.get("CONTEST_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPTED_CHECKER = os.path.join(SOURCE_ROOT, "tests", "fixtures", "checkers", "scripted")

STORE_FAILED = "Failed to store the source file. Please contact your teacher.\n"
RECORD = re.compile(r"^-?\d+ -?\d+ \d+\.\d{6} [01] [01] -?\d+ -?\d+$")
LEFTOVER = re.compile(r"^\.results\.tmp\.\d+\.\d+\.\d+$")


def report(preliminary, normal, points, profile="%team"):
    flag = lambda value: "true" if value else "false"
    return ('<?xml version="1.0"?>\n<report verification-profile="%s" result="%s" points="%d">'
            '<compilation successful="true"/><tests>'
            '<group name="preliminary" passed="%s" passed-tests="1"/>'
            '<group name="normal" passed="%s" passed-tests="3"/></tests></report>\n'
            % (profile, "OK" if normal else "WA", points, flag(preliminary), flag(normal)))


def results_lines(path):
    with open(path) as f:
        lines = f.read().splitlines()
    for line in lines:
        if not RECORD.match(line):
            raise AssertionError("malformed results record %r in %s" % (line, path))
    return lines


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("%s did not happen within %g s" % (what, seconds))
        time.sleep(0.05)


class _Mounts:
    """A mount namespace of this test program's own, where a small tmpfs
    can stand for a full disk."""
    CLONE_NEWNS = 0x00020000
    MS_REC, MS_PRIVATE = 0x4000, 0x40000
    MNT_DETACH = 2
    entered = False
    libc = ctypes.CDLL(None, use_errno=True)

    @classmethod
    def enter(cls):
        if cls.entered:
            return True
        if cls.libc.unshare(cls.CLONE_NEWNS) != 0:
            return False
        if cls.libc.mount(b"none", b"/", None, cls.MS_REC | cls.MS_PRIVATE, None) != 0:
            return False
        cls.entered = True
        return True

    @classmethod
    def tmpfs(cls, path, size):
        if cls.libc.mount(b"tmpfs", path.encode(), b"tmpfs", 0, ("size=%d" % size).encode()) != 0:
            raise OSError(ctypes.get_errno(), "mounting a tmpfs on %s" % path)

    @classmethod
    def read_only(cls, path, read_only=True):
        MS_REMOUNT, MS_RDONLY = 0x20, 0x1
        flags = MS_REMOUNT | (MS_RDONLY if read_only else 0)
        # A file of the folder open for writing at that moment (a line of a
        # trace being appended) makes the remount busy: try again shortly.
        deadline = time.monotonic() + 10.0
        while cls.libc.mount(None, path.encode(), None, flags, None) != 0:
            error = ctypes.get_errno()
            if error != errno.EBUSY or time.monotonic() > deadline:
                raise OSError(error, "remounting %s" % path)
            time.sleep(0.01)

    @classmethod
    def unmount(cls, path):
        cls.libc.umount2(path.encode(), cls.MNT_DETACH)


def fill(folder):
    """Writes into folder until it holds no more; returns the filler's path."""
    path = os.path.join(folder, "filler")
    with open(path, "wb", buffering=0) as f:
        try:
            while True:
                f.write(bytes(4096))
        except OSError:
            pass
    return path


class FullDiskTest(unittest.TestCase):
    def setUp(self):
        if not _Mounts.enter():
            self.skipTest("no mount namespace can be made here")

    def run_case(self, options, source_report, kept):
        contest = Contest(self, options=dict(options, results_file="disk/.results"))
        disk = contest.path("disk")
        os.makedirs(disk)
        _Mounts.tmpfs(disk, 256 * 1024)
        self.addCleanup(_Mounts.unmount, disk)
        shutil.copy(contest.path(".results"), os.path.join(disk, ".results"))
        contest.start(env={"PATH": SCRIPTED_CHECKER + ":" + os.environ.get("PATH", "/usr/bin:/bin")})
        ann = contest.logged_in("ann", "a")
        before = results_lines(os.path.join(disk, ".results"))
        kept_before = contest.read("files/ann-0.cpp")
        filler = fill(disk)

        source = ("0\n" + source_report).encode()
        ann.send(wire.submit_request(0, "cpp", source))
        texts = [wire.parse_text(p) for p in ann.expect(wire.MSG_TEXT, wire.MSG_TEXT, timeout=20.0, allow=wire.PUSHED)]
        self.assertEqual(texts[1], STORE_FAILED, "a text of success for an attempt that is not on disk")
        self.assertEqual(results_lines(os.path.join(disk, ".results")), before)
        log = contest.messages()
        self.assertIn("Failed to open the saved results file\n", log)
        self.assertIn("   ann: The attempt is not in the results file yet.\n", log)
        self.assertEqual(contest.read("files/ann-0.cpp"), source if kept else kept_before)

        # Room again: the attempt reaches the file with no new submission.
        os.remove(filler)
        wait_until(lambda: len(results_lines(os.path.join(disk, ".results"))) == len(before) + 1, 10.0,
                   "the retried save")
        after = results_lines(os.path.join(disk, ".results"))
        self.assertEqual(after[:-1], before)
        self.assertTrue(after[-1].startswith("1 0 "), after[-1])
        wait_until(lambda: "was written after an earlier failure" in contest.messages(), 5.0, "the line of the retry")
        texts_now = [p for code, p in ann.received if code == wire.MSG_TEXT]
        self.assertEqual(len(texts_now), 2, "nothing more is told to the contestant")

    def test_personal_contest_failed_preliminary(self):
        self.run_case({"personal": "true"}, report(False, False, 0, "%personal"), kept=False)

    def test_team_contest_accepted_solution(self):
        self.run_case({}, report(True, True, 5), kept=True)


class PasswordNotStoredTest(unittest.TestCase):
    """The whole demo contest on a disk of its own, which fills up or turns
    read-only; the server's log is kept on another disk, so that it can tell
    what happened."""

    def setUp(self):
        if not _Mounts.enter():
            self.skipTest("no mount namespace can be made here")

    def contest_on_its_own_disk(self):
        contest = DemoContest()
        self.addCleanup(contest.stop)
        copy = contest.dir + ".copy"
        shutil.copytree(contest.dir, copy)
        shutil.rmtree(contest.dir)
        os.makedirs(contest.dir)
        _Mounts.tmpfs(contest.dir, 2 * 1024 * 1024)
        self.addCleanup(_Mounts.unmount, contest.dir)
        shutil.copytree(copy, contest.dir, dirs_exist_ok=True)
        shutil.rmtree(copy)
        return contest

    def test_a_password_that_cannot_be_stored_is_refused_and_the_old_one_stays(self):
        def full_disk(folder):
            filler = fill(folder)
            return lambda: os.remove(filler)

        def read_only_folder(folder):
            _Mounts.read_only(folder)
            return lambda: _Mounts.read_only(folder, False)

        cases = [
            ("full disk", full_disk, "No space left on device"),
            ("read-only folder", read_only_folder, "Read-only file system"),
        ]
        for what, bad_luck, reason in cases:
            with self.subTest(what):
                c = self.contest_on_its_own_disk()
                c.start()
                self.addCleanup(lambda c=c: c.server.stop())
                ann = c.logged_in("ann", "apple")
                users = c.read(".users")
                log = os.path.join(c.root, "messages")
                trace = os.path.join(c.root, "locks")
                for name, target in ((".messages", log), (".locks", trace)):
                    open(target, "wb").close()
                    # Swapped in at once: the server may write a line meanwhile.
                    os.symlink(target, c.path(name + ".link"))
                    os.replace(c.path(name + ".link"), c.path(name))
                # The server keeps each log open until its next line finds the
                # name naming another file. Once both logs have lines on the
                # other disk, no file of the folder is open for writing (it can
                # turn read-only), and the old logs' room was given back before
                # the disk is filled.
                ann.send(wire.problems_request())
                wait_until(lambda: os.path.getsize(log) > 0 and os.path.getsize(trace) > 0, 20.0,
                           "the server's next lines in both logs")
                mend = bad_luck(c.dir)

                ann.send(wire.change_password_request("apple", "secret"))
                ann.expect(wire.MSG_PASSWORD_WRONG, timeout=20.0, allow=wire.PUSHED)
                ann.close()
                self.assertEqual(c.read(".users"), users)
                with open(log, encoding="cp1251") as f:
                    self.assertIn("password change request.\nFailed to open the users list.\n"
                                  "\tThe new password could not be stored (%s); the password stays unchanged.\n"
                                  % reason, f.read())
                # The old password holds, now and after a restart with room again.
                for restart in (False, True):
                    if restart:
                        c.server.stop()
                        mend()
                        c.start()
                    c.logged_in("ann", "apple").close()
                    with c.connect() as refused:
                        refused.send(wire.login_request("ann", "secret", "pc"))
                        self.assertEqual(wire.parse_login_refused(refused.expect(wire.MSG_LOGIN_REFUSED)[0]),
                                         wire.REFUSE_BAD_PASSWORD)
                # And the real checker judges on the disk that had no room.
                with c.logged_in("ann", "apple") as ann:
                    _, report = submit(ann, SUM, "cpp", solution("sum.cpp"))
                self.assertEqual(mask_measurements(report), SUM_ACCEPTED)
                self.assertEqual(c.read("files/ann-1.cpp"), solution("sum.cpp"))
                c.server.stop()


# A checker that sleeps as long as its source's first line says, then writes
# the rest of the source as its report.
SLEEPING_CHECKER = """#!/usr/bin/env python3
import sys, time
args = dict(zip(sys.argv[1::2], sys.argv[2::2]))
with open(args["--source"]) as f:
    seconds, report = f.read().split("\\n", 1)
time.sleep(float(seconds))
with open(args["--report"], "w") as f:
    f.write(report)
"""


def processes_mentioning(text):
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if text.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


class KilledServerTest(unittest.TestCase):
    """kill -9 while the results file is being rewritten, again and again."""

    def setUp(self):
        self.contest = Contest(self)
        programs = os.path.join(self.contest.root, "programs")
        os.makedirs(programs)
        self.checker = os.path.join(programs, "check")
        with open(self.checker, "w") as f:
            f.write(SLEEPING_CHECKER)
        os.chmod(self.checker, 0o755)
        self.env = {"PATH": programs + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
        # Enough records that each rewrite takes a moment.
        self.contest.write(".results", b"".join(b"1 0 0.400000 1 0 2 3\n" for _ in range(5000)))

    def leftovers(self):
        return sorted(name for name in os.listdir(self.contest.dir) if LEFTOVER.match(name))

    def kill_during_a_rewrite(self):
        """Starts the server, keeps it judging and rewriting, and kills it as
        soon as a rewrite is under way (or after a few seconds)."""
        c = self.contest
        server = c.start(env=self.env)
        slow = c.logged_in("teacher", "t")
        slow.send(wire.submit_request(0, "py", ("60\n" + report(True, True, 1)).encode()))
        wait_until(lambda: processes_mentioning(self.checker), 10.0, "the slow checker's start")
        fast = [c.logged_in(name, password) for name, password in (("ann", "a"), ("carol", "c"), ("dan", "d"))]
        for conn in fast:
            for _ in range(20):
                conn.send(wire.submit_request(0, "py", ("0\n" + report(True, True, 2)).encode()))
        deadline = time.monotonic() + 10.0
        while not any(".results.tmp." in name for name in os.listdir(c.dir)) and time.monotonic() < deadline:
            pass
        os.kill(server.process.pid, signal.SIGKILL)
        server.process.wait()
        for conn in [slow] + fast:
            conn.close()

    def test_the_next_start_cleans_up_and_loads_every_record(self):
        c = self.contest
        removed = []
        rounds = 0
        while len(removed) < 2 and rounds < 12:
            rounds += 1
            self.kill_during_a_rewrite()
            # The checkers die with the server.
            wait_until(lambda: not processes_mentioning(self.checker), 5.0, "the end of every checker")
            left = self.leftovers()
            on_disk = results_lines(c.path(".results"))
            self.assertGreaterEqual(len(on_disk), 5000)
            server = c.start(env=self.env)
            for name in left:
                self.assertIn("Removed '%s', left behind by an interrupted rewrite.\n" % name, c.messages())
            self.assertEqual(self.leftovers(), [])
            removed += left
            # Every record was loaded: the next rewrite writes them all back.
            ann = c.logged_in("ann", "a")
            ann.send(wire.submit_request(0, "py", ("0\n" + report(True, True, 4)).encode()))
            ann.expect(wire.MSG_TEXT, wire.MSG_TEXT, timeout=20.0, allow=wire.PUSHED)
            wait_until(lambda: len(results_lines(c.path(".results"))) == len(on_disk) + 1, 5.0, "the rewrite")
            self.assertEqual(results_lines(c.path(".results"))[:-1], on_disk)
            ann.close()
            server.stop()
        print("\n%d rounds, leftovers removed: %s" % (rounds, removed))
        self.assertGreaterEqual(len(removed), 2, "no kill came during a rewrite in %d rounds" % rounds)


if __name__ == "__main__":
    unittest.main()
