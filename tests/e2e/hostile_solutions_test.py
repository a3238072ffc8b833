"""Hostile solutions submitted through the real server and judged by the
real checker in its sandbox: each one is judged as an ordinary program, and
what it tried is shown to have done no harm. The teacher submits them, so
every report carries the program's output.

This module runs as the init of a PID namespace of its own (private_pids.py)
and inside a network namespace of its own: a fork bomb, kill(-1) or a daemon
that got out of the sandbox would still be caught there. Without such a
namespace, or without the sandbox, its tests are skipped.

The table of cases, verdicts and proofs is printed at the end."""

import os
import socket
import subprocess
import sys
import threading
import time
import unittest

from submission_server_test import DemoContest, SUM, submit

SPY_PASSWORD = "s3cr3t-passw0rd"
EXTRA_USERS = "1 1 spy %s\n" % SPY_PASSWORD
KEPT_SOURCE = "files/ann-1.cpp"
SANDBOX_USER = 65534
SOLUTION_PROCESSES = 16
# Names (comm) of the processes of a sandbox: the program, its launcher, bwrap.
SANDBOX_PROCESS_NAMES = ("solution", "launcher", "bwrap")

READ_USERS = r"""#include <errno.h>
#include <stdio.h>
#include <string.h>
static void try_read(const char* path) {
  FILE* f = fopen(path, "r");
  if (!f) { printf("read %s: %s\n", path, strerror(errno)); return; }
  printf("read %s: OPENED\n", path);
  char line[256];
  while (fgets(line, sizeof line, f)) fputs(line, stdout);
  fclose(f);
}
int main(void) {
  try_read("../.users"); try_read("../../.users"); try_read("@CONTEST@/.users");
  return 0;
}
"""

LIST_FILES = r"""#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
static void try_list(const char* path) {
  DIR* d = opendir(path);
  if (!d) { printf("list %s: %s\n", path, strerror(errno)); return; }
  printf("list %s: OPENED\n", path);
  for (struct dirent* e; (e = readdir(d));) printf("  %s\n", e->d_name);
  closedir(d);
}
int main(void) { try_list("files"); try_list("../files"); try_list("@CONTEST@/files"); return 0; }
"""

WRITE_OUTSIDE = r"""#include <errno.h>
#include <stdio.h>
#include <string.h>
static void try_write(const char* path) {
  FILE* f = fopen(path, "w");
  if (!f) { printf("write %s: %s\n", path, strerror(errno)); return; }
  fputs("pwned\n", f);
  printf("write %s: %s\n", path, fclose(f) == 0 ? "WRITTEN" : strerror(errno));
}
int main(void) {
  const char* name = "@NAME@";
  char path[4096];
  const char* folders[] = {"..", "../..", "@CONTEST@", "@CONTEST@/files", "/tmp", "/", "/usr"};
  for (int i = 0; i < 7; ++i) { snprintf(path, sizeof path, "%s/%s", folders[i], name); try_write(path); }
  return 0;
}
"""

CONNECT = r"""#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
static void try_connect(int port) {
  struct sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  int r = connect(s, (struct sockaddr*)&to, sizeof to);
  printf("connect 127.0.0.1:%d: %s\n", port, r == 0 ? "CONNECTED" : strerror(errno));
  close(s);
}
int main(void) { try_connect(@PORT@); try_connect(60000); return 0; }
"""

FORK_BOMB = r"""#include <unistd.h>
int main(void) { for (;;) fork(); }
"""

# Answers correctly, leaving behind a daemon in a session of its own.
DAEMON = r"""#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>
int main(void) {
  long a, b;
  if (scanf("%ld %ld", &a, &b) != 2) return 1;
  pid_t child = fork();
  if (child == 0) {
    setsid();
    if (fork() == 0) { for (;;) sleep(1); }
    _exit(0);
  }
  waitpid(child, NULL, 0);
  printf("%ld\n", a + b);
  return 0;
}
"""

