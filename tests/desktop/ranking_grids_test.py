"""The ranking grids of the client and of the console for a group of 28
problems and twelve more pupils of longer names: 32 columns, where the width
rule alone gives 12 pixels each. Every cell shows its whole text, which the
teacher and the contestant check as a person would: a column widened by hand
must show nothing that was not there before. A column the teacher widened
keeps its width under its header in another group's table."""

import os
import shutil
import tempfile
import time

import desktop
from console_test import ConsoleDesk, same
from desktop import GRID_ROW_HEIGHT

PUPILS = ["pupil%02d" % n for n in range(1, 13)]
# Two more teachers, so that the Teachers' table has rows enough to see its lines.
MENTORS = ["mentor01", "mentor02"]
PROBLEMS = 28  # the Pupils' group: the demo's three and 25 more
TEACHERS_PROBLEMS = 2
# How far a column's line is dragged to the right to widen it: a text cut
# at the column's old edge goes on there.
WIDEN = 30
# The Pupils' "Solved" column is then widened this much more, so that its
# width differs from every other column's.
WIDEN_SOLVED = 25
# The scroll bars' width in the style the programs use.
SCROLL_BAR = 14
# How many columns are checked at each end of the table.
CHECKED = 4


def setUpModule():
    desktop.enter_private_network()


