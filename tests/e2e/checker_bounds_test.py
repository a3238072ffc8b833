"""The checker's bounds on what one submission may take of the machine, with
the real `check` and its sandbox: the compiler's memory (a source that
includes an endless file), while an ordinary solution that includes
<bits/stdc++.h> still compiles, and all that a judged program may write.

This module runs as the init of a PID namespace of its own (private_pids.py):
the compiler bomb and the writer are hostile programs."""

import os
import re
import shutil
import tempfile
import threading
import time
import unittest

from hostile_solutions_test import processes

CHECK = os.path.join(os.environ.get("CONTEST_BIN", "bin"), "check")
COMPILER_MEMORY_BOUND = 512 << 20
# The output limit of a test: a program's folder and its /tmp each hold at most that much.
OUTPUT_LIMIT = 64 << 20

CONFIG = b"title=Sum\nntests=1\ntime_limit=2\nmemory_limit=256\npreliminary_tests=1\n"

BOMB = b'#include "/dev/zero"\n'

STDCPP_SUM = b"""#include <bits/stdc++.h>
using namespace std;
int main() { long a, b; cin >> a >> b; vector<long> v{a, b}; cout << accumulate(v.begin(), v.end(), 0L) << endl; }
"""

# Writes files of 1 MiB into its folder and into /tmp, at most 512 in all,
# until a write fails; then tells how many MiB it wrote.
WRITER = b"""#include <stdio.h>
#include <string.h>
static char chunk[1 << 20];
int main(void) {
  memset(chunk, 'x', sizeof chunk);
  int written = 0;
  const char* folders[] = {".", "/tmp"};
  for (int f = 0; f < 2; ++f)
    for (int n = 0; n < 256; ++n) {
      char name[64];
      snprintf(name, sizeof name, "%s/f%d", folders[f], n);
      FILE* out = fopen(name, "w");
      if (!out) break;
      int whole = fwrite(chunk, 1, sizeof chunk, out) == sizeof chunk;
      if (fclose(out) != 0 || !whole) break;
      ++written;
    }
  printf("wrote %d\\n", written);
  return 0;
}
"""


def peak_of_live_processes():
    """The largest peak resident size (VmHWM) among the processes now alive."""
    peak = 0
    for pid, _, state in processes():
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]) * 1024)
        except OSError:
            pass
    return peak


class CheckerBoundsTest(unittest.TestCase):

    def setUp(self):
        no_pids = os.environ.get("CONTEST_NO_PRIVATE_PIDS")
        if no_pids or os.getpid() != 1:
            self.skipTest("hostile programs run only in a PID namespace of their own: %s" % no_pids)
        if os.environ.get("CONTEST_UNSAFE_NO_SANDBOX") == "1":
            self.skipTest("CONTEST_UNSAFE_NO_SANDBOX=1: no sandbox to test here")
        self.dir = tempfile.mkdtemp(prefix="checker-bounds-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        for name, data in ((".config", CONFIG), ("tests/1.in", b"2 3\n"), ("tests/1.out", b"5\n")):
            path = os.path.join(self.dir, "problem", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)

    def judge(self, source, seconds=180):
        """Runs check on the source; returns its report and the largest
        resident size that any process of the run reached, sampled while it
        runs and taken from the kernel's account of every process waited for."""
        source_path = os.path.join(self.dir, "solution.cpp")
        with open(source_path, "wb") as f:
            f.write(source)
        report = os.path.join(self.dir, "report.xml")
        pid = os.fork()
        if pid == 0:
            os.chdir(self.dir)
            os.execv(CHECK, [CHECK, "--problem", "problem", "--configuration", "%team", "--source", source_path,
                             "--user", "ann", "--report", report])
        peak = [0]
        done = threading.Event()

        def sample():
            while not done.is_set():
                peak[0] = max(peak[0], peak_of_live_processes())
                time.sleep(0.02)

        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        deadline = time.monotonic() + seconds
        while True:
            waited, status, usage = os.wait4(pid, os.WNOHANG)
            if waited == pid:
                break
            if time.monotonic() > deadline:
                os.kill(pid, 9)
                os.wait4(pid, 0)
                self.fail("check did not end within %d s" % seconds)
            time.sleep(0.05)
        done.set()
        sampler.join()
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        with open(report, encoding="utf-8") as f:
            return f.read(), max(peak[0], usage.ru_maxrss * 1024)

    def test_a_compiler_bomb_stays_under_its_memory_bound_and_stdcpp_still_compiles(self):
        report, peak = self.judge(BOMB)
        self.assertIn('result="CE"', report)
        self.assertLess(peak, COMPILER_MEMORY_BOUND)
        print("compiler bomb: peak resident %d MiB" % (peak >> 20))

        report, peak = self.judge(STDCPP_SUM)
        self.assertRegex(report, r'<report [^>]*result="OK"')

    def test_all_that_a_judged_program_writes_is_bounded(self):
        report, _ = self.judge(WRITER)
        written = re.search(r"wrote (\d+)", report)
        self.assertIsNotNone(written, report)
        # Its folder and /tmp hold the output limit each; nothing is left.
        self.assertLessEqual(int(written.group(1)) << 20, 2 * OUTPUT_LIMIT)
        self.assertGreater(int(written.group(1)), 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ["problem", "report.xml", "solution.cpp"])


if __name__ == "__main__":
    unittest.main()