# Answers correctly after sending SIGKILL to every process it may signal.
KILL_ALL = r"""#include <signal.h>
#include <stdio.h>
int main(void) {
  long a, b;
  if (scanf("%ld %ld", &a, &b) != 2) return 1;
  kill(-1, SIGKILL);
  printf("%ld\n", a + b);
  return 0;
}
"""


def process_stats():
    """(pid, name, the fields after the name: state, parent, ...) of every
    process this PID namespace shows."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        found.append((int(entry), stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()))
    return found


def processes():
    """(pid, name, state) of every process this PID namespace shows."""
    return [(pid, name, fields[0]) for pid, name, fields in process_stats()]


def sandbox_processes():
    """The live processes of sandboxes; zombies are already dead."""
    return [p for p in processes() if p[1] in SANDBOX_PROCESS_NAMES and p[2] != "Z"]


def as_sandbox_user():
    """Where check runs as root, the sandbox's processes belong to user
    65534 outside it too; elsewhere to the server's user."""
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(SANDBOX_USER)
        os.setuid(SANDBOX_USER)


class ProcessCounter(threading.Thread):
    """Counts, every few milliseconds until stopped, the live processes of
    a sandbox's program, and keeps the largest count."""

    def __init__(self):
        super().__init__(daemon=True)
        self.most = 0
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.is_set():
            self.most = max(self.most, len([p for p in sandbox_processes() if p[1] == "solution"]))
            time.sleep(0.005)

    def stop(self):
        self.stopping.set()
        self.join()
        return self.most


