"""The attempts window, which holds the contest while it is open, as a
teacher meets it beside the ranking window: its source viewer opens above
it, and closing the viewer leaves the attempts window above the ranking."""

import os

import desktop
from console_test import ConsoleDesk

SUM = 1  # "Sum of Two" among the demo's problems
ATTEMPTS_INSIDE = (587, 291)
RANKING_INSIDE = (443, 302)
VIEWER_INSIDE = (529, 314)
# A child window's title bar: the middle of its height from the window's
# top, and its close box from the window's right end.
TITLE_BAR_MIDDLE = 11
CLOSE_FROM_RIGHT = 16


def setUpModule():
    desktop.enter_private_network()


class AttemptsOnTopTest(ConsoleDesk):
    """ann's judged attempt at "Sum of Two" and its kept source, in place
    before the server starts; the attempts window opened through the test
    control, since the menu does not offer it."""

    control = True

    def prepare(self, contest):
        contest.write(".results", b"1 %d 0.5 1 1 5 100\n" % SUM)
        with open(os.path.join(desktop.SOLUTIONS, "sum.cpp"), "rb") as f:
            contest.write("files/ann-%d.cpp" % SUM, f.read())

    def test_the_attempts_window_stays_above_the_ranking_when_its_viewer_closes(self):
        frame = self.server.window("Contest Server")
        self.desktop.activate(frame)
        inside = self.desktop.geometry(frame)
        self.desktop.xdotool("mousemove", "0", "0")

        empty = self.settled()
        self.menu("Right", "r")  # Info, Ranking
        with_ranking, ranking = self.opened("Ranking", empty, inside)
        self.server.command("attempts")
        shown, change = self.opened("Attempts", with_ranking, inside)
        # The change also holds the ranking window's title, gone inactive;
        # the attempts window is its bottom right, framed as the ranking.
        border = (ranking[2] - RANKING_INSIDE[0]) // 2
        right, bottom = change[0] + change[2], change[1] + change[3]
        origin = (right - border - ATTEMPTS_INSIDE[0], bottom - border - ATTEMPTS_INSIDE[1])

        # ann's attempt selected, then "&View Source".
        self.desktop.click(origin[0] + 60, origin[1] + 32)
        self.desktop.xdotool("mousemove", "0", "0")
        selected = self.settled(unlike=shown, what="the attempts window after selecting ann's attempt")
        self.desktop.click(origin[0] + 464 + 57, origin[1] + 200 + 12)
        self.desktop.xdotool("mousemove", "0", "0")
        with_viewer, change = self.opened("View the Source File", selected, inside)
        self.desktop.screenshot("console-attempts-source-viewer-above", frame)
        # The change also holds the attempts window's title, gone inactive;
        # the viewer opens at the top right of the frame's inside.
        viewer = (change[0] + change[2] - VIEWER_INSIDE[0] - 2 * border, change[1],
                  VIEWER_INSIDE[0] + 2 * border, change[3])

        # Where the ranking window lies under the attempts window and the
        # viewer does not cover it, the attempts window shows, inactive,
        # before and after the viewer closes.
        watched = (origin[0], origin[1], min(viewer[0], ranking[0] + ranking[2]) - origin[0],
                   min(ranking[1] + ranking[3], origin[1] + ATTEMPTS_INSIDE[1]) - origin[1])
        if watched[2] <= 0 or watched[3] <= 0:
            self.server.fail("the attempts window's inside at %s, the ranking at %s and the viewer at %s leave no "
                             "place to watch" % (origin + ATTEMPTS_INSIDE, ranking, viewer))
        before = self.keep(self.settled(watched), "console-attempts-under-viewer")
        self.desktop.click(viewer[0] + viewer[2] - CLOSE_FROM_RIGHT, viewer[1] + TITLE_BAR_MIDDLE)
        self.desktop.xdotool("mousemove", "0", "0")
        after_close = self.settled(unlike=with_viewer, what="the screen after closing the source viewer")
        self.desktop.screenshot("console-attempts-after-viewer-closed", frame)
        after = self.keep(self.settled(watched), "console-attempts-after-viewer-closed-watched")
        change = self.desktop.changed(before, after)
        if change is not None:
            self.server.fail("closing the source viewer changed the attempts window at %s of %s: another window "
                             "came over it" % (change, watched))

        # Close: the contest goes on.
        self.desktop.click(origin[0] + 464 + 57, origin[1] + 258 + 12)
        self.desktop.xdotool("mousemove", "0", "0")
        self.settled(unlike=after_close, what="the screen after closing the attempts window")


if __name__ == "__main__":
    import unittest
    unittest.main()
