"""The real client, and the server with its console, on a real X desktop,
driven as a person drives them.

An Xvfb display with the openbox window manager, the programs on the xcb
platform with real message boxes, keys and clicks sent through the X server
(xdotool), and screenshots saved as PNG files for a person to look at.
Nothing here talks to the programs' widgets directly: a box that the window
manager stacks under another window, or that the toolkit blocks, cannot be
answered here either.

Every wait has a time limit, and each failure says what was on screen and
what the program wrote to its standard error. Processes started here are
ended by the test's cleanups, failed or not.
"""

import ctypes
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import private_network  # noqa: E402  (found through the paths above)
import wire  # noqa: E402
from contest_dir import ContestDir  # noqa: E402

SOURCE_ROOT = os.environ.get("CONTEST_SOURCE", os.path.join(HERE, "..", ".."))
DEMO = os.path.join(SOURCE_ROOT, "examples", "demo")
SOLUTIONS = os.path.join(SOURCE_ROOT, "examples", "solutions")

SCREEN_SIZE = "1024x768x24"
# Waits for what a person would see at once, guarding only against a hang:
# on a machine loaded with several suites at once, starting a program that
# grabs the screen has taken over ten seconds.
COMMAND_TIMEOUT = 60.0
# Xvfb loads its fonts before it tells its display: a loaded machine may
# take well over ten seconds.
XVFB_START_TIMEOUT = 60.0
WINDOW_TIMEOUT = 60.0
# How long a new box may take to come to the front and take the keyboard.
FOCUS_TIMEOUT = 20.0

# The Motif window manager hints (_MOTIF_WM_HINTS: flags, functions,
# decorations, ...), through which a program asks for the boxes of its title
# bar: the bit of each function and decoration, and the flags saying which of
# the two are given. A functions or decorations word with bit 0 set lists
# what is taken away from all.
MWM_FLAG_FUNCTIONS, MWM_FLAG_DECORATIONS = 1, 2
MWM_FUNCTIONS = {"resize": 2, "move": 4, "minimize": 8, "maximize": 16, "close": 32}
MWM_DECORATIONS = {"border": 2, "resize handle": 4, "title": 8, "menu": 16, "minimize": 32, "maximize": 64}

# The height of a row of the ranking grids.
GRID_ROW_HEIGHT = 24
WHITE = 0xFFFFFF

# The boxes' captions, misspelt as the contestant sees them.
BOX_CAPTION = "Progamming Contest"
CONNECT_BOX_CAPTION = "Progaming Contest"


def program(name):
    return os.path.join(os.environ["CONTEST_BIN"], name)


def build_dir():
    return os.path.dirname(os.path.abspath(os.environ["CONTEST_BIN"]))


def artifacts_dir():
    path = os.path.join(build_dir(), "test-artifacts", "desktop")
    os.makedirs(path, exist_ok=True)
    return path


def probe_program():
    path = os.environ.get("CONTEST_DESKTOP_PROBE") or os.path.join(build_dir(), "tests", "desktop_probe")
    if not os.access(path, os.X_OK):
        raise AssertionError("%s is missing: build the desktop_probe target" % path)
    return path


# ------------------------------------------------------------- network

def enter_private_network():
    """The server under test listens on every interface: the module runs it
    in a network namespace of its own, or is skipped."""
    if not private_network.enter():
        raise unittest.SkipTest("cannot make a private network namespace (%s); the server under test "
                                "must not listen beyond loopback" % os.strerror(ctypes.get_errno()))


# ------------------------------------------------------------- desktop

