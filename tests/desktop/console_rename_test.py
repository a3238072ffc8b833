"""Renaming in the participants and groups editors as a teacher types: a
name that would be refused shows no box while the keys go in, and when the
teacher leaves the field with it, one box says so and the name from before
the edit comes back, in the list file too."""

import time

import desktop
import wire
from console_test import ConsoleDesk
from desktop import wait_until

# How long a box may take to come up after the key that asks for it.
BOX_TIMEOUT = 10.0
# What has not shown by then did not show: a box comes at once.
SETTLE = 3.0
# How long the list file may take to show a name the console took.
WRITE_TIMEOUT = 20.0
USERS_INSIDE = (442, 249)
GROUPS_INSIDE = (444, 255)


def setUpModule():
    desktop.enter_private_network()


class RenameTest(ConsoleDesk):
    def prepare(self, contest):
        contest.append(".groups", "1 Seniors\n")

    def boxes(self):
        return [n for _, n in self.desktop.visible_windows()].count("Contest Server") - 1

    def no_box_for_a_while(self, what):
        deadline = time.monotonic() + SETTLE
        while time.monotonic() < deadline:
            if self.boxes():
                self.desktop.screenshot("console-rename-box-while-typing")
                self.server.fail("a box came up %s" % what)
            time.sleep(0.1)

    def one_box(self, what, shot):
        """The box that leaving the field brings, answered with Enter; no second one follows."""
        if not wait_until(lambda: self.boxes() == 1, BOX_TIMEOUT):
            self.server.fail("no box came up %s" % what)
        box = [w for w, n in self.desktop.visible_windows() if n == "Contest Server" and w != self.frame][0]
        if not self.desktop.wait_active(box):
            self.server.fail("the box %s never took the keyboard" % what)
        self.desktop.screenshot(shot)
        self.desktop.key("Return")
        if not wait_until(lambda: self.boxes() == 0, BOX_TIMEOUT):
            self.server.fail("the box %s stayed after Enter" % what)
        self.no_box_for_a_while("again after the box %s was answered" % what)

    def users_line(self, password):
        """eve's line of ".users", found by her password."""
        lines = [line for line in self.server.contest.read(".users").decode("cp1251").splitlines()
                 if line.split()[-1:] == [password]]
        return lines[0] if len(lines) == 1 else lines

    def dropped_down(self, before, bottom):
        """A shot with the "Member of" drop-down open: only the drop-down
        reaches below the editor's bottom."""
        seen = []

        def down():
            seen[:] = [self.settled()]
            change = self.desktop.changed(before, seen[0])
            return change is not None and change[1] + change[3] > bottom

        if not wait_until(down, desktop.WINDOW_TIMEOUT):
            self.server.fail("the \"Member of\" drop-down did not open")
        return seen[0]

    def assert_users_line(self, password, expected):
        """eve's line becomes the one expected: the console writes a key's
        name when it takes the key, which on a loaded machine may be a while
        after xdotool sent it."""
        wait_until(lambda: self.users_line(password) == expected, WRITE_TIMEOUT)
        self.assertEqual(self.users_line(password), expected)

    def test_a_refused_name_waits_untold_and_gives_way_when_the_field_is_left(self):
        self.frame = self.server.window("Contest Server")
        self.desktop.activate(self.frame)
        inside = self.desktop.geometry(self.frame)
        self.desktop.xdotool("mousemove", "0", "0")

        # Participants: the editor opens on the Seniors, who have nobody; the
        # Pupils ann, bob and eve are the combo's next group. eve's name
        # typed over with ann's, key by key.
        empty = self.settled()
        self.menu("a")
        shown, users = self.opened("Users", empty, inside)
        origin = self.client_origin(users, USERS_INSIDE)
        # Keys sent before the drop-down is up go to the closed combo and
        # choose a group of their own: each step waits for what it shows.
        self.desktop.click(origin[0] + 200, origin[1] + 219)
        dropped = self.dropped_down(shown, origin[1] + USERS_INSIDE[1])
        self.desktop.key("Down", "Return")
        self.settled(unlike=dropped, what="the screen after the Pupils were chosen")
        self.desktop.click(origin[0] + 60, origin[1] + 24)
        self.desktop.key("Down", "Down", "Tab")
        self.desktop.type("ann")
        self.desktop.xdotool("mousemove", "0", "0")
        self.no_box_for_a_while("while \"ann\" was typed over eve's name")
        self.keep(self.settled(), "console-rename-ann-typed-over-eve")
        # Each key that left a name nobody bears was written, as it came.
        self.assert_users_line("cherry", "1 1 an cherry")

        # Tab leaves the field: one box, and eve is eve again.
        self.desktop.key("Tab")
        self.one_box("after leaving the field with another user's name", "console-rename-taken-name-box")
        self.keep(self.settled(), "console-rename-eve-back")
        self.assert_users_line("cherry", "1 1 eve cherry")
        eve = wire.Connection(timeout=30.0)
        self.addCleanup(eve.close)
        eve.send(wire.login_request("eve", "cherry", "pc"))
        code, payload = eve.recv()
        self.assertEqual(code, wire.MSG_LOGIN_ACCEPTED, payload)

        # Back in the name field: erasing it shows no box, and the name
        # typed next is written.
        self.desktop.key("shift+Tab", "BackSpace")
        self.no_box_for_a_while("when the name field was erased")
        self.desktop.type("zoe")
        self.no_box_for_a_while("while \"zoe\" was typed")
        self.assert_users_line("cherry", "1 1 zoe cherry")
        self.close_editor("Users", self.settled(), origin, (336 + 37, 104 + 12))
        self.no_box_for_a_while("when the participants editor closed")

        # Groups: Seniors, the only group the editor lists, erased and given
        # a name that begins with a blank; leaving the field brings one box
        # and the name back.
        empty = self.settled()
        self.menu("g")
        shown, groups = self.opened("Groups", empty, inside)
        origin = self.client_origin(groups, GROUPS_INSIDE)
        self.desktop.click(origin[0] + 60, origin[1] + 24)
        self.desktop.key("Tab", "BackSpace")
        self.desktop.type(" x")
        self.desktop.xdotool("mousemove", "0", "0")
        self.no_box_for_a_while("while the group's name was erased and \" x\" typed")
        self.assertEqual(self.server.contest.read(".groups").decode().splitlines()[-1], "1 Seniors")
        self.keep(self.settled(), "console-rename-group-blank-typed")
        self.desktop.key("Tab")
        self.one_box("after leaving the group's name with a leading blank", "console-rename-group-name-box")
        self.keep(self.settled(), "console-rename-group-name-back")
        self.assertEqual(self.server.contest.read(".groups").decode().splitlines()[-1], "1 Seniors")
        self.close_editor("Groups", self.settled(), origin, (336 + 37, 104 + 12))
        self.no_box_for_a_while("when the groups editor closed")


if __name__ == "__main__":
    import unittest
    unittest.main()
