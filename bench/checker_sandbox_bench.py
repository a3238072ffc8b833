"""What a judgement costs: `check` judges the demo's "Sum of Two" with its
reference solution (one compilation, five test runs) again and again.

    python3 bench/checker_sandbox_bench.py sandbox [--runs N] BIN
        with the sandbox and without it (CONTEST_UNSAFE_NO_SANDBOX=1), the two
        ways taking turns: the median, lowest and highest real time of a whole
        judgement each way, and the CPU time the report gives the runs, which
        the sandbox must leave as it was.

    python3 bench/checker_sandbox_bench.py cpu [--runs N] BIN [BIN...]
        the CPU time of one judgement (check and every process it started),
        beside its floor measured in the same turns: `g++ -O2 -std=c++17` on
        the same source alone, plus the compiled program run straight on each
        test's input. Each BIN folder's check takes its turn after the floor.

    python3 bench/checker_sandbox_bench.py burst [--judgements N] [--series S] BIN [BIN...]
        N judgements (default 100) started at once and judged as many at a
        time as the machine has cores, as the server judges a deadline's
        submissions: the time until the last has ended, each BIN in turn, the
        order reversed from one series to the next.

A BIN folder holds `check` and `check_launcher`; its check keeps its
precompiled header beside itself, so one judgement is made before any is
timed (and its cost printed: in a fresh folder, it makes the header).
"""
import argparse
import os
import re
import statistics
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROBLEM = os.path.join(TOP, "examples", "demo", "sum")
SOURCE = os.path.join(TOP, "examples", "solutions", "sum.cpp")


def cpu_of(pid):
    """Waits for pid; its CPU time with that of every descendant it waited for."""
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        raise SystemExit("a process ended with status %d" % status)
    return usage.ru_utime + usage.ru_stime


