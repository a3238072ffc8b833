"""The server's console as a teacher meets it on a desktop: the frame, its
options and ranking windows opened from the menus, the ranking following a
judged submission, the maintenance switch, and Exit ending the program.

The child windows live inside the frame and have no X windows of their own:
they are found by what changes on screen when they open. Contestants are
played by the wire driver."""

import os
import re
import shutil
import tempfile
import time
import unittest

import desktop
import wire
from desktop import Desktop, Server, wait_until

SUM = 1  # "Sum of Two" among the demo's problems
ACCEPTED = "OK - Solution passed all tests."
# How soon after the report reaches the contestant the ranking window must show it.
# The window refreshes on its next 50 ms tick (tests/console holds the refresh
# itself to that tick and a loaded machine's margin); the X server and the
# screen grabs that watch it add their share, which has reached 0.95 s on a
# machine busy with several test suites at once.
RANKING_DELAY = 1.5
EXIT_TIMEOUT = 5.0


def contains(outer, inner):
    """True when the rectangle (x, y, width, height) inner lies in outer."""
    return (outer[0] <= inner[0] and outer[1] <= inner[1]
            and inner[0] + inner[2] <= outer[0] + outer[2] and inner[1] + inner[3] <= outer[1] + outer[3])


def same(first, second):
    """True when two shots of one area show the same: the shots are written
    by one program, which makes the same file of the same pixels."""
    with open(first, "rb") as a, open(second, "rb") as b:
        return a.read() == b.read()


def setUpModule():
    desktop.enter_private_network()


class ConsoleDesk(unittest.TestCase):
    """The desktop, the server and the means a teacher uses."""

    control = False

    def prepare(self, contest):
        """Changes the copy of the demo contest before the server starts."""

    def setUp(self):
        self.desktop = Desktop(self)
        self.server = Server(self, self.desktop, control=self.control, prepare=self.prepare)
        self.shots = tempfile.mkdtemp(prefix="console-shots-")
        self.addCleanup(shutil.rmtree, self.shots, True)
        self.taken = 0

    # -- the screen

    def shot(self, area=None):
        self.taken += 1
        return self.desktop.shot(os.path.join(self.shots, "%d.png" % self.taken), area)

    def keep(self, shot, name):
        """The shot, also kept as test-artifacts/desktop/NAME.png for a person."""
        shutil.copyfile(shot, os.path.join(desktop.artifacts_dir(), name + ".png"))
        return shot

    def settled(self, area=None, unlike=None, what="the screen", timeout=30.0):
        """A shot of the area once two shots in a row are the same, and unlike
        the shot unlike when one is given."""
        deadline = time.monotonic() + timeout
        last = self.shot(area)
        while True:
            time.sleep(0.1)
            current = self.shot(area)
            if same(last, current) and (unlike is None or not same(unlike, current)):
                return current
            if time.monotonic() > deadline:
                self.server.fail("%s did not %s within %gs" % (what, "settle" if unlike is None else "change",
                                                               timeout))
            last = current

    def menu(self, *keys):
        """Keys pressed in the frame: Alt+C opens the Contest menu, which then
        takes the rest."""
        self.desktop.key("alt+c", *keys)

    def opened(self, title, before, inside):
        """What changed on screen since the shot before as the window titled
        so opened: (the shot after, the rectangle of the change)."""
        after = self.settled(unlike=before, what="the screen after opening %r" % title)
        change = self.desktop.changed(before, after)
        if not contains(inside, change):
            self.server.fail("opening %r changed the screen at %s, beyond the frame's inside %s"
                             % (title, change, inside))
        if self.desktop.xdotool("search", "--name", "^%s$" % re.escape(title), check=False).split():
            self.server.fail("%r has an X window of its own: it is not a child of the frame" % title)
        return after, change

    # -- the contestant

    def logged_in(self, login, password):
        conn = wire.Connection(timeout=30.0)
        self.addCleanup(conn.close)
        conn.send(wire.login_request(login, password, "pc"))
        code, payload = conn.recv()
        self.assertEqual(code, wire.MSG_LOGIN_ACCEPTED, payload)
        conn.recv_until(wire.MSG_PROBLEMS_LIST, allow=wire.PUSHED)
        return conn

    def submit(self, conn, name):
        """Sends the solution and gives the report, once it has arrived."""
        with open(os.path.join(desktop.SOLUTIONS, name), "rb") as f:
            conn.send(wire.submit_request(SUM, "cpp", f.read()))
        texts = []
        while len(texts) < 2:  # the acknowledgement, then the report
            texts.append(wire.parse_text(conn.recv_until(wire.MSG_TEXT, timeout=60.0, allow=wire.PUSHED)[1]))
        return texts[1]

    def switch_server(self, conn, code):
        """Clicks "Open" in the Contest menu and waits for the contestant's
        message about it. The menu opens on its first enabled item, which
        depends on the windows this program has; from there Up wraps round
        to "E&xit", and the next Up, past the separator, is "Open"."""
        self.menu("Up", "Up", "Return")
        try:
            wire.parse_code_only(conn.recv_until(code, timeout=10.0, allow=wire.PUSHED)[1], code)
        except (TimeoutError, wire.ConnectionClosed, wire.ProtocolError) as error:
            self.server.fail("the contestant was not told %d after the switch: %r" % (code, error))
        # The note that the switch may show is modal: the menu waits for it.
        if not wait_until(lambda: "Please wait..." not in [n for _, n in self.desktop.visible_windows()], 10):
            self.server.fail("the note of the switch stayed")

    def menu_shot(self, inside):
        """A shot of the frame's inside with the Contest menu open over it,
        and the menu's place in the shot; the menu is closed afterwards."""
        closed = self.settled(inside)
        self.menu()
        shown = self.settled(inside, unlike=closed, what="the frame after Alt+C")
        place = self.desktop.changed(closed, shown)
        self.desktop.key("Escape")
        self.settled(inside, unlike=shown, what="the frame after Escape in the menu")
        return shown, place

    # -- the child windows

    def client_origin(self, window, size):
        """The screen place of the top left corner of an editor's fixed-size
        inside, from the rectangle the editor took on screen: the inside
        sits at the bottom of its frame, bordered alike on the sides and
        below."""
        x, y, width, height = window
        border = (width - size[0]) // 2
        if border < 0 or height < size[1] + border:
            self.server.fail("the window at %s is smaller than its inside %s" % (window, size))
        return x + border, y + height - border - size[1]

    def close_editor(self, title, shown, origin, button):
        """Clicks the editor's Close button at button inside it and waits for the screen to change."""
        self.desktop.click(origin[0] + button[0], origin[1] + button[1])
        self.desktop.xdotool("mousemove", "0", "0")
        self.settled(unlike=shown, what="the screen after closing %r" % title)

    def pushed(self, conn, code, parse, holds, what, timeout=15.0):
        """The first message with code whose parsed contents hold; fails
        with every such message seen when none comes within timeout."""
        deadline = time.monotonic() + timeout
        seen = []
        while True:
            try:
                _, payload = conn.recv_until(code, timeout=max(0.1, deadline - time.monotonic()), allow=wire.PUSHED)
            except (TimeoutError, wire.ConnectionClosed) as error:
                self.server.fail("the contestant got no %s within %gs (%r); got instead: %r"
                                 % (what, timeout, error, seen))
            contents = parse(payload)
            if holds(contents):
                return contents
            seen.append(contents)


