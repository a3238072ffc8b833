"""The console's child windows as a teacher meets them with mouse and keys:
the editors act on the item the teacher selected and on nothing else,
Alt+C closes the child window that has a "&Close" button, the "Please
wait..." note, and the ranking window of a contest with 26 problems."""

import os
import shutil
import time

import desktop
import wire
from console_test import ConsoleDesk, same
from desktop import wait_until

SUM = 1  # "Sum of Two" among the demo's problems
# How long a box may take to come up after the click that asks for it.
BOX_TIMEOUT = 10.0


def setUpModule():
    desktop.enter_private_network()


def lists_and_backups(contest):
    """The list files and every file under backup/, as one value."""
    files = {name: contest.read(name) for name in (".groups", ".users", ".problems", ".results")}
    for folder, _, names in os.walk(contest.path("backup")):
        for name in names:
            files[os.path.join(folder, name)] = b"backup"
    return files


class EditorsTest(ConsoleDesk):
    def ctrl_click(self, x, y):
        self.desktop.xdotool("mousemove", str(x), str(y))
        self.desktop.xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")

    def boxes_shown(self):
        return [n for _, n in self.desktop.visible_windows()].count("Contest Server") - 1

    def test_editors_act_only_on_the_selected_item(self):
        frame = self.server.window("Contest Server")
        self.desktop.activate(frame)
        inside = self.desktop.geometry(frame)
        self.desktop.xdotool("mousemove", "0", "0")
        before = lists_and_backups(self.server.contest)

        # The problems editor opens with the keyboard in its list: a focus
        # frame on the first problem, which nobody selected.
        empty = self.settled()
        self.menu("r")
        shown, problems = self.opened("Problems", empty, inside)
        origin = self.client_origin(problems, (440, 243))
        self.keep(self.shot(problems), "console-problems-editor-nothing-selected")
        self.desktop.click(origin[0] + 344 + 44, origin[1] + 72 + 12)  # Remove
        self.desktop.click(origin[0] + 344 + 44, origin[1] + 136 + 12)  # Open Directory
        self.desktop.xdotool("mousemove", "0", "0")
        if not wait_until(lambda: self.boxes_shown() == 1, BOX_TIMEOUT):
            self.server.fail("Open Directory with nothing selected showed no box")
        self.desktop.screenshot("console-open-directory-nothing-selected")
        self.desktop.key("Return")
        if not wait_until(lambda: self.boxes_shown() == 0, BOX_TIMEOUT):
            self.server.fail("the box stayed after Enter")
        self.assertEqual(lists_and_backups(self.server.contest), before,
                         "Remove with nothing selected changed or backed up a list")
        self.close_editor("Problems", self.settled(), origin, (344 + 44, 168 + 12))

        # The participants editor opens with ann selected; a Ctrl+click takes
        # the selection away and leaves the focus frame on her.
        empty = self.settled()
        self.menu("a")
        shown, users = self.opened("Users", empty, inside)
        origin = self.client_origin(users, (442, 249))
        self.ctrl_click(origin[0] + 60, origin[1] + 24)
        self.desktop.xdotool("mousemove", "0", "0")
        unselected = self.settled(unlike=shown, what="the participants editor after the Ctrl+click")
        self.keep(unselected, "console-participants-editor-nothing-selected")
        self.desktop.click(origin[0] + 336 + 37, origin[1] + 40 + 12)  # Remove
        self.desktop.xdotool("mousemove", "0", "0")
        # Remove would have rebuilt the list and moved the focus into it.
        after = self.settled()
        self.assertEqual(lists_and_backups(self.server.contest), before,
                         "Remove with nothing selected changed or backed up a list")
        self.assertEqual(self.boxes_shown(), 0)
        self.close_editor("Users", after, origin, (336 + 37, 104 + 12))
        self.assertEqual(lists_and_backups(self.server.contest), before)


class CloseKeyTest(ConsoleDesk):
    def test_alt_c_closes_the_active_child_window_at_the_first_press(self):
        """Each window with a "&Close" button, opened from the menu, is the
        active one; one Alt+C closes it, and the frame then looks as it did
        before the window opened (no Contest menu, no window left)."""
        frame = self.server.window("Contest Server")
        self.desktop.activate(frame)
        inside = self.desktop.geometry(frame)
        self.desktop.xdotool("mousemove", "0", "0")
        for title, key in (("Users", "a"), ("Contest Configuration", "o"), ("Problems", "r"), ("Groups", "g")):
            with self.subTest(window=title):
                empty = self.settled()
                self.menu(key)
                shown, _ = self.opened(title, empty, inside)
                self.desktop.key("alt+c")
                after = self.settled(unlike=shown, what="the screen after Alt+C in %r" % title)
                if not same(after, empty):
                    self.keep(after, "console-alt-c-failure")
                    self.server.fail("one Alt+C in %r did not close it (the screen at %s differs from the "
                                     "frame before it opened)" % (title, self.desktop.changed(empty, after)))
        # With no child window, Alt+C is the Contest menu's.
        closed, _ = self.menu_shot(inside)
        self.assertIsNotNone(self.desktop.changed(self.settled(inside), closed))


