"""The "Please wait..." note of Check Solutions as a teacher meets it: the
window manager's close box and Alt+F4 leave it up, the frame behind it starts
nothing else meanwhile, and the server lives on once the re-check ends."""

import time

import desktop
from console_test import ConsoleDesk
from desktop import wait_until

SUM = 1  # "Sum of Two" among the demo's problems
# How long a box may take to come up after the key that asks for it.
BOX_TIMEOUT = 10.0
# How long a window manager's close or a menu choice may take to show on a
# loaded machine: what has not happened by then did not happen.
SETTLE = 3.0
# Three kept sources that each run to a time limit of 20 s keep the re-check
# going for at least 60 s, longer than the test's steps behind the note take
# on a loaded machine (at load 60 they took over 30 s); the rest is the wall
# time a loaded machine gives them.
TIME_LIMIT = 20
RECHECK_TIMEOUT = 360.0


def setUpModule():
    desktop.enter_private_network()


class LongOperationTest(ConsoleDesk):
    def prepare(self, contest):
        config = contest.read("sum/.config").decode().replace("time_limit=1\n", "time_limit=%d\n" % TIME_LIMIT)
        if "time_limit=%d\n" % TIME_LIMIT not in config:
            raise AssertionError("the demo's sum/.config has no time_limit line to lengthen: %r" % config)
        contest.write("sum/.config", config.encode())
        for user in ("ann", "bob", "eve"):
            contest.write("files/%s-%d.cpp" % (user, SUM), b"int main() { for (;;) {} }\n")

    def names(self):
        return [n for _, n in self.desktop.visible_windows()]

    def check_solutions(self):
        """Chooses Check Solutions, the fifth item of the Contest menu."""
        self.menu("Down", "Down", "Down", "Down", "Return")

    def test_the_note_stays_until_the_recheck_ends_and_nothing_else_starts_meanwhile(self):
        frame = self.server.window("Contest Server")
        self.desktop.activate(frame)
        self.desktop.xdotool("mousemove", "0", "0")
        self.check_solutions()
        if not wait_until(lambda: self.names().count("Contest Server") == 2, BOX_TIMEOUT):
            self.server.fail("Check Solutions asked no question")
        self.desktop.key("y")
        note = self.server.window("Please wait...")

        # Alt+F4 on the note, then a click on the close box that the window
        # manager draws at the right end of its title bar all the same.
        x, y, width, _ = self.desktop.geometry(note)
        _, right, top, _ = self.desktop.frame_extents(note)
        self.desktop.activate(note)
        self.desktop.key("alt+F4")
        if self.desktop.wait_gone(note, SETTLE):
            self.server.fail("Alt+F4 closed the note before the re-check ended")
        self.desktop.click(x + width + right - 10, y - top // 2)
        self.desktop.xdotool("mousemove", "0", "0")
        if self.desktop.wait_gone(note, SETTLE):
            self.server.fail("the close box closed the note before the re-check ended")
        self.desktop.screenshot("console-note-after-alt-f4-and-close-box")

        # The frame behind the note: Check Solutions again, and Exit.
        self.desktop.activate(frame)
        self.check_solutions()
        self.menu("Up", "Return")
        self.desktop.xdotool("mousemove", "0", "0")
        time.sleep(SETTLE)
        self.desktop.screenshot("console-note-frame-chosen-again")
        if self.names().count("Contest Server") != 1:
            self.server.fail("the frame asked something while the re-check ran")
        if self.server.process.process.poll() is not None or not self.desktop.is_visible(note):
            self.server.fail("the frame acted while the re-check ran")

        if not self.desktop.wait_gone(note, RECHECK_TIMEOUT):
            self.server.fail("the note stayed after %gs" % RECHECK_TIMEOUT)
        time.sleep(SETTLE)
        if self.server.process.process.poll() is not None:
            self.server.fail("the server ended once the re-check was over")
        # The frame takes its commands again: a second re-check asks first.
        self.desktop.activate(frame)
        self.check_solutions()
        if not wait_until(lambda: self.names().count("Contest Server") == 2, BOX_TIMEOUT):
            self.server.fail("Check Solutions asked no question once the first re-check was over")
        self.desktop.screenshot("console-note-check-solutions-asks-again")
        self.desktop.key("n")
        if not wait_until(lambda: self.names().count("Contest Server") == 1, BOX_TIMEOUT):
            self.server.fail("the question stayed after No")
        self.assertIsNone(self.server.process.process.poll())


if __name__ == "__main__":
    import unittest
    unittest.main()
