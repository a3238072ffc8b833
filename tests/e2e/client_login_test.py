"""The real client against a stand-in server: the login it sends, the boxes
of a refused login, and the failures of connecting."""
import os
import shutil
import socket
import struct
import unittest

from fake_server import FakeServer, boxes, finish, problems_list, start_client

VERSION = 0x63686B06


def parse_login(payload):
    code, version, l, p, h = struct.unpack("<IIiii", payload[:20])
    texts = payload[20:]
    return {
        "code": code, "version": version, "lengths": (l, p, h), "size": len(payload),
        "login": texts[:l], "password": texts[l + 1:l + 1 + p],
        "host": texts[l + p + 2:l + p + 2 + h],
        "zeros": (texts[l], texts[l + p + 1], texts[l + p + h + 2]),
    }


class LoginTest(unittest.TestCase):
    def run_refused(self, login, password, reason):
        with FakeServer() as server:
            client = start_client(login, password)
            conn = server.accept()
            payload = conn.read_packet()
            conn.send_ints(257, reason)
            code, err = finish(client)
            conn.close()
        return payload, code, err

    def test_login_request_is_laid_out_field_by_field(self):
        host = socket.gethostname().encode()
        for login, password in (("alice", "pa:ss"), ("b", "")):
            with self.subTest(login=login, password=password):
                payload, code, _ = self.run_refused(login, password, 3)
                got = parse_login(payload)
                self.assertEqual(got["code"], 0)
                self.assertEqual(got["version"], VERSION)
                self.assertEqual(got["lengths"], (len(login), len(password), len(host)))
                self.assertEqual(got["size"], 23 + len(login) + len(password) + len(host))
                self.assertEqual(got["login"], login.encode())
                self.assertEqual(got["password"], password.encode())
                self.assertEqual(got["host"], host)
                self.assertEqual(got["zeros"], (0, 0, 0))
                self.assertEqual(code, 0)

    def test_each_refusal_reason_has_its_box_and_ends_the_client(self):
        cases = [
            (0, "Login failed:\nInvalid client version. Please download an updated version of client."),
            (1, "Login failed:\nInvalid user name."),
            (2, "Your user was removed during the maintenance operation."),
            (3, "Login failed:\nInvalid password."),
            (4, "Login failed:\nServer is  now down for maintenance."),
            (5, "Login failed:\nContest has not started yet. Don't be so impatient."),
            (6, "Login failed:\nContest is over."),
            (7, "Login failed:\nYou have already logged in."),
            (8, "Login faild:\nServer returned unknown result code."),
            (-1, "Login faild:\nServer returned unknown result code."),
        ]
        for reason, text in cases:
            with self.subTest(reason=reason):
                _, code, err = self.run_refused("alice", "pw", reason)
                self.assertEqual(code, 0)
                self.assertEqual(boxes(err), ["Progamming Contest: " + text])

    def test_first_problems_list_ends_the_waiting_and_a_closed_server_ends_the_client(self):
        with FakeServer() as server:
            client = start_client("alice", "pw")
            conn = server.accept()
            conn.read_packet()
            conn.send_ints(256, 0)
            conn.send(problems_list([("Sum", 0, 0), ("Max", 2, 1)]))
            # The client now shows its main window and waits; nothing more
            # is sent by it.
            conn.sock.settimeout(1.0)
            with self.assertRaises(socket.timeout):
                conn.sock.recv(1)
            self.assertIsNone(client.poll())
            conn.close()
            code, err = finish(client)
        self.assertEqual(code, 0)
        self.assertEqual(boxes(err), ["Progamming Contest: Server went down."])

    def test_nothing_listening_is_a_connect_failure(self):
        code, err = finish(start_client("alice", "pw"))
        self.assertEqual(code, 0)
        self.assertEqual(boxes(err), ["Progaming Contest: Failed to connect to server."])

    def test_a_server_that_vanishes_at_once_is_reported_not_a_silent_death(self):
        with FakeServer() as server:
            client = start_client("alice", "pw")
            server.accept().reset()
            code, err = finish(client)
        self.assertEqual(code, 0, err)
        shown = boxes(err)
        self.assertEqual(shown[-1], "Progamming Contest: Server went down.")
        self.assertTrue(set(shown[:-1]) <= {"Progamming Contest: Failed to send the login request."}, shown)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                         "needs root to start the client as an ordinary user")
    def test_an_ordinary_user_whose_debug_option_is_refused_still_logs_in(self):
        nobody = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
        with FakeServer() as server:
            client = start_client("alice", "pw", command_prefix=nobody)
            conn = server.accept()
            self.assertEqual(parse_login(conn.read_packet())["login"], b"alice")
            conn.send_ints(257, 1)
            code, err = finish(client)
            conn.close()
        self.assertEqual(code, 0)
        self.assertEqual(boxes(err), ["Progamming Contest: Login failed:\nInvalid user name."])


if __name__ == "__main__":
    unittest.main()