class NoteTest(ConsoleDesk):
    """A kept source that runs until its time limit in every test keeps
    Check Solutions, and its note, on screen for some seconds."""

    def prepare(self, contest):
        contest.write("files/ann-%d.cpp" % SUM, b"int main() { for (;;) {} }\n")

    def test_please_wait_note(self):
        frame = self.server.window("Contest Server")
        self.desktop.activate(frame)
        self.desktop.xdotool("mousemove", "0", "0")
        # Check Solutions is the fifth item of the Contest menu.
        self.menu("Down", "Down", "Down", "Down", "Return")
        if not wait_until(lambda: [n for _, n in self.desktop.visible_windows()].count("Contest Server") == 2,
                          BOX_TIMEOUT):
            self.server.fail("Check Solutions asked no question")
        self.desktop.key("y")
        note = self.server.window("Please wait...")
        bar = self.desktop.title_bar(note)
        self.desktop.screenshot("console-please-wait-note", note)
        self.assertEqual(bar["decorations"] & {"title", "menu", "minimize", "maximize"}, {"title"}, bar)
        self.assertEqual(bar["functions"] & {"minimize", "maximize", "close", "resize"}, set(), bar)
        self.assertTrue(bar["fixed size"], bar)
        if not self.desktop.wait_gone(note, 120):
            self.server.fail("the note stayed after two minutes")


class RankingTest(ConsoleDesk):
    """The Pupils' group with 26 problems (the demo's three, then "Sum of
    Two" 23 times more)."""

    def prepare(self, contest):
        contest.append(".problems", "".join("1 1 sum\n" for _ in range(23)))

    def test_ranking_of_26_problems(self):
        frame = self.server.window("Contest Server")
        self.desktop.activate(frame)
        inside = self.desktop.geometry(frame)
        self.desktop.xdotool("mousemove", "0", "0")
        ann = self.logged_in("ann", "apple")

        empty = self.settled()
        self.menu("Right", "r")  # Info, Ranking
        _, ranking = self.opened("Ranking", empty, inside)
        x, y, width, height = ranking
        # The Pupils' group: the list at the bottom, Down and Enter in its popup.
        teachers = self.settled(ranking)
        self.desktop.click(x + 130, y + height - 24)
        self.desktop.key("Down", "Return")
        self.desktop.xdotool("mousemove", "0", "0")
        pupils = self.settled(ranking, unlike=teachers, what="the ranking window after choosing the Pupils")
        self.keep(pupils, "console-ranking-26-problems")

        # The grid's fixed row is its top 24 pixels: the grid starts 7 pixels
        # into the window's inside. The line after the first problem's
        # column is dragged 60 pixels to the right.
        origin = self.client_origin(ranking, (443, 302))
        grid_top = origin[1] + 7
        header = (origin[0] + 7, grid_top, 429, 24)
        still = self.settled()
        self.desktop.xdotool("mousemove", str(origin[0] + 200), str(grid_top + 40))
        tip = self.settled(unlike=still, what="the screen with the pointer resting on a cell")
        self.keep(tip, "console-ranking-tooltip")
        self.desktop.xdotool("mousemove", "0", "0")
        self.settled(ranking)
        before_drag = self.settled(header)
        # The line after the first problem's column, as the grid shows it
        # below the fixed row (the grid's frame is 1 pixel wide).
        rows = (origin[0] + 9, grid_top + 2, 429 - 22, 254 - 22)
        found = self.desktop.grid_lines(self.settled(rows), rows, rows=3)
        if not found:
            self.server.fail("no grid lines showed in the ranking window at %s" % (rows,))
        line = found[0][1]
        self.desktop.xdotool("mousemove", str(line), str(grid_top + 12))
        self.desktop.xdotool("mousedown", "1")
        self.desktop.xdotool("mousemove", str(line + 30), str(grid_top + 12))
        self.desktop.xdotool("mousemove", str(line + 60), str(grid_top + 12))
        self.desktop.xdotool("mouseup", "1")
        self.desktop.xdotool("mousemove", "0", "0")
        self.settled(header, unlike=before_drag, what="the fixed row after the drag")
        # The fixed row up to the widened column's new line: the columns
        # after it may widen to a new result's text.
        kept = (header[0], header[1], line + 60 + 2 - header[0], header[3])
        widened = self.settled(kept)
        whole = self.settled(ranking)

        # A judged submission refreshes the grid; the widened column stays.
        report = self.submit(ann, "sum.cpp")
        self.assertTrue(report.startswith("OK"), report)
        self.settled(ranking, unlike=whole, what="the ranking window after the submission")
        self.keep(self.settled(ranking), "console-ranking-widened-column-kept")
        if not same(self.settled(kept), widened):
            self.server.fail("the refresh after the submission changed the fixed row: the widened column "
                             "lost its width")

        # The contestant's client shows the same 26 problems on its Ranking
        # page: Ctrl+Tab twice from the problems list.
        client = desktop.Client(self, self.desktop)
        main = client.log_in("bob", "banana")
        self.desktop.activate(main)
        self.desktop.click_in(main, 100, 100)
        self.desktop.key("ctrl+Tab", "ctrl+Tab")
        self.desktop.xdotool("mousemove", "0", "0")
        page = self.desktop.geometry(main)
        self.keep(self.settled(page), "client-ranking-26-problems")
        self.desktop.xdotool("mousemove", str(page[0] + 200), str(page[1] + 90))
        self.desktop.xdotool("sleep", "1")
        self.keep(self.settled(page), "client-ranking-tooltip")


if __name__ == "__main__":
    import unittest
    unittest.main()
