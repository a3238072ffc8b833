"""What the sandbox costs: `check` judges the demo's "Sum of Two" with its
reference solution (one compilation, six runs) again and again, with the
sandbox and without it (CONTEST_UNSAFE_NO_SANDBOX=1), the two ways taking
turns so that a change in the machine's load falls on both. Prints the
median, lowest and highest real time of a whole judgement each way, and the
median of the CPU time the report gives the six runs together, which the
sandbox must leave as it was.

    python3 bench/checker_sandbox_bench.py [BIN_FOLDER [RUNS]]   (default build/bin, 15)
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def judge(check, work, sandboxed):
    env = dict(os.environ)
    env.pop("CONTEST_UNSAFE_NO_SANDBOX", None)
    if not sandboxed:
        env["CONTEST_UNSAFE_NO_SANDBOX"] = "1"
    report = os.path.join(work, "report.xml")
    started = time.monotonic()
    subprocess.run([check, "--problem", os.path.join(TOP, "examples", "demo", "sum"), "--configuration", "%team",
                    "--source", os.path.join(TOP, "examples", "solutions", "sum.cpp"), "--user", "ann",
                    "--report", report], env=env, check=True, stderr=subprocess.DEVNULL)
    seconds = time.monotonic() - started
    with open(report) as f:
        text = f.read()
    if 'result="OK"' not in text.split("\n", 2)[1]:
        raise SystemExit("not accepted:\n" + text)
    return seconds, sum(int(ms) for ms in re.findall(r'cpu-time="(\d+)"', text))


def main():
    bin_folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build", "bin")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    check = os.path.join(os.path.abspath(bin_folder), "check")
    figures = {True: [], False: []}
    with tempfile.TemporaryDirectory() as work:
        judge(check, work, True)  # warms the caches for both
        for _ in range(runs):
            for sandboxed in (True, False):
                figures[sandboxed].append(judge(check, work, sandboxed))
    print("judging examples/solutions/sum.cpp on the demo's sum problem, %d runs each way, load average %.1f"
          % (runs, os.getloadavg()[0]))
    print("%-17s %10s %10s %10s %16s" % ("", "median s", "lowest s", "highest s", "CPU of runs ms"))
    for sandboxed, name in ((True, "with sandbox"), (False, "without sandbox")):
        seconds = [s for s, _ in figures[sandboxed]]
        cpu = [c for _, c in figures[sandboxed]]
        print("%-17s %10.3f %10.3f %10.3f %16d" % (name, statistics.median(seconds), min(seconds), max(seconds),
                                                   statistics.median(cpu)))


if __name__ == "__main__":
    main()
