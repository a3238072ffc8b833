"""The real client program against a stand-in server, once logged in: the
boxes of the account and contest messages, the relogin after maintenance as
it appears on the wire, payloads that do not fit their layout, and the
server going away (orderly or by a reset) at any point of a packet."""
import socket
import struct
import unittest

from fake_server import FakeServer, boxes, finish, problems_list, start_client

CAPTION = "Progamming Contest: "
MAGIC = b"ehc_rekc"


def text_message(code, text):
    return struct.pack("<i", code) + text.encode("cp1251") + b"\0"


class LoggedIn:
    """A client that has logged in and shows its main window."""

    def __init__(self, server, login="alice"):
        self.client = start_client(login, "pw")
        self.conn = server.accept()
        self.conn.read_packet()
        self.conn.send_ints(256, 0)
        self.conn.send(problems_list([("Sum", 0, 0), ("Max", 2, 1)]))

    def end(self):
        """Closes the connection and gives the client's boxes."""
        self.conn.close()
        code, err = finish(self.client)
        assert code == 0, err
        return boxes(err)


class DispatchTest(unittest.TestCase):
    def test_account_and_contest_messages_show_their_boxes_in_order(self):
        with FakeServer() as server:
            session = LoggedIn(server)
            session.conn.send_ints(260)
            session.conn.send_ints(261)
            session.conn.send(text_message(263, "\u041d\u0435\u0442 description."))
            session.conn.send_ints(267)
            shown = session.end()
        self.assertEqual(shown, [
            CAPTION + "Your password has been successfully changed.",
            CAPTION + "Failed to change your password.",
            CAPTION + "\u041d\u0435\u0442 description.",
            CAPTION + "Contest is over.",
            CAPTION + "Server went down.",
        ])

    def test_reopening_after_maintenance_sends_the_relogin_and_then_the_list_request(self):
        with FakeServer() as server:
            session = LoggedIn(server, login="bob")
            session.conn.send_ints(269)
            session.conn.send_ints(270)
            self.assertEqual(session.conn.read_packet(), struct.pack("<i", 2) + b"bob" + b"\0")
            self.assertEqual(session.conn.read_packet(), struct.pack("<i", 3))
            shown = session.end()
        self.assertEqual(shown, [
            CAPTION + "Server was taken down for maintenance.",
            CAPTION + "Server is now available.",
            CAPTION + "Server went down.",
        ])

    def test_messages_that_do_not_fit_or_are_unknown_are_ignored_and_the_next_is_handled(self):
        ignored = [
            struct.pack("<i", 263) + b"no zero",
            struct.pack("<i", 262) + struct.pack("<i", 100) + b"description.txt\0short",
            struct.pack("<iii", 264, 5, 4) + b"Sum\0",
            struct.pack("<iii", 265, 0, 3),
            struct.pack("<iii", 265, 2, 2) + b"a\0b\0c\0",
            struct.pack("<i", 258),
            struct.pack("<i", 268),
            struct.pack("<i", 272),
            struct.pack("<i", 255),
            b"\x01\x02",
            b"",
        ]
        with FakeServer() as server:
            session = LoggedIn(server)
            for payload in ignored:
                session.conn.send(payload)
            session.conn.send_ints(261)
            shown = session.end()
        self.assertEqual(shown, [CAPTION + "Failed to change your password.", CAPTION + "Server went down."])

    def test_the_server_going_away_anywhere_in_a_packet_is_server_went_down(self):
        packet = MAGIC + struct.pack("<I", 40) + struct.pack("<i", 259) + b"partial text"
        cuts = [("between packets", b""), ("inside a header", packet[:7]), ("inside a payload", packet)]
        for how in ("close", "reset"):
            for where, partial in cuts:
                with self.subTest(how=how, where=where):
                    with FakeServer() as server:
                        session = LoggedIn(server)
                        if partial:
                            session.conn.sock.sendall(partial)
                        if how == "reset":
                            session.conn.reset()
                        else:
                            session.conn.sock.shutdown(socket.SHUT_RDWR)
                        shown = session.end()
                    self.assertEqual(shown, [CAPTION + "Server went down."])

    def test_closing_notice_then_close_shows_only_server_went_down(self):
        with FakeServer() as server:
            session = LoggedIn(server)
            session.conn.send_ints(271)
            shown = session.end()
        self.assertEqual(shown, [CAPTION + "Server went down."])


if __name__ == "__main__":
    unittest.main()
