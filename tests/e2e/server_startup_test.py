"""Start-up of the real server: failures end it with their boxes on standard
error and exit code 0; the listening socket can be bound again right after a
run, but not while another server listens; a second server in the folder of a
running one touches nothing and ends with exit code 1."""

import os
import shutil
import socket
import subprocess
import time
import unittest

import wire
from hostile_solutions_test import process_stats
from server_requests_test import Contest
from submission_server_test import (ACKNOWLEDGEMENT, SUM, SUM_ACCEPTED, DemoContest, mask_measurements, solution, submit,
                                    texts_after)

BOX = "Contest Server: "


def run_to_end(contest_dir, timeout=20):
    """Runs the server program until it ends by itself; (exit code, stderr)."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", CONTEST_BOXES="stderr")
    result = subprocess.run([os.path.join(os.environ["CONTEST_BIN"], "server")], cwd=contest_dir, env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return result.returncode, result.stderr.decode("cp1251")


def box_lines(stderr):
    return [line for line in stderr.splitlines() if line.startswith(BOX)]


class StartupFailureTest(unittest.TestCase):
    def test_missing_options_file(self):
        contest = Contest(self)
        os.unlink(contest.path(".options"))
        code, stderr = run_to_end(contest.dir)
        self.assertEqual(code, 0)
        self.assertEqual(box_lines(stderr), [BOX + "Failed to load the information about contest."])
        self.assertTrue(contest.messages().endswith("Loading options...failed\n"), contest.messages())
        self.assertFalse(wire.port_accepts())

    def test_port_already_in_use(self):
        contest = Contest(self)
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as holder:
            # Earlier tests' connections may still linger on the port; a
            # listener blocks the bind all the same.
            holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            holder.bind(("0.0.0.0", wire.PORT))
            holder.listen(1)
            code, stderr = run_to_end(contest.dir)
        self.assertEqual(code, 0)
        self.assertEqual(box_lines(stderr),
                         [BOX + "Failed to bind the server socket.", BOX + "Failed to start the server."])
        self.assertNotIn("Created ranking update thread", contest.messages())

    def test_second_server_fails_to_bind_and_the_first_goes_on(self):
        first = Contest(self)
        first.start()
        code, stderr = run_to_end(Contest(self).dir)
        self.assertEqual(code, 0)
        self.assertEqual(box_lines(stderr),
                         [BOX + "Failed to bind the server socket.", BOX + "Failed to start the server."])
        first.logged_in("ann", "a")


# "Sum of Two", a second late on each test: the judgement runs a while.
SLOW_SUM = (b"#include <unistd.h>\n#include <iostream>\n"
            b"int main() { long long a = 0, b = 0; std::cin >> a >> b; sleep(1); std::cout << a + b << std::endl; }\n")


def descendants(pid):
    """The processes started by pid, and by those, as /proc shows them now."""
    children = {}
    for child, _, fields in process_stats():
        children.setdefault(int(fields[1]), []).append(child)
    found, pending = [], [pid]
    while pending:
        for child in children.get(pending.pop(), []):
            found.append(child)
            pending.append(child)
    return found


def holders_of(path, pids):
    """Those of pids that have the file open."""
    holding = []
    for pid in pids:
        try:
            fds = os.listdir("/proc/%d/fd" % pid)
        except OSError:
            continue
        for fd in fds:
            try:
                if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == path:
                    holding.append(pid)
                    break
            except OSError:
                pass
    return holding


class SecondServerTest(unittest.TestCase):
    """A second server started in the folder of a running one, while the
    running one judges with the real checker."""

    def test_a_second_server_in_the_folder_touches_nothing_and_ends_with_status_1(self):
        c = DemoContest()
        self.addCleanup(c.stop)
        server = c.start()
        conn = c.logged_in("ann", "apple")
        self.addCleanup(conn.close)
        conn.send(wire.submit_request(SUM, "cpp", SLOW_SUM))
        self.assertEqual(texts_after(conn, 1), [ACKNOWLEDGEMENT])
        # The judgement runs: the source under test waits in "files/", and
        # the checker has started the solution.
        deadline = time.monotonic() + 120
        while not [pid for pid in descendants(server.process.pid) if "solution" in open_stat_name(pid)]:
            self.assertLess(time.monotonic(), deadline, "the solution never ran")
            time.sleep(0.05)
        self.assertEqual(c.temporary_sources(), ["ann-1-temp.cpp"])
        lock = c.path(".server-lock")
        self.assertEqual(holders_of(lock, [server.process.pid] + descendants(server.process.pid)),
                         [server.process.pid], "only the server holds the folder's lock, no checker")
        log_before = c.messages()

        code, stderr = run_to_end(c.dir)

        # The running server judges on, undisturbed.
        self.assertEqual(mask_measurements(texts_after(conn, 1)[0]), SUM_ACCEPTED)
        self.assertEqual(c.records_of(1)[0][3:], ("1", "1", "5", "5"))
        self.assertTrue(c.messages().startswith(log_before), c.messages())
        self.assertEqual(c.temporary_sources(), [])
        self.assertEqual(box_lines(stderr), [BOX + "Another server is running in this folder."])
        self.assertEqual(code, 1)
        # Once the first has ended, the folder is free again.
        server.stop()
        again = c.start()
        self.assertEqual(box_lines(again.stderr), [])


def open_stat_name(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return ""
    return stat[stat.index("(") + 1:stat.rindex(")")]


# The demo's users are teacher, ann, bob and eve (0 to 3), its problems 0 to
# 2. Line 2 and 3 hold one record; line 5 is a record cut short, line 6 names
# no user, line 7 holds two records.
DAMAGED_RESULTS = ("0 1 0.400000 1 1 5 5\n"
                   "2 1\n0.410000 1 1 5 5\n"
                   "3 2 0.420000 1 0 2 2\n"
                   "2 0 0.430000 1 1\n"
                   "9 1 0.440000 1 1 5 5\n"
                   "3 0 0.450000 0 0 0 0 2 2 0.460000 1 1 3 3\n")
LOADED_RESULTS = ["0 1 0.400000 1 1 5 5", "2 1 0.410000 1 1 5 5", "3 2 0.420000 1 0 2 2", "3 0 0.450000 0 0 0 0",
                  "2 2 0.460000 1 1 3 3"]


class DamagedResultsTest(unittest.TestCase):
    """The real server starting on a results file with records split and
    joined, and lines that are no part of a record, without "backup/"."""

    def contest(self):
        c = DemoContest()
        self.addCleanup(c.stop)
        shutil.rmtree(c.path("backup"))
        c.write(".results", DAMAGED_RESULTS.encode())
        return c

    def test_the_other_records_load_and_stay_and_the_file_is_kept_aside(self):
        c = self.contest()
        c.start()
        conn = c.logged_in("ann", "apple")
        self.addCleanup(conn.close)
        ack, report = submit(conn, SUM, "cpp", solution("sum.cpp"))
        self.assertEqual(mask_measurements(report), SUM_ACCEPTED)
        results = c.results()
        self.assertEqual(results[:-1], LOADED_RESULTS)
        self.assertTrue(results[-1].startswith("1 1 "), results)
        self.assertEqual(c.read("backup/results/0.results").decode(), DAMAGED_RESULTS)
        log = c.messages()
        for line in (5, 6):
            self.assertIn("Line %d of the results file '.results' is not part of a whole record; it is skipped.\n"
                          % line, log)
        self.assertIn("The whole results file '.results' was copied to 'backup/results/0.results'.\n", log)

    def test_a_file_that_cannot_be_kept_aside_stops_the_start_and_stays(self):
        c = self.contest()
        c.write("backup", b"a file where the folder should be")
        code, stderr = run_to_end(c.dir)
        self.assertEqual(code, 0)
        self.assertEqual(box_lines(stderr), [BOX + "Failed to load the information about contest."])
        self.assertEqual(c.read(".results").decode(), DAMAGED_RESULTS)
        self.assertIn("Copying the results file '.results' to 'backup/results/0.results' failed: it is not loaded, "
                      "so that it is not rewritten without its skipped lines.\nfailed\n", c.messages())
        self.assertFalse(wire.port_accepts())


class RestartTest(unittest.TestCase):
    def test_restart_right_after_a_run_with_live_clients(self):
        contest = Contest(self)
        server = contest.start()
        clients = [contest.logged_in(name, password) for name, password in (("ann", "a"), ("teacher", "t"))]
        idle = contest.connect()
        idle.send(wire.problems_request())
        time.sleep(0.2)
        server.stop()
        self.assertEqual(box_lines(server.stderr), [])
        again = contest.start()
        contest.logged_in("carol", "c")
        self.assertEqual(box_lines(again.stderr), [])
        for conn in clients:
            conn.close()


if __name__ == "__main__":
    unittest.main()
