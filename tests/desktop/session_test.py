"""A contestant's session with the real client and the real server on a
desktop: the boxes that the connection thread shows while the main window
waits modally must come to the front and take an answer, or the connection
thread waits for ever and the contestant hears nothing more from the server."""

import os
import re
import unittest

import desktop
from desktop import BOX_CAPTION, Client, Desktop, wait_until
from contest_dir import ContestDir

SUM_SOURCE = os.path.join(desktop.SOLUTIONS, "sum.cpp")
# A results record: user, problem, time of day, preliminary and normal tests
# passed (0/1), tests passed, points.
RECORD = re.compile(r"^(-?\d+) (-?\d+) (\d+\.\d+) ([01]) ([01]) (-?\d+) (-?\d+)$")
ANN = 1  # ann's index in the demo's ".users"
SUM = 1  # "Sum of Two" among the demo's problems


def setUpModule():
    desktop.enter_private_network()


class SessionTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(self)
        self.contest = ContestDir(desktop.DEMO, "demo")
        self.addCleanup(self.contest.remove)
        os.makedirs(self.contest.path("files"))
        self.client = None

    def start_server(self, env=None):
        server = self.contest.start(env=env)
        self.addCleanup(server.stop)

    def start_client(self):
        self.client = Client(self, self.desktop)
        return self.client

    def results(self):
        """The judged attempts, each without its time of day."""
        options = dict(l.split("=", 1) for l in self.contest.read(".options").decode().splitlines() if "=" in l)
        lines = self.contest.read(options["results_file"]).decode().splitlines()
        records = [RECORD.match(line) for line in lines]
        self.assertTrue(all(records), lines)
        return [tuple(int(v) for n, v in enumerate(r.groups()) if n != 2) for r in records]

    def wait_for_log(self, *texts, timeout=20.0):
        """Waits until the server's log has the texts, in this order."""
        def found():
            log, at = self.contest.messages(), 0
            for text in texts:
                at = log.find(text, at)
                if at < 0:
                    return False
            return True
        if not wait_until(found, timeout):
            self.client.fail("the server's log has not %r in this order; it ends:\n%s"
                             % (texts, self.contest.messages()[-3000:]))

    def select_problem(self, main, keys, title):
        """Clicks into the problems list, moves with keys, and makes sure the
        selected line is title (Ctrl+C in a list copies its current line)."""
        # The list fills the Problems page below the tabs: this place is in it
        # at any size the window may have.
        self.client.desktop.click_in(main, 100, 100)
        copied = self.client.copied(*keys)
        if copied != title:
            self.client.fail("the problems list gives %r where %r was expected" % (copied, title))

    def check_title_bar(self, window, what, boxes, resizable):
        """The window asks the window manager for its system menu and exactly
        the title-bar boxes given (of "minimize", "maximize", "close"), and is
        let resize or maximise only where it may. openbox keeps a minimise box
        (and draws a maximise box) on every framed window whatever the window
        asks: window managers that follow the hints draw only what they ask."""
        bar = self.desktop.title_bar(window)
        found = "%s: %r" % (what, bar)
        self.assertEqual(bar["decorations"] & {"title", "menu", "minimize", "maximize"},
                         {"title", "menu"} | (set(boxes) - {"close"}), found)
        self.assertEqual(bar["functions"] & {"minimize", "maximize", "close"}, set(boxes), found)
        self.assertIn("close", bar["allowed"], found)
        self.assertEqual(not bar["fixed size"], resizable, found)
        self.assertEqual("resize" in bar["allowed"], resizable, found)
        if not resizable:
            self.assertFalse(bar["allowed"] & {"maximize_horz", "maximize_vert"}, found)

    def test_password_change_and_a_judged_submission(self):
        self.start_server()
        client = self.start_client()
        login = client.fill_login("ann", "apple", "127.0.0.1")
        self.desktop.screenshot("login-filled-in", login)
        self.check_title_bar(login, "the login dialog", {"close"}, resizable=False)
        self.desktop.key("Return")
        main = client.focus("Programming Contest")
        self.check_title_bar(main, "the main window", {"close"}, resizable=True)

        self.desktop.key("alt+p")
        chpass = client.focus("Change Password")
        self.check_title_bar(chpass, "the change-password dialog", {"minimize", "maximize", "close"}, resizable=True)
        self.desktop.type("apple")
        self.desktop.key("Tab")
        self.desktop.type("pear")
        self.desktop.key("Tab")
        self.desktop.type("pear")
        self.desktop.key("alt+h")
        box = client.box(BOX_CAPTION, "Your password has been successfully changed.", "password-changed-box")
        self.check_title_bar(box, "the box", {"close"}, resizable=False)
        client.answer_with_click(box)
        self.assertIn("1 1 ann pear\n", self.contest.read(".users").decode())

        # The submission: the typed full path of a C++ source is taken while
        # the dialog's preselected filter is the Delphi one.
        self.desktop.activate(main)
        self.select_problem(main, ("Home", "Down"), "B. Sum of Two")
        self.desktop.key("alt+s")
        dialog = client.focus("Locate The Source File")
        self.desktop.type(SUM_SOURCE)
        self.desktop.screenshot("open-dialog-with-a-typed-path", dialog)
        self.desktop.key("Return")
        if not self.desktop.wait_gone(dialog, 5):
            client.fail("the open dialog did not take the typed path %s" % SUM_SOURCE)

        self.wait_for_log("   ann: Tests passed: 5, points gained: 5.\n")
        # The outcome is logged before the results file is rewritten.
        wait_until(self.results, 10)
        self.assertEqual(self.results(), [(ANN, SUM, 1, 1, 5, 5)])
        # The report reaches the Reports page, which the submission brought
        # to the front: its text is copied out of the page.
        client.desktop.click_in(main, 100, 100)

        def report_shown():
            return "OK - Solution passed all tests." in client.copied("ctrl+a")
        if not wait_until(report_shown, 20):
            client.fail("the Reports page never showed the checker's report; it holds %r"
                        % client.copied("ctrl+a"))
        client.desktop.click_in(main, 400, 200)  # a person reads it unselected
        self.desktop.screenshot("report-page", main)
        self.assertIsNone(client.process.poll(), client.stderr())

    def start_server_with_control(self):
        """Starts the server with its test control; gives the control's
        descriptor, which takes "close" and "open"."""
        fifo = os.path.join(self.contest.root, "control")
        os.mkfifo(fifo)
        # Held open for the whole test, so that a command never waits for a reader.
        control = os.open(fifo, os.O_RDWR)
        self.addCleanup(os.close, control)
        self.start_server(env={"CONTEST_TEST_CONTROL": fifo})
        return control

    def wait_list_refilled(self, main):
        def list_refilled():
            self.desktop.click_in(main, 100, 100)
            return self.client.copied("Home") == "A. Number Base"
        if not wait_until(list_refilled, 10):
            self.client.fail("the problems list was not filled again after the server opened")

    def test_maintenance_closing_and_opening(self):
        control = self.start_server_with_control()
        client = self.start_client()
        main = client.log_in()
        self.select_problem(main, ("Home", "Down"), "B. Sum of Two")

        os.write(control, b"close\n")
        box = client.box(BOX_CAPTION, "Server was taken down for maintenance.", "maintenance-box-over-main-window")
        # The box holds no other window: while it is up the contestant may go
        # to the main window and press Submit, which must do nothing, since
        # the server has forgotten the user until the relogin.
        self.desktop.activate(main)
        self.desktop.key("alt+s")
        dialog = self.desktop.find("Locate The Source File", 3)
        if dialog is not None:
            client.fail("Submit opened its file dialog while the maintenance box was up")
        self.desktop.screenshot("submit-pressed-under-maintenance-box")
        client.answer_with_click(box)
        if self.desktop.find("Locate The Source File", 0.5) is not None:
            client.fail("Submit opened its file dialog while the maintenance box was up")

        opening = "...Going to open the server for the public use.\n"
        os.write(control, b"open\n")
        box = client.box(BOX_CAPTION, "Server is now available.", "server-available-box")
        client.answer_with_enter(box)
        # The client logs in again on the same connection and asks for its
        # problems, which fill the list again.
        self.wait_for_log(opening, "relogin request.\n\tUser 'ann' authorized.\n", "problems listing request.\n")
        self.wait_list_refilled(main)
        self.assertIsNone(client.process.poll(), client.stderr())

    def test_nothing_is_sent_while_the_server_is_closed(self):
        """A request made while the server is closed would reach it after it
        has forgotten the user, and be lost: nothing is sent, and a dialog
        answered then says so in a box. Once the server is open again,
        everything works as before."""
        control = self.start_server_with_control()
        client = self.start_client()
        main = client.log_in()
        closed = "Server was taken down for maintenance."
        opening = "...Going to open the server for the public use.\n"

        def close_server(shot):
            os.write(control, b"close\n")
            box = client.box(BOX_CAPTION, closed, shot)
            client.answer_with_enter(box)

        def type_passwords():
            """The current password and the new one twice, into the change-password dialog."""
            self.desktop.type("apple")
            self.desktop.key("Tab")
            self.desktop.type("pear")
            self.desktop.key("Tab")
            self.desktop.type("pear")

        def open_server():
            os.write(control, b"open\n")
            box = client.box(BOX_CAPTION, "Server is now available.", "server-available-box")
            client.answer_with_enter(box)
            self.wait_for_log(opening, "relogin request.\n\tUser 'ann' authorized.\n")
            self.wait_list_refilled(main)

        # The source dialog is open when the server closes, and answered after.
        self.select_problem(main, ("Home", "Down"), "B. Sum of Two")
        self.desktop.key("alt+s")
        dialog = client.focus("Locate The Source File")
        close_server("maintenance-box-over-source-dialog")
        self.desktop.activate(dialog)
        self.desktop.type(SUM_SOURCE)
        self.desktop.key("Return")
        if not self.desktop.wait_gone(dialog, 5):
            client.fail("the open dialog did not take the typed path %s" % SUM_SOURCE)
        box = client.box(BOX_CAPTION, "The solution was not sent.\n" + closed, "solution-not-sent-box")
        client.answer_with_enter(box)
        open_server()

        # The change-password dialog likewise.
        self.desktop.activate(main)
        self.desktop.key("alt+p")
        chpass = client.focus("Change Password")
        type_passwords()
        close_server("maintenance-box-over-change-password-dialog")
        self.desktop.activate(chpass)
        self.desktop.key("alt+h")
        box = client.box(BOX_CAPTION, "The password was not changed.\n" + closed, "password-not-changed-box")
        client.answer_with_enter(box)
        if not self.desktop.wait_gone(chpass, 5):
            client.fail("the change-password dialog stayed after its box")

        # The greyed window: a double click on the list, Enter and the
        # buttons' keys open nothing.
        self.desktop.activate(main)
        left, top, _, _ = self.desktop.geometry(main)
        self.desktop.xdotool("mousemove", str(left + 100), str(top + 60), "click", "--repeat", "2", "--delay", "60", "1")
        self.desktop.key("Return", "alt+s", "alt+d", "alt+p")
        for title in ("Locate The Source File", "Change Password", "Store The Description To..."):
            if self.desktop.find(title, 2) is not None:
                client.fail("%r opened from the greyed main window" % title)
        self.desktop.screenshot("greyed-main-window-double-clicked", main)

        # Open again: the password changes and a submission is judged, and
        # no other box comes.
        open_server()
        self.desktop.activate(main)
        self.desktop.key("alt+p")
        client.focus("Change Password")
        type_passwords()
        self.desktop.key("alt+h")
        box = client.box(BOX_CAPTION, "Your password has been successfully changed.", "password-changed-after-reopening")
        client.answer_with_enter(box)
        self.assertIn("1 1 ann pear\n", self.contest.read(".users").decode())
        self.select_problem(main, ("Home", "Down"), "B. Sum of Two")
        self.desktop.key("alt+s")
        dialog = client.focus("Locate The Source File")
        self.desktop.type(SUM_SOURCE)
        self.desktop.key("Return")
        if not self.desktop.wait_gone(dialog, 5):
            client.fail("the open dialog did not take the typed path %s" % SUM_SOURCE)
        self.wait_for_log("   ann: Tests passed: 5, points gained: 5.\n")
        wait_until(self.results, 10)
        self.assertEqual(self.results(), [(ANN, SUM, 1, 1, 5, 5)])
        if self.desktop.find(BOX_CAPTION, 3) is not None:
            client.fail("a box came after the server had opened again")
        # The server saw the two requests once each, both from a logged-in user.
        log = self.contest.messages()
        self.assertEqual(log.count("problem submittion request.\n"), 1, log[-3000:])
        self.assertEqual(log.count("password change request.\n"), 1, log[-3000:])
        self.assertNotIn("No user is logged in on this connection.", log)
        self.assertIsNone(client.process.poll(), client.stderr())


if __name__ == "__main__":
    unittest.main()
