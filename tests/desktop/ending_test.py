"""The real client ends by itself after telling, in a box that the
contestant answers, that its server is gone: one that went down under a
logged-in client, and one that was never there while the progress window
waited."""

import os
import unittest

import desktop
import wire
from desktop import BOX_CAPTION, CONNECT_BOX_CAPTION, Client, Desktop
from contest_dir import ContestDir


def setUpModule():
    desktop.enter_private_network()


class EndingTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(self)

    def test_server_going_down_under_a_logged_in_client(self):
        contest = ContestDir(desktop.DEMO, "demo")
        self.addCleanup(contest.remove)
        os.makedirs(contest.path("files"))
        server = contest.start()
        self.addCleanup(server.stop)
        client = Client(self, self.desktop)
        client.log_in()

        server.stop()
        box = client.box(BOX_CAPTION, "Server went down.", "server-went-down-box")
        client.answer_with_click(box)
        self.assertEqual(client.wait_exit(), 0, client.stderr())

    def test_nothing_listening_while_the_progress_window_waits(self):
        self.assertFalse(wire.port_accepts(), "something listens on port %d" % wire.PORT)
        client = Client(self, self.desktop)
        client.fill_login("ann", "apple", "127.0.0.1")
        self.desktop.key("Return")
        progress = client.window("Please wait...")
        box = client.box(CONNECT_BOX_CAPTION, "Failed to connect to server.", "connect-failure-box-over-progress")
        # The box belongs to the waiting: the progress window is still up.
        self.assertTrue(self.desktop.is_visible(progress), self.desktop.describe())
        client.answer_with_enter(box)
        self.assertEqual(client.wait_exit(), 0, client.stderr())


if __name__ == "__main__":
    unittest.main()