def start_judgement(check, report, sandboxed=True):
    """The pid of a check judging the source; its standard error goes nowhere."""
    env = dict(os.environ)
    env.pop("CONTEST_UNSAFE_NO_SANDBOX", None)
    if not sandboxed:
        env["CONTEST_UNSAFE_NO_SANDBOX"] = "1"
    # posix_spawn rather than subprocess, whose clean-up would reap children
    # that burst() waits for itself.
    return os.posix_spawn(check, [check, "--problem", PROBLEM, "--configuration", "%team", "--source", SOURCE,
                                  "--user", "ann", "--report", report], env,
                          file_actions=[(os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])


def accepted(report):
    with open(report) as f:
        text = f.read()
    if 'result="OK"' not in text.split("\n", 2)[1]:
        raise SystemExit("not accepted:\n" + text)
    return sum(int(ms) for ms in re.findall(r'cpu-time="(\d+)"', text))


def judge(check, work, sandboxed=True):
    """Real seconds, CPU seconds of the whole judgement, CPU ms the report gives the runs."""
    report = os.path.join(work, "report.xml")
    started = time.monotonic()
    cpu = cpu_of(start_judgement(check, report, sandboxed))
    seconds = time.monotonic() - started
    return seconds, cpu, accepted(report)


def test_inputs():
    with open(os.path.join(PROBLEM, ".config")) as f:
        count = int(re.search(r"^ntests=(\d+)", f.read(), re.M).group(1))
    return [os.path.join(PROBLEM, "tests", "%d.in" % n) for n in range(1, count + 1)]


def floor_cpu(work):
    """CPU seconds of g++ on the source alone and of the program run straight on every test."""
    program = os.path.join(work, "plain")
    compiler = cpu_of(os.posix_spawnp("g++", ["g++", "-O2", "-std=c++17", "-o", program, SOURCE], os.environ))
    runs = 0.0
    for path in test_inputs():
        runs += cpu_of(os.posix_spawn(program, [program], os.environ,
                                      file_actions=[(os.POSIX_SPAWN_OPEN, 0, path, os.O_RDONLY, 0),
                                                    (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]))
    return compiler, runs


def check_in(folder):
    return os.path.join(os.path.abspath(folder), "check")


def load():
    return "%.1f, %.1f, %.1f" % os.getloadavg()


def warm_up(checks, work):
    for check in checks:
        seconds, cpu, _ = judge(check, work)
        print("first judgement with %s: %.2f s, CPU %.2f s" % (check, seconds, cpu))


def sandbox_mode(arguments):
    check = check_in(arguments.bins[0])
    figures = {True: [], False: []}
    with tempfile.TemporaryDirectory() as work:
        warm_up([check], work)
        for _ in range(arguments.runs):
            for sandboxed in (True, False):
                figures[sandboxed].append(judge(check, work, sandboxed))
    print("judging examples/solutions/sum.cpp on the demo's sum problem, %d runs each way, load average %s"
          % (arguments.runs, load()))
    print("%-17s %10s %10s %10s %16s" % ("", "median s", "lowest s", "highest s", "CPU of runs ms"))
    for sandboxed, name in ((True, "with sandbox"), (False, "without sandbox")):
        seconds = [s for s, _, _ in figures[sandboxed]]
        runs_cpu = [r for _, _, r in figures[sandboxed]]
        print("%-17s %10.3f %10.3f %10.3f %16d" % (name, statistics.median(seconds), min(seconds), max(seconds),
                                                   statistics.median(runs_cpu)))


def cpu_mode(arguments):
    checks = [check_in(folder) for folder in arguments.bins]
    compilers, runs, judged = [], [], {check: [] for check in checks}
    with tempfile.TemporaryDirectory() as work:
        warm_up(checks, work)
        print("load average before: %s" % load())
        for _ in range(arguments.runs):
            compiler, run = floor_cpu(work)
            compilers.append(compiler)
            runs.append(run)
            for check in checks:
                judged[check].append(judge(check, work)[1])
    floors = [c + r for c, r in zip(compilers, runs)]
    print("load average after: %s" % load())
    print("%d turns; medians. Floor: g++ alone %.3f s + %d runs straight %.3f s = %.3f s of CPU"
          % (arguments.runs, statistics.median(compilers), len(test_inputs()), statistics.median(runs),
             statistics.median(floors)))
    # The ratio of each turn to its own floor, which saw the same load.
    print("%-40s %10s %16s %16s" % ("check", "CPU s", "x floor, median", "lowest, highest"))
    for check in checks:
        ratios = [cpu / floor for cpu, floor in zip(judged[check], floors)]
        print("%-40s %10.3f %16.2f %10.2f, %.2f" % (check, statistics.median(judged[check]), statistics.median(ratios),
                                                    min(ratios), max(ratios)))


def burst(check, work, judgements, at_once):
    """Seconds until the last of the judgements has ended, and their CPU seconds together."""
    waiting = list(range(judgements))
    running = {}
    cpu = 0.0
    started = time.monotonic()
    while waiting or running:
        while waiting and len(running) < at_once:
            number = waiting.pop()
            report = os.path.join(work, "report-%d.xml" % number)
            running[start_judgement(check, report)] = report
        pid, status, usage = os.wait4(-1, 0)
        if status != 0:
            raise SystemExit("check ended with status %d" % status)
        cpu += usage.ru_utime + usage.ru_stime
        accepted(running.pop(pid))
    return time.monotonic() - started, cpu


def burst_mode(arguments):
    checks = [check_in(folder) for folder in arguments.bins]
    at_once = os.cpu_count()
    times = {check: [] for check in checks}
    with tempfile.TemporaryDirectory() as work:
        warm_up(checks, work)
        for series in range(arguments.series):
            order = checks if series % 2 == 0 else list(reversed(checks))
            for check in order:
                before = load()
                seconds, cpu = burst(check, work, arguments.judgements, at_once)
                times[check].append(seconds)
                print("series %d, %s: %d judgements, %d at a time: %.1f s, CPU %.1f s (load average %s, then %s)"
                      % (series + 1, check, arguments.judgements, at_once, seconds, cpu, before, load()))
    first = checks[0]
    for check in checks[1:]:
        ratios = ", ".join("%.2f" % (b / a) for a, b in zip(times[first], times[check]))
        print("%s / %s, series by series: %s" % (check, first, ratios))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["sandbox", "cpu", "burst"])
    parser.add_argument("bins", nargs="+", help="folders holding check and check_launcher")
    parser.add_argument("--runs", type=int, default=15, help="turns of the sandbox and cpu modes")
    parser.add_argument("--judgements", type=int, default=100, help="judgements of one burst")
    parser.add_argument("--series", type=int, default=2, help="bursts of each BIN")
    arguments = parser.parse_args()
    {"sandbox": sandbox_mode, "cpu": cpu_mode, "burst": burst_mode}[arguments.mode](arguments)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