def _stop(process, grace=3.0):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Desktop:
    """An Xvfb display managed by openbox, made for one test and torn down by
    its cleanups. Skips the test when Xvfb cannot start."""

    def __init__(self, test):
        self.test = test
        self.home = tempfile.mkdtemp(prefix="desktop-home-")
        test.addCleanup(shutil.rmtree, self.home, True)
        os.chmod(self.home, 0o700)
        self.display = self._start_xvfb()
        # A home of its own: openbox reads no one's settings, and the file
        # dialog writes its history into no one's.
        self.env = dict(os.environ, DISPLAY=self.display, HOME=self.home,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"), XDG_RUNTIME_DIR=self.home)
        for name in ("CONTEST_BOXES", "CONTEST_CLIENT_LOGIN", "QT_QPA_PLATFORM", "XAUTHORITY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.env["QT_QPA_PLATFORM"] = "xcb"
        self._start_openbox()

    # -- start-up

    def _start_xvfb(self):
        if not shutil.which("Xvfb"):
            raise unittest.SkipTest("Xvfb is not installed")
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.home, "xvfb.log"), "wb")
        try:
            process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN_SIZE,
                                        "-nolisten", "tcp", "-noreset"],
                                       pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        except OSError as error:
            raise unittest.SkipTest("Xvfb cannot start: %s" % error)
        finally:
            os.close(write_end)
            log.close()
        self.test.addCleanup(_stop, process)
        number = b""
        deadline = time.monotonic() + XVFB_START_TIMEOUT
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    break
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(read_end)
        if not number.strip().isdigit():
            _stop(process)
            with open(os.path.join(self.home, "xvfb.log"), "rb") as f:
                raise unittest.SkipTest("Xvfb cannot start: %s" % f.read().decode(errors="replace")[-2000:])
        return ":" + number.strip().decode()

    def _start_openbox(self):
        log = open(os.path.join(self.home, "openbox.log"), "wb")
        with log:
            process = subprocess.Popen(["openbox"], env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        self.test.addCleanup(_stop, process)
        # openbox manages windows once it has announced itself on the root window.
        deadline = time.monotonic() + WINDOW_TIMEOUT
        while True:
            check = self.run("xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK", check=False)
            found = re.search(r"window id # (0x[0-9a-f]+)", check)
            if found:
                name = self.run("xprop", "-id", found.group(1), "-notype", "_NET_WM_NAME", check=False)
                if "Openbox" in name:
                    return
            if process.poll() is not None or time.monotonic() > deadline:
                with open(os.path.join(self.home, "openbox.log"), "rb") as f:
                    raise AssertionError("openbox did not start managing windows (exit status %s): %s"
                                         % (process.poll(), f.read().decode(errors="replace")))
            time.sleep(0.05)

    # -- commands

    def run(self, *command, check=True, timeout=COMMAND_TIMEOUT):
        """Runs an X tool against this display; gives its standard output."""
        try:
            done = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            if check:
                raise AssertionError("%s did not finish within %gs" % (" ".join(command), timeout)) from None
            return ""
        if check and done.returncode != 0:
            raise AssertionError("%s failed (%d): %s" % (" ".join(command), done.returncode,
                                                         done.stderr.decode(errors="replace")))
        return done.stdout.decode(errors="replace")

    def xdotool(self, *args, check=True, timeout=COMMAND_TIMEOUT):
        return self.run("xdotool", *args, check=check, timeout=timeout)

    # -- what is on screen

    def visible_windows(self):
        """(id, name) of every visible window that has a name."""
        found = []
        for line in self.xdotool("search", "--onlyvisible", "--name", ".", check=False).split():
            name = self.xdotool("getwindowname", line, check=False).rstrip("\n")
            if name:
                found.append((int(line), name))
        return found

    def active_window(self):
        text = self.xdotool("getactivewindow", check=False).strip()
        return int(text) if text.isdigit() else None

    def window_name(self, window):
        return self.xdotool("getwindowname", str(window), check=False).rstrip("\n")

    def stacking(self):
        """Names of the managed windows, bottom first."""
        text = self.run("xprop", "-root", "-notype", "_NET_CLIENT_LIST_STACKING", check=False)
        return ["%s %r" % (w, self.window_name(int(w, 16))) for w in re.findall(r"0x[0-9a-f]+", text)]

    def describe(self):
        active = self.active_window()
        return ("visible windows: %s\nactive window: %s\nstacking, bottom first: %s"
                % (["%d %r" % w for w in self.visible_windows()],
                   "%s %r" % (active, self.window_name(active)) if active else None, self.stacking()))

    def find(self, title, timeout=WINDOW_TIMEOUT):
        """The id of a visible window titled exactly title; None when none shows within timeout."""
        deadline = time.monotonic() + timeout
        while True:
            # A search may fail on a window that goes away under it: it is
            # tried again until the time is up.
            left = deadline - time.monotonic()
            try:
                done = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                                       "^%s$" % re.escape(title)],
                                      env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                                      timeout=max(left, 0.1))
            except subprocess.TimeoutExpired:
                return None
            ids = [int(w) for w in done.stdout.split()]
            if ids:
                return ids[0]
            if time.monotonic() > deadline:
                return None
            time.sleep(0.1)

    def wait_placed(self, window, still=0.5, timeout=10.0):
        """Waits until the window has kept its place and size for still
        seconds: the window manager may still move a window it has just shown
        (its frame added), later on a loaded machine. Gives up waiting after
        timeout; a window that keeps moving is the caller's to judge."""
        deadline = time.monotonic() + timeout
        last, since = None, time.monotonic()
        while time.monotonic() < deadline:
            try:
                now = self.geometry(window)
            except AssertionError:
                return  # gone meanwhile: the caller finds out
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= still:
                return
            time.sleep(0.1)

    def is_visible(self, window):
        return any(w == window for w, _ in self.visible_windows())

    def wait_gone(self, window, timeout=WINDOW_TIMEOUT):
        deadline = time.monotonic() + timeout
        while self.is_visible(window):
            if time.monotonic() > deadline:
                return False
            time.sleep(0.1)
        return True

    def wait_active(self, window, timeout=FOCUS_TIMEOUT):
        deadline = time.monotonic() + timeout
        while self.active_window() != window:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def geometry(self, window):
        """(x, y, width, height) of the window's inside on the screen. xwininfo's
        absolute corner, since xdotool's getwindowgeometry counts the window
        manager's frame twice."""
        text = self.run("xwininfo", "-id", str(window))
        values = {}
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            values[key] = int(re.search(r"%s:\s+(-?\d+)" % key, text).group(1))
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])

    # -- input, to whatever has the focus

    def activate(self, window):
        """For the windows a person has just opened; never for the boxes, whose
        coming to the front is what is tested."""
        self.xdotool("windowactivate", "--sync", str(window))

    def type(self, text):
        self.xdotool("type", "--delay", "20", text)

    def key(self, *keys):
        self.xdotool("key", "--delay", "30", *keys)

    def click(self, x, y):
        """A left click at a place on the screen."""
        # No --sync: it waits for a motion, and there is none when the
        # pointer is at that place already.
        self.xdotool("mousemove", str(x), str(y))
        self.xdotool("click", "1")

    def click_in(self, window, x, y):
        """A left click at (x, y) inside the window's inside."""
        left, top, _, _ = self.geometry(window)
        self.click(left + x, top + y)

    # -- looking at the screen

    def title_bar(self, window):
        """What the window asks of the window manager, and what the window
        manager allows it: {"functions", "decorations", "allowed"} as sets of
        names ("allowed" from _NET_WM_ACTION_NAME, lower case), and "fixed
        size" when its smallest and largest sizes are the same."""
        text = self.run("xprop", "-id", str(window), "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS", "WM_NORMAL_HINTS")
        hints = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)", text)
        flags, functions, decorations = ([int(v, 16) for v in hints.group(1).split(",")[:3]] if hints
                                         else (0, 0, 0))
        allowed = re.search(r"_NET_WM_ALLOWED_ACTIONS\(ATOM\) = (.*)", text)
        smallest = re.search(r"minimum size: (\d+) by (\d+)", text)
        largest = re.search(r"maximum size: (\d+) by (\d+)", text)
        return {"functions": _motif_bits(flags & MWM_FLAG_FUNCTIONS, functions, MWM_FUNCTIONS),
                "decorations": _motif_bits(flags & MWM_FLAG_DECORATIONS, decorations, MWM_DECORATIONS),
                "allowed": {a.strip().replace("_NET_WM_ACTION_", "").lower()
                            for a in (allowed.group(1).split(",") if allowed else [])},
                "fixed size": bool(smallest and largest and smallest.groups() == largest.groups())}

    def frame_extents(self, window):
        """(left, right, top, bottom): the window manager's frame around the window."""
        text = self.run("xprop", "-id", str(window), "-notype", "_NET_FRAME_EXTENTS", check=False)
        found = re.findall(r"\d+", text.split("=", 1)[1]) if "=" in text else []
        return tuple(int(v) for v in found) if len(found) == 4 else (0, 0, 0, 0)

    def screenshot(self, name, window=None, area=None):
        """Saves the screen, the window in its frame, or the area (x, y,
        width, height) of the screen as test-artifacts/desktop/NAME.png under
        the build folder; gives the path."""
        if window is not None:
            x, y, w, h = self.geometry(window)
            left, right, top, bottom = self.frame_extents(window)
            area = (x - left, y - top, w + left + right, h + top + bottom)
        return self.shot(os.path.join(artifacts_dir(), name + ".png"), area)

    def shot(self, path, area=None):
        """Saves the screen, or its area (x, y, width, height), as the PNG file path."""
        self.run(probe_program(), "shot", path, *[str(v) for v in area or ()])
        return path

    def changed(self, first, second):
        """(x, y, width, height) holding every pixel that differs between two
        shots of one size; None when they are the same."""
        found = self.run(probe_program(), "changed", first, second).split()
        return tuple(int(v) for v in found) if found else None

    def runs(self, shot, length):
        """(x, top, length, colour) of every vertical run of at least length
        pixels of one colour in the shot, colour as 0xRRGGBB."""
        found = []
        for line in self.run(probe_program(), "runs", shot, str(length)).splitlines():
            x, top, run, colour = line.split()
            found.append((int(x), int(top), int(run), int(colour, 16)))
        return found

    def grid_lines(self, shot, area, rows):
        """The column lines of the string grid that the shot of area (x, y,
        width, height) holds, at least rows rows of it: ([x on screen of each
        line, left to right], y on screen of the lines' top, their length).
        They are the 1-pixel lines that run alike from the top of the grid's
        rows to their bottom; the grid's frame and the bands of blank
        background run otherwise, and blank cells are white, which no line
        is. None when no three such lines are seen."""
        runs = self.runs(shot, rows * GRID_ROW_HEIGHT)
        groups = {}
        for x, top, length, colour in runs:
            if colour != WHITE:
                groups.setdefault((top, length, colour), set()).add(x)
        best = ([], 0, 0)
        for (top, length, _), xs in groups.items():
            alone = sorted(x for x in xs if x - 1 not in xs and x + 1 not in xs)
            if len(alone) > len(best[0]):
                best = (alone, top, length)
        xs, top, length = best
        if len(xs) < 3:
            return None
        return [area[0] + x for x in xs], area[1] + top, length

    def watch(self, before, area, seconds, after):
        """Starts grabbing the area (x, y, width, height) of the screen until
        it differs from the shot before, for at most seconds; the grab that
        differs is saved as after. Gives a function that waits up to its
        argument's seconds for the end and then gives the time of that grab on
        time.monotonic()'s clock, or None when nothing changed so far."""
        process = subprocess.Popen([probe_program(), "watch", before, *[str(v) for v in area], str(seconds), after],
                                   env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        self.test.addCleanup(_stop, process)

        def seen(wait):
            try:
                output, _ = process.communicate(timeout=wait)
            except subprocess.TimeoutExpired:
                return None
            return float(output) if process.returncode == 0 else None
        return seen

    def clipboard(self, timeout=COMMAND_TIMEOUT):
        """The clipboard's text. Its owner hands it over itself: a client whose
        window thread hangs gives nothing."""
        return self.run(probe_program(), "clipboard", check=False, timeout=timeout)


# ------------------------------------------------------------- server

class Server:
    """The real server program with its console on a desktop, working in a
    copy of the demo contest (which prepare, when given, changes before the
    start): real boxes, and no test control unless asked for (control=True:
    command() writes its lines)."""

    def __init__(self, test, desktop, control=False, prepare=None):
        self.test = test
        self.desktop = desktop
        self.contest = ContestDir(DEMO, "demo")
        test.addCleanup(self.contest.remove)
        os.makedirs(self.contest.path("files"))
        if prepare:
            prepare(self.contest)
        env = dict(desktop.env)
        env.pop("CONTEST_TEST_CONTROL", None)
        if control:
            fifo = self.contest.path("control")
            os.mkfifo(fifo)
            # Held open, so that a line never waits for the server to open its end.
            self.control = os.open(fifo, os.O_RDWR)
            test.addCleanup(os.close, self.control)
            env["CONTEST_TEST_CONTROL"] = fifo
        self.process = self.contest.server = wire.start_server(self.contest.dir, env=env)
        test.addCleanup(self.process.stop)

    def command(self, line):
        os.write(self.control, (line + "\n").encode())

    def fail(self, what):
        """Fails the test with what was on screen (and a screenshot of it)."""
        running = "running" if self.process.returncode is None else "ended with %s" % self.process.returncode
        _fail_on_screen(self.test, self.desktop, what, "server %s; its output:\n%s\nthe end of its log:\n%s"
                        % (running, self.process.stderr, self.contest.messages()[-3000:]))

    def window(self, title, timeout=WINDOW_TIMEOUT):
        window = self.desktop.find(title, timeout)
        if window is None:
            self.fail("no window %r showed within %gs" % (title, timeout))
        self.desktop.wait_placed(window)
        return window

    def wait_exit(self, timeout):
        """The server's exit status, once it has ended by itself."""
        try:
            return self.process.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.fail("the server did not end within %gs" % timeout)


def _motif_bits(given, value, names):
    """The names that a Motif hints word holds: all when the word is not given."""
    if not given:
        return set(names)
    listed = {name for name, bit in names.items() if value & bit}
    return set(names) - listed if value & 1 else listed


def _fail_on_screen(test, desktop, what, program_state):
    try:
        path = "\nscreenshot: " + desktop.screenshot(test.id().split(".")[-1] + "-failure")
    except AssertionError as error:
        path = "\nno screenshot: %s" % error
    test.fail("%s\n%s\n%s%s" % (what, desktop.describe(), program_state, path))


# ------------------------------------------------------------- client

class Client:
    """The real client program on a desktop, started without a preset login,
    in a working folder of its own; env holds variables to set for it alone."""

    def __init__(self, test, desktop, env=None):
        self.test = test
        self.desktop = desktop
        self.cwd = tempfile.mkdtemp(prefix="client-")
        test.addCleanup(shutil.rmtree, self.cwd, True)
        self.stderr_path = os.path.join(self.cwd, ".stderr")
        with open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([program("client")], cwd=self.cwd, env=dict(desktop.env, **(env or {})),
                                            stdin=subprocess.DEVNULL, stdout=err, stderr=err)
        test.addCleanup(_stop, self.process)

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("cp1251", errors="replace")

    def fail(self, what):
        """Fails the test with what was on screen (and a screenshot of it)."""
        _fail_on_screen(self.test, self.desktop, what, "client %s; its standard error:\n%s"
                        % ("running" if self.process.poll() is None else "ended with %s" % self.process.returncode,
                           self.stderr()))

    def window(self, title, timeout=WINDOW_TIMEOUT):
        window = self.desktop.find(title, timeout)
        if window is None:
            self.fail("no window %r showed within %gs" % (title, timeout))
        return window

    def focus(self, title):
        """The window titled so, made the active one before a person types in it."""
        window = self.window(title)
        self.desktop.activate(window)
        return window

    def fill_login(self, login, password, server):
        """Types into the login dialog, moving between its fields with Enter,
        and leaves it filled in; gives the dialog's window."""
        dialog = self.focus("Login")
        self.desktop.type(login)
        self.desktop.key("Return")
        self.desktop.type(password)
        self.desktop.key("Return")
        self.desktop.type(server)
        return dialog

    def log_in(self, login="ann", password="apple", server="127.0.0.1"):
        """Logs in through the dialog (Enter in the filled server field clicks
        Login) and waits for the main window."""
        dialog = self.fill_login(login, password, server)
        self.desktop.key("Return")
        if not self.desktop.wait_gone(dialog):
            self.fail("the login dialog stayed after Enter in the server field")
        return self.window("Programming Contest")

    def box(self, caption, text, shot, timeout=WINDOW_TIMEOUT):
        """The box with that caption, once it is in front with the keyboard's
        focus, as a person must find it to answer it; saved as the screenshot
        named shot (the whole screen). Nothing on X gives a message box's text
        to another program: text names the box in failures, and the
        screenshot shows it to a person."""
        box = self.desktop.find(caption, timeout)
        if box is None:
            self.fail("no box %r (%r) showed within %gs" % (caption, text, timeout))
        if not self.desktop.wait_active(box):
            self.fail("the box %r (%r) showed but never came to the front with the keyboard's focus: "
                      "nobody can answer it" % (caption, text))
        self.desktop.screenshot(shot)
        return box

    def answer_with_enter(self, box):
        self.desktop.key("Return")
        if not self.desktop.wait_gone(box):
            self.fail("the box stayed after Enter")

    def answer_with_click(self, box):
        """Clicks the box's OK button: a message box's only button, about 80 by
        26 pixels, sits some 10 pixels in from its bottom right corner."""
        _, _, width, height = self.desktop.geometry(box)
        self.desktop.click_in(box, width - 50, height - 22)
        if not self.desktop.wait_gone(box):
            self.fail("the box stayed after a click on its OK button")

    def wait_exit(self, timeout=10.0):
        """The client's exit status, once it has ended by itself."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.fail("the client did not end within %gs" % timeout)

    def copied(self, *keys):
        """Presses the keys and then Ctrl+C; gives what the focused widget copied."""
        self.desktop.key(*keys, "ctrl+c")
        return self.desktop.clipboard()


def wait_until(condition, timeout):
    """True once condition() holds, False when timeout seconds pass first."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True
