"""The client's own windows as a contestant meets them on a desktop: the
progress window closed by the window manager, the change-password dialog's
size and place, the opening of a stored description, and a source file that
is huge or no file at all."""

import os
import shutil
import struct
import tempfile
import time
import unittest

import desktop
import fake_server
from contest_dir import ContestDir
from desktop import BOX_CAPTION, WINDOW_TIMEOUT, Client, Desktop, wait_until

SCREEN_WIDTH, SCREEN_HEIGHT = (int(v) for v in desktop.SCREEN_SIZE.split("x")[:2])
# The change-password dialog with the window manager's frame.
CHPASS_OUTER = (321, 162)
# Each round opens the dialog twice, the first time right after the save
# dialog of a description, when a frame read too early was most often seen
# (some 2 opens in 20 before it was mended).
CHPASS_ROUNDS = 15
# How long the dialog may take to settle at its place after it shows.
SETTLE_TIMEOUT = 3.0
HUGE_SOURCE_BYTES = 60 * 1024 * 1024
MSG_LOGIN, MSG_SUBMIT, MSG_LOGIN_ACCEPTED, MSG_CONTEST_OVER = 0, 4, 256, 267
READ_FAILED_BOX = "Failed to read the solution's source file.\n"
# An opener that fails after this many seconds had shown the document: the
# client counts a failure as its own only within the first few seconds.
LATE_OPENER_SECONDS = 8


def setUpModule():
    desktop.enter_private_network()


class ClientWindowsTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(self)
        self.files = tempfile.mkdtemp(prefix="client-files-")
        self.addCleanup(shutil.rmtree, self.files, True)

    def start_server(self):
        contest = ContestDir(desktop.DEMO, "demo")
        self.addCleanup(contest.remove)
        os.makedirs(contest.path("files"))
        server = contest.start()
        self.addCleanup(server.stop)

    def fake_server(self):
        # The client connects and sends after keys typed into its windows,
        # which a loaded machine may take as long as a window to show.
        server = fake_server.FakeServer(timeout=WINDOW_TIMEOUT)
        self.addCleanup(server.close)
        return server

    def logged_in_to_fake_server(self, client, server):
        """Logs in through the dialog to the fake server, which accepts and
        sends one problem; gives the connection and the main window."""
        client.fill_login("ann", "apple", "127.0.0.1")
        self.desktop.key("Return")
        connection = server.accept()
        self.addCleanup(connection.close)
        self.assertEqual(struct.unpack("<i", connection.read_packet()[:4])[0], MSG_LOGIN)
        connection.send_ints(MSG_LOGIN_ACCEPTED, 0)
        connection.send(fake_server.problems_list([("Sum", 0, 0)]))
        return connection, client.focus("Programming Contest")

    def select_first_problem(self, client, main):
        client.desktop.click_in(main, 100, 100)
        copied = client.copied("Home")
        if not copied.startswith("A. "):
            client.fail("the problems list gives %r where its first line was expected" % copied)
        return copied

    # -- the progress window

    def test_closing_the_progress_window_by_the_window_manager_is_its_cancel(self):
        server = self.fake_server()
        client = Client(self, self.desktop)
        client.fill_login("ann", "apple", "127.0.0.1")
        self.desktop.key("Return")
        connection = server.accept()
        self.addCleanup(connection.close)
        # The login request comes after "Connected. Waiting for login
        # acknowledgement..." is shown; no answer ever comes.
        self.assertEqual(struct.unpack("<i", connection.read_packet()[:4])[0], MSG_LOGIN)
        progress = client.focus("Please wait...")
        self.desktop.screenshot("progress-waiting-for-login-acknowledgement", progress)
        self.desktop.key("alt+F4")
        # Like Cancel: the program ends, and no main window shows on the way.
        self.assertEqual(client.wait_exit(), 0, client.stderr())

    # -- the change-password dialog

    def chpass_placed(self, dialog):
        """(outer x, outer y, outer width, outer height) of the dialog in its frame."""
        x, y, width, height = self.desktop.geometry(dialog)
        left, right, top, bottom = self.desktop.frame_extents(dialog)
        return (x - left, y - top, width + left + right, height + top + bottom)

    def check_chpass_placed(self, client, dialog, shot, what):
        width, height = CHPASS_OUTER
        centred = ((SCREEN_WIDTH - width) // 2, (SCREEN_HEIGHT - height) // 2)

        def placed():
            x, y, w, h = self.chpass_placed(dialog)
            return (w, h) == CHPASS_OUTER and abs(x - centred[0]) <= 1 and abs(y - centred[1]) <= 1
        if not wait_until(placed, SETTLE_TIMEOUT):
            client.fail("%s: the change-password dialog in its frame is %r, not %dx%d centred at %r"
                        % (what, self.chpass_placed(dialog), width, height, centred))
        if shot:
            self.desktop.screenshot(shot, dialog)

    def test_the_change_password_dialog_comes_up_at_its_size_centred_every_time(self):
        self.start_server()
        client = Client(self, self.desktop)
        main = client.log_in()
        self.select_first_problem(client, main)
        for round in range(CHPASS_ROUNDS):
            self.desktop.key("alt+d")
            save = client.focus("Store The Description To...")
            self.desktop.key("Escape")
            if not self.desktop.wait_gone(save):
                client.fail("the save dialog stayed after Esc")
            for open_ in ("after the save dialog", "again"):
                self.desktop.activate(main)
                self.desktop.key("alt+p")
                dialog = client.window("Change Password")
                self.check_chpass_placed(client, dialog, "change-password-dialog" if round == 0 else None,
                                         "round %d, %s" % (round, open_))
                self.desktop.activate(dialog)
                self.desktop.key("Escape")
                if not self.desktop.wait_gone(dialog):
                    client.fail("the change-password dialog stayed after Esc")

    # -- after the contest is over

    def test_nothing_is_sent_after_the_contest_is_over(self):
        """A change-password dialog open when "Contest is over." comes sends
        nothing when answered, and says why; the greyed list takes no
        double click."""
        server = self.fake_server()
        client = Client(self, self.desktop)
        connection, main = self.logged_in_to_fake_server(client, server)
        self.select_first_problem(client, main)
        self.desktop.key("alt+p")
        chpass = client.focus("Change Password")
        self.desktop.type("apple")
        self.desktop.key("Tab")
        self.desktop.type("pear")
        self.desktop.key("Tab")
        self.desktop.type("pear")
        connection.send_ints(MSG_CONTEST_OVER)
        box = client.box(BOX_CAPTION, "Contest is over.", "contest-over-box-over-change-password-dialog")
        client.answer_with_enter(box)
        self.desktop.activate(chpass)
        self.desktop.key("alt+h")
        box = client.box(BOX_CAPTION, "The password was not changed.\nContest is over.",
                         "password-not-changed-contest-over-box")
        client.answer_with_enter(box)
        if not self.desktop.wait_gone(chpass, 5):
            client.fail("the change-password dialog stayed after its box")

        self.desktop.activate(main)
        left, top, _, _ = self.desktop.geometry(main)
        self.desktop.xdotool("mousemove", str(left + 100), str(top + 60), "click", "--repeat", "2", "--delay", "60", "1")
        if self.desktop.find("Locate The Source File", 2) is not None:
            client.fail("a double click on the greyed problems list opened the source dialog")
        self.desktop.screenshot("greyed-list-double-clicked-after-the-contest", main)
        connection.sock.settimeout(1.0)
        try:
            payload = connection.read_packet()
        except TimeoutError:
            payload = None
        self.assertIsNone(payload, "the client sent a request after the contest was over")
        self.assertIsNone(client.process.poll(), client.stderr())

    # -- opening a stored description

    def test_a_stored_description_brings_a_box_when_its_opener_fails_at_once(self):
        # An opener as xdg-open is without a desktop: it runs the viewer,
        # waits for it and ends with its outcome, here after the seconds and
        # with the status that the test writes for it: 4 when the viewer
        # could not start (a terminal editor without a terminal), 3 when
        # xdg-open found no program at all, 0 when the viewer ended well. A
        # failure after the viewer has run a while is the viewer's own, and
        # brings no box.
        opener_bin = os.path.join(self.files, "bin")
        os.makedirs(opener_bin)
        opened_log = os.path.join(self.files, "opened.log")
        outcome_file = os.path.join(self.files, "outcome")
        # While this file is there, the opener goes on past its seconds (two
        # minutes at most): the test asks for the clipboard meanwhile, however
        # slow a loaded machine makes that.
        held_open = os.path.join(self.files, "held-open")
        with open(os.path.join(opener_bin, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\nset -- \"$1\" $(cat '%s')\necho \"opened $1\" >> '%s'\nsleep $2\n"
                    "i=0\nwhile [ -e '%s' ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n"
                    "echo ended >> '%s'\nexit $3\n" % (outcome_file, opened_log, held_open, opened_log))
        os.chmod(os.path.join(opener_bin, "xdg-open"), 0o755)
        self.start_server()
        client = Client(self, self.desktop, env={"PATH": opener_bin + os.pathsep + os.environ["PATH"]})
        main = client.log_in()
        first = self.select_first_problem(client, main)

        def opened_lines():
            try:
                with open(opened_log) as f:
                    return f.read().splitlines()
            except FileNotFoundError:
                return []

        # (seconds, status, box expected)
        cases = ((0, 4, True), (0, 1, True), (0, 3, True), (0, 0, False), (LATE_OPENER_SECONDS, 4, False))
        for count, (seconds, status, box_expected) in enumerate(cases, start=1):
            with open(outcome_file, "w") as f:
                f.write("%d %d\n" % (seconds, status))
            if seconds:
                open(held_open, "w").close()
            stored = os.path.join(self.files, "description-%d.txt" % count)
            self.desktop.activate(main)
            self.desktop.key("alt+d")
            save = client.focus("Store The Description To...")
            self.desktop.key("ctrl+a")
            self.desktop.type(stored)
            self.desktop.key("Return")
            if not self.desktop.wait_gone(save):
                client.fail("the save dialog did not take the typed path %s" % stored)
            if seconds:
                # While the opener runs, the window thread is free: it
                # hands over the clipboard it owns.
                if not wait_until(lambda: len(opened_lines()) == 2 * count - 1, 10):
                    client.fail("the opener did not start for %s: %r" % (stored, opened_lines()))
                held = self.desktop.clipboard()
                if held != first or opened_lines()[-1:] == ["ended"]:
                    client.fail("while the opener ran the client's window did not answer for its clipboard "
                                "(gave %r, not %r; opener: %r)" % (held, first, opened_lines()))
                os.remove(held_open)
            if not wait_until(lambda: opened_lines()[-1:] == ["ended"] and len(opened_lines()) == 2 * count,
                              seconds + 20):
                client.fail("the opener was not run to its end for %s: %r" % (stored, opened_lines()))
            self.assertEqual(opened_lines()[-2], "opened " + stored)
            with open(stored) as f:
                self.assertIn("Number Base", f.read())
            if box_expected:
                box = client.box(BOX_CAPTION, "The problem description was saved to \"%s\", but no program "
                                 "could be found to open it." % stored, "description-saved-but-not-opened-box")
                client.answer_with_enter(box)
            else:
                # A box would come at once after the opener's end: the one
                # expected in another case comes the same way.
                box = self.desktop.find(BOX_CAPTION, timeout=3)
                if box is not None:
                    client.fail("a box came after the opener ended with status %d after %d s" % (status, seconds))
                self.desktop.screenshot("description-opener-ended-%d-after-%ds-no-box" % (status, seconds), main)
        self.assertIsNone(client.process.poll(), client.stderr())

    # -- a huge source, and a named pipe

    def test_a_huge_source_leaves_the_window_working_and_a_named_pipe_is_refused(self):
        server = self.fake_server()
        client = Client(self, self.desktop)
        connection, main = self.logged_in_to_fake_server(client, server)
        first = self.select_first_problem(client, main)

        pipe = os.path.join(self.files, "pipe.cpp")
        os.mkfifo(pipe)
        self.desktop.key("alt+s")
        dialog = client.focus("Locate The Source File")
        self.desktop.type(pipe)
        self.desktop.key("Return")
        if not self.desktop.wait_gone(dialog):
            client.fail("the open dialog did not take the typed path %s" % pipe)
        box = client.box(BOX_CAPTION, READ_FAILED_BOX, "named-pipe-read-failed-box")
        client.answer_with_enter(box)
        box = client.box(BOX_CAPTION, "Failed to submit solution", "named-pipe-submit-failed-box")
        client.answer_with_enter(box)

        huge = os.path.join(self.files, "huge.cpp")
        source = bytes(range(251)) * (HUGE_SOURCE_BYTES // 251)
        with open(huge, "wb") as f:
            f.write(source)
        self.desktop.activate(main)
        self.desktop.key("alt+s")
        dialog = client.focus("Locate The Source File")
        self.desktop.type(huge)
        self.desktop.key("Return")
        if not self.desktop.wait_gone(dialog):
            client.fail("the open dialog did not take the typed path %s" % huge)
        # The server takes nothing yet, so the client is still sending: its
        # window thread must still hand over the clipboard it owns.
        # A window thread that waited for the send would wait for ever: the
        # bound only guards against a hang.
        time.sleep(0.5)
        held = self.desktop.clipboard()
        self.desktop.screenshot("main-window-while-a-huge-source-is-sent", main)
        if held != first:
            client.fail("while the source was being sent the client's window did not answer for its "
                        "clipboard (gave %r, not %r)" % (held, first))
        # Nothing came from the pipe: the next packet is the huge source, whole.
        payload = connection.read_packet()
        code, problem, extension_length, size = struct.unpack("<4i", payload[:16])
        self.assertEqual((code, problem, extension_length, size), (MSG_SUBMIT, 0, 3, len(source)))
        self.assertEqual(payload[16:20], b"cpp\0")
        self.assertTrue(payload[20:] == source, "the source arrived changed")

        def told_on_reports_page():
            client.desktop.click_in(main, 100, 100)
            return "server is probably not responding." in client.copied("ctrl+a")
        if not wait_until(told_on_reports_page, WINDOW_TIMEOUT):
            client.fail("the Reports page did not show the notice of a sent solution")
        self.assertIsNone(client.process.poll(), client.stderr())


if __name__ == "__main__":
    unittest.main()