class ConsoleTest(ConsoleDesk):
    def test_teacher_at_the_console(self):
        frame = self.server.window("Contest Server")
        self.desktop.activate(frame)
        inside = self.desktop.geometry(frame)
        # The pointer away from the frame, so that nothing under it lights up.
        self.desktop.xdotool("mousemove", "0", "0")

        # Ranking first, into the empty frame: what changes is then its place.
        empty = self.settled()
        self.menu("Right", "r")  # Info, Ranking
        with_ranking, ranking = self.opened("Ranking", empty, inside)
        self.menu("o")
        _, change = self.opened("Contest Configuration", with_ranking, inside)
        if contains(ranking, change):
            self.server.fail("opening the options window changed nothing beyond the ranking window at %s" % (ranking,))
        self.desktop.screenshot("console-frame-options-ranking", frame)

        # The contestants' group is the second in the window's list: a click on
        # the list, the list's bottom row, then Down and Enter in its popup.
        x, y, width, height = ranking
        teachers = self.settled(ranking)
        self.desktop.click(x + 130, y + height - 24)
        self.desktop.key("Down", "Return")
        self.desktop.xdotool("mousemove", "0", "0")
        ann = self.logged_in("ann", "apple")
        before = self.settled(ranking, unlike=teachers, what="the ranking window after choosing the second group")

        # The window is watched from before the submission: its change may
        # come before the report, which is sent after the results are written.
        seen = self.desktop.watch(before, ranking, 120, os.path.join(self.shots, "updated.png"))
        report = self.submit(ann, "sum.cpp")
        arrived = time.monotonic()
        self.assertTrue(report.startswith(ACCEPTED), report)
        changed_at = seen(5 * RANKING_DELAY)
        if changed_at is None:
            self.server.fail("the ranking window did not change within %gs of the report" % (5 * RANKING_DELAY))
        delay = changed_at - arrived
        print("\nthe ranking window changed %.3fs after the report arrived" % delay)
        self.keep(self.settled(ranking), "console-ranking-updated")
        self.assertLessEqual(delay, RANKING_DELAY, "the ranking window lags behind the report")

        # Only the check mark of "Open" tells the teacher the server's state.
        checked, menu = self.menu_shot(inside)
        self.switch_server(ann, wire.MSG_SERVER_CLOSED)
        unchecked, _ = self.menu_shot(inside)
        self.keep(unchecked, "console-menu-server-closed")
        mark = self.desktop.changed(checked, unchecked)
        if mark is None or not contains(menu, mark):
            self.server.fail("after the server closed, the Contest menu at %s changed at %s: \"Open\" should have "
                             "lost its check mark, and nothing else changed" % (menu, mark))
        self.switch_server(ann, wire.MSG_SERVER_OPENED)
        if self.desktop.changed(checked, self.menu_shot(inside)[0]) is not None:
            self.server.fail("the Contest menu does not look as it did before the server closed")

        self.menu("x")
        status = self.server.wait_exit(EXIT_TIMEOUT)
        self.assertEqual(status, 0, self.server.process.stderr)

    def test_teacher_edits_participants_groups_and_problems(self):
        frame = self.server.window("Contest Server")
        self.desktop.activate(frame)
        inside = self.desktop.geometry(frame)
        self.desktop.xdotool("mousemove", "0", "0")
        ann = self.logged_in("ann", "apple")
        before = [t.title for t in wire.parse_problems_list(
            [p for c, p in ann.received if c == wire.MSG_PROBLEMS_LIST][-1])]
        self.assertEqual(len(before), 3, before)

        # Participants: the list shows the pupils ann, bob and eve. A click
        # on its first row, Down to bob, Tab to the name field, and the name
        # typed anew; each key's release writes it.
        empty = self.settled()
        self.menu("a")
        shown, users = self.opened("Users", empty, inside)
        self.desktop.screenshot("console-participants-editor", frame)
        origin = self.client_origin(users, (442, 249))
        self.desktop.click(origin[0] + 60, origin[1] + 24)
        self.desktop.key("Down", "Tab", "ctrl+a")
        self.desktop.type("robert")
        self.close_editor("Users", shown, origin, (336 + 37, 104 + 12))

        def renamed(table):
            names = [cell for row in table.cells for cell in row]
            return any(n.strip() == "robert" for n in names) and not any(n.strip() == "bob" for n in names)
        self.pushed(ann, wire.MSG_RANKING, wire.parse_ranking, renamed,
                    "ranking naming robert in bob's place after the participants editor closed")

        # Groups: refused while another editor is open, so opened alone.
        empty = self.settled()
        self.menu("g")
        shown, groups = self.opened("Groups", empty, inside)
        self.desktop.screenshot("console-groups-editor", frame)
        self.close_editor("Groups", shown, self.client_origin(groups, (444, 255)), (336 + 37, 104 + 12))

        # Problems: the pupils' first problem removed, then the editor closed.
        empty = self.settled()
        self.menu("r")
        shown, problems = self.opened("Problems", empty, inside)
        self.desktop.screenshot("console-problems-editor", frame)
        origin = self.client_origin(problems, (440, 243))
        self.desktop.click(origin[0] + 60, origin[1] + 24)
        self.desktop.click(origin[0] + 344 + 44, origin[1] + 72 + 12)
        self.desktop.xdotool("mousemove", "0", "0")
        self.keep(self.settled(), "console-problems-editor-removed")
        self.close_editor("Problems", shown, origin, (344 + 44, 168 + 12))
        after = self.pushed(ann, wire.MSG_PROBLEMS_LIST, wire.parse_problems_list,
                            lambda records: len(records) == len(before) - 1,
                            "problems list one problem shorter after the removal")
        self.assertEqual([t.title for t in after], before[1:])

    # -- the contest log

    def test_teacher_reads_the_contest_log(self):
        """The demo's contest log: ann's "Sum of Two" chosen in the tree, her
        earlier submission in the list, and its report switched to detailed;
        each step changes what the report pane shows."""
        frame = self.server.window("Contest Server")
        self.desktop.activate(frame)
        inside = self.desktop.geometry(frame)
        self.desktop.xdotool("mousemove", "0", "0")

        empty = self.settled()
        self.menu("Right", "c")  # Info, Contest Log
        shown, log = self.opened("Contest Log", empty, inside)
        x, y = self.client_origin(log, (696, 396))
        report = (x + 264, y + 24, 417, 361)
        submissions = (x + 8, y + 312, 241, 21)
        detailed = (x + 112 + 30, y + 360 + 8)
        if not contains(inside, (x, y, 696, 396)):
            self.server.fail("the viewer's inside at %s does not lie whole in the frame's inside %s"
                             % ((x, y, 696, 396), inside))

        # The tree: a click on its first row (Teachers), then Pupils opened,
        # ann opened, and her second problem: "Number Base" was met last in
        # the log, so it stands first, "Sum of Two" second.
        blank = self.shot(report)
        self.desktop.click(x + 40, y + 34)
        self.desktop.key("Down", "Right", "Down", "Right", "Down", "Down")
        self.desktop.xdotool("mousemove", "0", "0")
        latest = self.settled(report, unlike=blank, what="the report pane after choosing ann's problem")

        # Her two submissions, the later first: the popup opened with a
        # click, the earlier one taken with Down and Enter.
        listed = self.settled(submissions)
        self.desktop.click(x + 8 + 120, y + 312 + 10)
        self.desktop.key("Down", "Return")
        self.desktop.xdotool("mousemove", "0", "0")
        self.settled(submissions, unlike=listed, what="the submission list after choosing the earlier submission")
        brief = self.settled(report, unlike=latest, what="the report pane after choosing the earlier submission")

        self.desktop.click(*detailed)
        self.desktop.xdotool("mousemove", "0", "0")
        self.settled(report, unlike=brief, what="the report pane after choosing Detailed")
        self.desktop.screenshot("console-contest-log", frame)
        # A box would be a second window of the frame's caption.
        if [n for _, n in self.desktop.visible_windows()].count("Contest Server") != 1:
            self.server.fail("a box came up while the contest log was read")