class RankingGridsTest(ConsoleDesk):
    def prepare(self, contest):
        contest.append(".problems", "1 1 sum\n" * (PROBLEMS - 3) + "0 1 sum\n" * TEACHERS_PROBLEMS)
        contest.append(".users", "".join("1 1 %s secret\n" % name for name in PUPILS) +
                       "".join("0 1 %s secret\n" % name for name in MENTORS))
        # Results that give times, failed attempts and places; ann is user
        # 1, the pupils 4 onwards.
        contest.append(".results", "1 1 0.400000 1 1 5 5\n4 0 0.410000 1 1 3 3\n5 2 0.420000 1 0 2 2\n")

    def setUp(self):
        super().setUp()
        self.scratch = tempfile.mkdtemp(prefix="ranking-grids-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.count = 0

    def scratch_shot(self, area):
        self.count += 1
        return self.desktop.shot(os.path.join(self.scratch, "%d.png" % self.count), area)

    def lines(self, area, what, timeout=20.0):
        """The grid's column lines in area once the screen has settled: (xs, top, length)."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.desktop.grid_lines(self.settled(area), area, rows=3)
            if found or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        if not found:
            self.server.fail("no grid of at least three rows and three columns showed in %s at %s" % (what, area))
        return found

    def drag(self, x, y, to_x):
        self.desktop.xdotool("mousemove", str(x), str(y))
        self.desktop.xdotool("mousedown", "1")
        self.desktop.xdotool("mousemove", str((x + to_x) // 2), str(y))
        self.desktop.xdotool("mousemove", str(to_x), str(y))
        self.desktop.xdotool("mouseup", "1")
        self.desktop.xdotool("mousemove", "0", "0")

    def check_whole_texts(self, what, shot, area, grip_y, which):
        """Widens each column whose line is numbered in which (its place in
        the lines left to right, negative from the right), right to left,
        by dragging the line at height grip_y. Its cells must look as
        before where they were, and the part it gained must stay blank: a
        text that was cut, wrapped or shortened shows more once its column
        is wider. A failure keeps the screen as the screenshot named shot."""
        xs, top, length = self.lines(area, what)
        right_edge = area[0] + area[2]
        for k in sorted((k % len(xs) for k in which), reverse=True):
            line = xs[k]
            left = xs[k - 1] + 1 if k > 0 else area[0]
            cells = (left, top, line - 2 - left, length)
            before = self.scratch_shot(cells)
            self.drag(line, grip_y, line + WIDEN)
            after = self.settled(cells)
            # Blank means every pixel column alike: the part gained and the
            # same part one pixel to the right are the same picture. Only
            # what the area shows of it is looked at, and not the column's
            # new edge, where the current cell's frame may stand.
            gained = min(WIDEN - 4, right_edge - line - 2)
            blank = True
            if gained > 0:
                first = self.scratch_shot((line, top, gained, length))
                second = self.scratch_shot((line + 1, top, gained, length))
                blank = self.desktop.changed(first, second) is None
            shown = self.settled(area)
            if not same(before, after) or not blank:
                name = "%s-column-%d-widened" % (shot, k)
                self.keep(shown, name)
                self.keep(before, name + "-cells-before")
                self.keep(after, name + "-cells-after")
                self.server.fail("%s: column %d (line at x %d) showed more of its texts once widened by %d pixels "
                                 "(see %s.png): they were drawn cut" % (what, k, line, WIDEN, name))

    def scroll(self, area, button):
        """Turns the horizontal wheel (button 7 right, 6 left) over the grid
        in area until the grid moves no more."""
        still = self.settled(area)
        for _ in range(30):
            self.desktop.xdotool("mousemove", str(area[0] + area[2] // 2), str(area[1] + area[3] // 2))
            self.desktop.xdotool("click", "--repeat", "5", "--delay", "50", button)
            self.desktop.xdotool("mousemove", "0", "0")
            moved = self.settled(area)
            if same(moved, still):
                return
            still = moved
        self.server.fail("the grid at %s never stopped scrolling" % (area,))

    def scroll_to_the_end(self, area):
        self.scroll(area, "7")

    def scroll_to_the_start(self, area):
        self.scroll(area, "6")

    def test_every_cell_shows_its_whole_text(self):
        frame = self.server.window("Contest Server")
        self.desktop.activate(frame)
        inside = self.desktop.geometry(frame)
        self.desktop.xdotool("mousemove", "0", "0")

        # The console: the ranking window, the Pupils' group chosen.
        empty = self.settled()
        self.menu("Right", "r")  # Info, Ranking
        _, ranking = self.opened("Ranking", empty, inside)
        x, y, width, height = ranking
        teachers = self.settled(ranking)
        self.desktop.click(x + 130, y + height - 24)
        self.desktop.key("Down", "Return")
        self.desktop.xdotool("mousemove", "0", "0")
        self.keep(self.settled(ranking, unlike=teachers, what="the ranking window after choosing the Pupils"),
                  "console-ranking-28-problems")
        # The grid, 429 by 254, starts 7 pixels into the window's inside, in
        # a frame of 1 pixel; its fixed row is 24 pixels high. The area holds
        # the fixed row and the rows below up to the scroll bars: at the
        # table's end its last line is the last pixel before them.
        origin = self.client_origin(ranking, (443, 302))
        grid = (origin[0] + 9, origin[1] + 9, 429 - 3 - SCROLL_BAR, 254 - 3 - SCROLL_BAR)
        grip_y = origin[1] + 8 + GRID_ROW_HEIGHT // 2
        self.check_whole_texts("the console's ranking", "console-ranking", grid, grip_y, range(CHECKED))
        self.scroll_to_the_end(grid)
        self.keep(self.settled(ranking), "console-ranking-28-problems-end")
        self.check_whole_texts("the console's ranking, scrolled to its end", "console-ranking-end", grid, grip_y, range(-CHECKED, 0))

        # "Solved", the third column from the right, widened once more; the
        # Teachers' table has it as its fourth. The columns widened above
        # moved the table's end out of sight again.
        self.scroll_to_the_end(grid)
        xs, _, _ = self.lines(grid, "the console's ranking")
        self.drag(xs[-3], grip_y, xs[-3] + WIDEN_SOLVED)
        solved = xs[-3] - xs[-4] + WIDEN_SOLVED
        self.keep(self.settled(ranking), "console-ranking-solved-widened")
        self.desktop.click(x + 130, y + height - 24)
        self.desktop.key("Up", "Return")
        self.desktop.xdotool("mousemove", "0", "0")
        self.scroll_to_the_end(grid)
        self.keep(self.settled(ranking), "console-ranking-teachers-after-widening")
        xs, _, _ = self.lines(grid, "the console's ranking of the Teachers")
        if len(xs) < 4 or xs[-3] - xs[-4] != solved:
            self.server.fail("the Teachers' \"Solved\" column is not the %d pixels wide that the teacher made the "
                             "Pupils' one by hand (lines at %s)" % (solved, xs))

        # The client: ann's Ranking page, Ctrl+Tab from the problems list
        # once the page is there.
        client = desktop.Client(self, self.desktop)
        main = client.log_in("ann", "apple")
        self.desktop.activate(main)
        self.desktop.click_in(main, 100, 100)
        page = self.desktop.geometry(main)
        # The grid lies 8 pixels into the page, below the tabs: in the
        # window's inside its frame starts at (18, 41) and ends 22 pixels
        # from the right edge, 23 from the bottom. The area starts above its
        # rows and ends at the scroll bars.
        grid = (page[0] + 20, page[1] + 30, page[2] - 42 - SCROLL_BAR, page[3] - 53 - SCROLL_BAR)
        deadline = time.monotonic() + 20
        while not self.desktop.grid_lines(self.settled(grid), grid, rows=3):
            if time.monotonic() > deadline:
                client.fail("the Ranking page never showed its grid")
            self.desktop.key("ctrl+Tab")
            self.desktop.xdotool("mousemove", "0", "0")
        self.keep(self.settled(page), "client-ranking-28-problems")
        _, top, _ = self.lines(grid, "the client's ranking")
        # The client's fixed row is the grid's first row.
        grip_y = top + GRID_ROW_HEIGHT // 2
        self.check_whole_texts("the client's ranking", "client-ranking", grid, grip_y, range(CHECKED))
        self.scroll_to_the_end(grid)
        self.keep(self.settled(page), "client-ranking-28-problems-end")
        self.check_whole_texts("the client's ranking, scrolled to its end", "client-ranking-end", grid, grip_y, range(-CHECKED, 0))
        self.assertIsNone(client.process.poll(), client.stderr())


if __name__ == "__main__":
    import unittest
    unittest.main()
