"""The console's fixed-size child windows minimised and found again as a
teacher does: each minimised window keeps a title bar the teacher can read
and click, and its menu item brings it back as it was; a minimised groups
editor, which keeps the participants editor from opening, is found again
through its own menu item or its title bar."""

import desktop
from console_test import ConsoleDesk
from desktop import wait_until

# How long a box may take to come up after the key that asks for it.
BOX_TIMEOUT = 10.0
# A title bar a teacher can read: wide enough for a caption, tall enough for
# its letters.
TITLE_BAR_WIDTH = 100
TITLE_BAR_HEIGHT = 16
# A child window's title bar: the middle of its height from the window's
# top, and its minimise and close boxes from the window's right end.
TITLE_BAR_MIDDLE = 11
MINIMISE_FROM_RIGHT = 36
CLOSE_FROM_RIGHT = 16


def setUpModule():
    desktop.enter_private_network()


class MinimiseTest(ConsoleDesk):
    # The windows, the keys of their menu items after Alt+C, and the size
    # of their fixed insides.
    WINDOWS = (
        ("Problems", ("r",), (440, 243)),
        ("Groups", ("g",), (444, 255)),
        ("Users", ("a",), (442, 249)),
        ("Contest Configuration", ("o",), (333, 192)),
        ("Contest Log", ("Right", "c"), (696, 396)),
    )

    def boxes(self):
        return [n for _, n in self.desktop.visible_windows()].count("Contest Server") - 1

    def minimise(self, window, title):
        """Clicks the minimise box of the child window at the rectangle
        window: the second box from the right end of its title bar."""
        x, y, width, _ = window
        self.desktop.click(x + width - MINIMISE_FROM_RIGHT, y + TITLE_BAR_MIDDLE)
        self.desktop.xdotool("mousemove", "0", "0")
        return self.settled(unlike=self.last_shown, what="the screen after minimising %r" % title)

    def back_as_it_was(self, empty, back, window, title, how):
        """Fails unless the window is back at the rectangle window it took
        when it opened: the screen beyond it as in the shot empty. What
        it shows inside may differ (its focus frame)."""
        change = self.desktop.changed(empty, back)
        if change != window:
            self.keep(back, "console-minimised-failure")
            self.server.fail("%s did not bring %r back as it was: the screen changed at %s, the window took %s"
                             % (how, title, change, window))

    def minimised_title_bar(self, empty, minimised, title):
        """The rectangle that the minimised window takes, which must hold a title bar."""
        bar = self.desktop.changed(empty, minimised)
        if bar is None or bar[2] < TITLE_BAR_WIDTH or bar[3] < TITLE_BAR_HEIGHT:
            self.server.fail("minimised, %r took %s of the screen: no title bar a teacher can read or click"
                             % (title, bar))
        return bar

    def test_a_minimised_window_keeps_its_title_bar_and_its_menu_item_brings_it_back(self):
        frame = self.server.window("Contest Server")
        self.desktop.activate(frame)
        inside = self.desktop.geometry(frame)
        self.desktop.xdotool("mousemove", "0", "0")
        for title, keys, size in self.WINDOWS:
            with self.subTest(window=title):
                empty = self.settled()
                self.menu(*keys)
                self.last_shown, window = self.opened(title, empty, inside)
                minimised = self.minimise(window, title)
                self.keep(minimised, "console-minimised-%s" % title.lower().replace(" ", "-"))
                self.minimised_title_bar(empty, minimised, title)

                self.menu(*keys)
                back = self.settled(unlike=minimised, what="the screen after choosing %r again" % title)
                self.back_as_it_was(empty, back, window, title, "choosing %r again" % title)
                self.close_by_its_box(window, title)

    def test_a_minimised_groups_editor_is_found_again_and_then_lets_the_participants_editor_open(self):
        frame = self.server.window("Contest Server")
        self.desktop.activate(frame)
        inside = self.desktop.geometry(frame)
        self.desktop.xdotool("mousemove", "0", "0")
        empty = self.settled()
        self.menu("g")
        self.last_shown, window = self.opened("Groups", empty, inside)

        # Its title bar, double-clicked, restores it.
        minimised = self.minimise(window, "Groups")
        bar = self.minimised_title_bar(empty, minimised, "Groups")
        self.desktop.xdotool("mousemove", str(bar[0] + bar[2] // 3), str(bar[1] + bar[3] // 2))
        self.desktop.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        self.desktop.xdotool("mousemove", "0", "0")
        back = self.settled(unlike=minimised, what="the screen after a double click on the minimised title bar")
        self.back_as_it_was(empty, back, window, "Groups", "a double click on its minimised title bar")

        # Minimised again, it still keeps the participants editor out, with
        # the opener's box; its menu item brings it back and Alt+C closes it.
        minimised = self.minimise(window, "Groups")
        self.menu("a")
        if not wait_until(lambda: self.boxes() == 1, BOX_TIMEOUT):
            self.server.fail("the participants editor opened beside the minimised groups editor")
        self.desktop.screenshot("console-minimised-groups-refuses-participants")
        self.desktop.key("Return")
        if not wait_until(lambda: self.boxes() == 0, BOX_TIMEOUT):
            self.server.fail("the refusal stayed after Enter")
        self.menu("g")
        back = self.settled(unlike=minimised, what="the screen after choosing Groups again")
        self.back_as_it_was(empty, back, window, "Groups", "choosing Groups again")
        self.desktop.key("alt+c")
        self.settled(unlike=back, what="the screen after Alt+C in the groups editor")
        self.menu("a")
        self.opened("Users", empty, inside)
        self.assertEqual(self.boxes(), 0)

    def close_by_its_box(self, window, title):
        """Clicks the close box at the right end of the child window's title bar."""
        shown = self.settled()
        x, y, width, _ = window
        self.desktop.click(x + width - CLOSE_FROM_RIGHT, y + TITLE_BAR_MIDDLE)
        self.desktop.xdotool("mousemove", "0", "0")
        self.settled(unlike=shown, what="the screen after closing %r by its close box" % title)


if __name__ == "__main__":
    import unittest
    unittest.main()