class AttemptsTest(ConsoleDesk):
    """The attempts window, which the menu does not offer, opened through the
    test control; the source viewer and the logged-in users window."""

    control = True

    def test_teacher_looks_at_attempts_sources_and_logged_in_users(self):
        frame = self.server.window("Contest Server")
        self.desktop.activate(frame)
        inside = self.desktop.geometry(frame)
        self.desktop.xdotool("mousemove", "0", "0")
        ann = self.logged_in("ann", "apple")
        report = self.submit(ann, "sum.cpp")
        self.assertTrue(report.startswith(ACCEPTED), report)
        if not wait_until(lambda: any(n.startswith("ann-%d." % SUM) for n in os.listdir(self.server.contest.path("files"))), 10):
            self.server.fail("the accepted source was not kept")

        empty = self.settled()
        self.server.command("attempts")
        shown, attempts = self.opened("Attempts", empty, inside)
        origin = self.client_origin(attempts, (587, 291))

        # The window holds the contest for as long as it is open: a login
        # waits, and is answered as soon as the window closes.
        bob = wire.Connection(timeout=30.0)
        self.addCleanup(bob.close)
        bob.send(wire.login_request("bob", "banana", "pc"))
        try:
            code, _ = bob.recv(timeout=1.0)
            self.server.fail("a login was answered (%d) while the attempts window was open" % code)
        except TimeoutError:
            pass

        # ann's attempt is the only line; its kept source opens in a viewer.
        self.desktop.click(origin[0] + 60, origin[1] + 32)
        self.desktop.xdotool("mousemove", "0", "0")
        selected = self.settled(unlike=shown, what="the attempts window after selecting ann's attempt")
        self.keep(self.shot(attempts), "console-attempts")
        self.desktop.click(origin[0] + 464 + 57, origin[1] + 200 + 12)
        self.desktop.xdotool("mousemove", "0", "0")
        with_viewer, viewer = self.opened("View the Source File", selected, inside)
        self.keep(self.shot(viewer), "console-source-viewer")
        # Its close box, at the right end of its title bar. The change also
        # holds the attempts window's title, which went inactive: the
        # viewer's top comes from its bottom and its framed height, which
        # has the same frame as the attempts window's.
        right, bottom = viewer[0] + viewer[2], viewer[1] + viewer[3]
        top = bottom - (314 + attempts[3] - 291)
        self.desktop.click(right - 14, top + 12)
        self.settled(unlike=with_viewer, what="the screen after closing the source viewer")

        self.desktop.click(origin[0] + 464 + 57, origin[1] + 258 + 12)
        closed_at = time.monotonic()
        code, payload = bob.recv(timeout=10.0)
        waited = time.monotonic() - closed_at
        self.assertEqual(code, wire.MSG_LOGIN_ACCEPTED, payload)
        print("\nthe waiting login was answered %.3fs after the click on Close" % waited)
        # A window that kept the contest after closing would leave the login
        # unanswered; the rest is room for a loaded machine.
        self.assertLess(waited, 5.0)

        # The logged-in users window lists both contestants.
        empty = self.settled()
        self.menu("Right", "l")
        _, users = self.opened("Logged in Users", empty, inside)
        self.keep(self.shot(users), "console-logged-in-users")


if __name__ == "__main__":
    unittest.main()