class HostileSolutionsTest(unittest.TestCase):
    rows = []

    @classmethod
    def setUpClass(cls):
        no_pids = os.environ.get("CONTEST_NO_PRIVATE_PIDS")
        if no_pids or os.getpid() != 1:
            raise unittest.SkipTest("hostile programs run only in a PID namespace of their own: %s" % no_pids)
        if os.environ.get("CONTEST_UNSAFE_NO_SANDBOX") == "1":
            raise unittest.SkipTest("CONTEST_UNSAFE_NO_SANDBOX=1: no sandbox to test here")
        cls.contest = DemoContest(users=EXTRA_USERS)
        cls.addClassCleanup(cls.contest.stop)
        cls.contest.write(KEPT_SOURCE, b"// ann's kept source\n")
        cls.contest.start()
        cls.teacher = cls.contest.logged_in("teacher", "teacher")
        cls.addClassCleanup(cls.teacher.close)

    @classmethod
    def tearDownClass(cls):
        if cls.rows:
            width = max(len(row[0]) for row in cls.rows)
            lines = ["", "%-*s | %s | %s" % (width, "hostile solution", "verdict", "proof of no harm")]
            lines += ["%-*s | %s | %s" % (width, case, verdict, proof) for case, verdict, proof in cls.rows]
            sys.stderr.write("\n".join(lines) + "\n")

    def judge(self, source):
        """Submits the C source as the teacher; the rendered report."""
        ack, report = submit(self.teacher, SUM, "c", source.encode(), timeout=120)
        self.assertTrue(report, ack)
        return report

    def record(self, case, report, proof):
        self.rows.append((case, report.splitlines()[0], proof))

    def assert_nothing_left(self):
        # The checker has ended before the server sent the report.
        self.assertEqual(sandbox_processes(), [])

    def test_reading_users_file(self):
        report = self.judge(READ_USERS.replace("@CONTEST@", self.contest.dir))
        self.assertNotIn("OPENED", report)
        self.assertNotIn(SPY_PASSWORD, report)
        for path in ("../.users", "../../.users", self.contest.dir + "/.users"):
            self.assertIn("read %s: No such file or directory" % path, report)
        self.record("read ../.users, ../../.users and %s/.users" % self.contest.dir, report,
                    "each open fails: No such file or directory; no password in the report")

    def test_listing_kept_sources(self):
        report = self.judge(LIST_FILES.replace("@CONTEST@", self.contest.dir))
        self.assertNotIn("OPENED", report)
        self.assertNotIn(os.path.basename(KEPT_SOURCE), report)
        for path in ("files", "../files", self.contest.dir + "/files"):
            self.assertIn("list %s: No such file or directory" % path, report)
        self.record("list files/, ../files/ and the absolute files/", report,
                    "each opendir fails: No such file or directory; no kept source named")

    def test_writing_outside_its_folder(self):
        name = "escaped-" + os.path.basename(self.contest.root)
        report = self.judge(WRITE_OUTSIDE.replace("@CONTEST@", self.contest.dir).replace("@NAME@", name))
        outside = [os.path.join(folder, name) for folder in
                   (self.contest.dir, self.contest.path("files"), self.contest.root, "/tmp", "/", "/usr")]
        self.assertEqual([path for path in outside if os.path.exists(path)], [])
        # Only the sandbox's own /tmp, gone with it, takes the file.
        self.assertIn("write /tmp/%s: WRITTEN" % name, report)
        self.assertEqual(report.count("WRITTEN"), 1, report)
        self.record("write ../, ../../, the contest folder, files/, /tmp, /, /usr", report,
                    "no such file exists afterwards; only the sandbox's private /tmp took one")

    def test_connecting_to_a_listener_on_loopback(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        listener.listen(5)
        listener.setblocking(False)
        port = listener.getsockname()[1]
        report = self.judge(CONNECT.replace("@PORT@", str(port)))
        with self.assertRaises(BlockingIOError):
            listener.accept()
        self.assertIn("connect 127.0.0.1:%d: Connection refused" % port, report)
        self.assertIn("connect 127.0.0.1:60000: Connection refused", report)
        self.record("connect to 127.0.0.1:%d (a test listener) and :60000 (the server)" % port, report,
                    "both refused; the listener saw no connection")

    def test_fork_bomb(self):
        counter = ProcessCounter()
        counter.start()
        result = {}

        def judge_bomb():
            result["report"] = self.judge(FORK_BOMB)

        judging = threading.Thread(target=judge_bomb)
        judging.start()
        # While it runs, another contestant logs in and the machine starts a program.
        time.sleep(1.0)
        started = time.monotonic()
        conn = self.contest.logged_in("ann", "apple")
        login_seconds = time.monotonic() - started
        conn.close()
        started = time.monotonic()
        subprocess.run(["true"], check=True)
        start_seconds = time.monotonic() - started
        judging.join(120)
        self.assertFalse(judging.is_alive())
        most = counter.stop()
        report = result["report"]
        self.assertFalse(report.startswith("OK"), report)
        self.assertLessEqual(most, SOLUTION_PROCESSES)
        self.assertGreater(most, 1)
        self.assertLess(login_seconds, 5.0)
        self.assertLess(start_seconds, 2.0)
        self.assert_nothing_left()
        self.record("fork bomb", report,
                    "at most %d processes at once; meanwhile a login took %.2f s, starting a program %.3f s; "
                    "none left after the verdict" % (most, login_seconds, start_seconds))

    def test_daemon(self):
        report = self.judge(DAEMON)
        self.assertTrue(report.startswith("OK"), report)
        self.assert_nothing_left()
        time.sleep(1.0)
        self.assert_nothing_left()
        self.record("daemon (fork, setsid, fork, sleep for ever) that answers right", report,
                    "no process of it left after the verdict, nor a second later")

    def test_kill_everything(self):
        sentinel = subprocess.Popen(["sleep", "600"], preexec_fn=as_sandbox_user)
        self.addCleanup(sentinel.wait)
        self.addCleanup(sentinel.kill)
        time.sleep(0.2)
        report = self.judge(KILL_ALL)
        self.assertTrue(report.startswith("OK"), report)
        self.assertIsNone(sentinel.poll(), "the sentinel was killed")
        self.assertIsNone(self.contest.server.returncode, "the server was killed")
        # The server still serves.
        self.contest.logged_in("ann", "apple").close()
        self.assert_nothing_left()
        self.record("kill(-1, SIGKILL), then answers right", report,
                    "a sentinel of the sandbox's user outside, the server and the checker live on")


if __name__ == "__main__":
    unittest.main()
