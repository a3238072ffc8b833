"""Checks the independent wire driver against hand-written bytes of the wire
format, over local socket pairs and fake server programs (no real server)."""

import os
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import unittest

import wire


def h(text):
    """Bytes from hex digits, blanks ignored."""
    return bytes.fromhex(text.replace(" ", ""))


def read_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            break
        data += chunk
    return data


class PairTest(unittest.TestCase):
    """A Connection on one end of a socket pair, the raw other end as the peer."""

    def setUp(self):
        ours, self.peer = socket.socketpair()
        self.conn = wire.Connection.from_socket(ours, timeout=2.0)
        self.peer.settimeout(2.0)
        # Cleanups run last first: a sending thread is joined before the
        # sockets close.
        self.addCleanup(self.peer.close)
        self.addCleanup(self.conn.close)

    def send_later(self, pieces, delay=0.05):
        """Sends the pieces one by one from another thread, pausing between
        them; the thread is joined before the sockets close."""
        def run():
            for piece in pieces:
                time.sleep(delay)
                self.peer.sendall(piece)
        thread = threading.Thread(target=run)
        thread.start()
        self.addCleanup(thread.join)


class FramingTest(PairTest):
    def test_code_only_packet_has_the_documented_bytes(self):
        self.conn.send_code(271)
        self.assertEqual(read_exactly(self.peer, 16), h("65 68 63 5F 72 65 6B 63 04 00 00 00 0F 01 00 00"))

    def test_sent_packet_is_magic_length_payload(self):
        cases = [
            (b"", h("6568635F72656B63 00000000")),
            (b"\x03\x00\x00\x00", h("6568635F72656B63 04000000 03000000")),
            (b"\x00" * 300, h("6568635F72656B63 2C010000") + b"\x00" * 300),
        ]
        for payload, expected in cases:
            with self.subTest(length=len(payload)):
                self.conn.send(payload)
                self.assertEqual(read_exactly(self.peer, len(expected)), expected)

    def test_packet_arriving_in_pieces_is_read_whole(self):
        payload = h("03010000") + (bytes(range(1, 256)) * 79)[:19995] + b"\0"
        self.assertEqual(len(payload), 20000)
        packet = h("6568635F72656B63 204E0000") + payload
        self.send_later([packet[:5], packet[5:12], packet[12:8204], packet[8204:16396], packet[16396:]])
        code, got = self.conn.recv()
        self.assertEqual(code, 259)
        self.assertEqual(got, payload)

    def test_back_to_back_packets_in_one_write(self):
        self.peer.sendall(h("6568635F72656B63 04000000 0E010000  6568635F72656B63 08000000 01010000 07000000"))
        self.assertEqual(self.conn.recv(), (270, h("0E010000")))
        self.assertEqual(self.conn.recv(), (257, h("01010000 07000000")))

    def test_timeout_inside_a_packet_keeps_the_bytes_already_read(self):
        self.peer.sendall(h("6568635F72656B63 08000000 0001"))
        with self.assertRaises(socket.timeout):
            self.conn.recv(timeout=0.2)
        self.peer.sendall(h("0000 00000000"))
        self.assertEqual(self.conn.recv(), (256, h("00010000 00000000")))

    def test_bad_packets_raise_protocol_error(self):
        cases = [
            ("wrong magic", h("6568635F72656B64 04000000 0F010000")),
            ("payload shorter than a code", h("6568635F72656B63 02000000 0F01")),
        ]
        for name, data in cases:
            with self.subTest(name):
                ours, peer = socket.socketpair()
                with wire.Connection.from_socket(ours, timeout=1.0) as conn, peer:
                    peer.sendall(data)
                    with self.assertRaises(wire.ProtocolError):
                        conn.recv()

    def test_peer_closing_raises_connection_closed(self):
        cases = [
            ("before a header", b""),
            ("inside a header", h("6568635F72")),
            ("inside a payload", h("6568635F72656B63 10000000 03010000 4142")),
        ]
        for name, data in cases:
            with self.subTest(name):
                ours, peer = socket.socketpair()
                with wire.Connection.from_socket(ours, timeout=1.0) as conn:
                    peer.sendall(data)
                    peer.close()
                    with self.assertRaises(wire.ConnectionClosed):
                        conn.recv()

    def test_recv_until_skips_the_allowed_messages_and_keeps_them(self):
        self.peer.sendall(h("6568635F72656B63 04000000 0A010000")
                          + h("6568635F72656B63 08000000 08010000 00000000")
                          + h("6568635F72656B63 06000000 03010000 4100"))
        code, payload = self.conn.recv_until(259, allow=(264, 266))
        self.assertEqual((code, payload), (259, h("03010000 4100")))
        self.assertEqual([c for c, _ in self.conn.received], [266, 264, 259])

    def test_recv_until_times_out_when_the_code_never_comes(self):
        self.peer.sendall(h("6568635F72656B63 04000000 0A010000"))
        start = time.monotonic()
        with self.assertRaises(socket.timeout):
            self.conn.recv_until(259, timeout=0.3, allow=(266,))
        # A wait that ignored its time-out would last until the test's own
        # time-out; a loaded machine may be seconds late.
        self.assertLess(time.monotonic() - start, 5.0)
        self.assertEqual([c for c, _ in self.conn.received], [266])

    def test_closed_within_sees_a_close_after_a_message(self):
        self.peer.sendall(h("6568635F72656B63 04000000 0F010000"))
        self.peer.close()
        self.assertTrue(self.conn.closed_within(1.0))
        self.assertEqual(self.conn.received, [(271, h("0F010000"))])

    def test_closed_within_is_false_while_the_peer_stays(self):
        self.send_later([h("6568635F72656B63 04000000 0A010000")])
        self.assertFalse(self.conn.closed_within(0.3))
        self.assertEqual([c for c, _ in self.conn.received], [266])


# Whole packets for the tests of expect.
HIDE = h("6568635F72656B63 04000000 0A010000")  # 266
LIST = h("6568635F72656B63 08000000 08010000 00000000")  # 264, no problems
TABLE = h("6568635F72656B63 0E000000 09010000 01000000 01000000 5500")  # 265, the one cell "U"
TEXT_A = h("6568635F72656B63 06000000 03010000 4100")  # 259 "A"
TEXT_B = h("6568635F72656B63 06000000 03010000 4200")  # 259 "B"
WRONG = h("6568635F72656B63 04000000 05010000")  # 261


class ExpectTest(PairTest):
    def test_wanted_messages_in_any_order_come_back_in_the_order_asked(self):
        self.peer.sendall(TABLE + HIDE + LIST)
        listing, table = self.conn.expect(264, 265, allow=(266,))
        self.assertEqual(listing, h("08010000 00000000"))
        self.assertEqual(table, h("09010000 01000000 01000000 5500"))
        self.assertEqual([c for c, _ in self.conn.received], [265, 266, 264])

    def test_it_stops_at_the_last_wanted_message(self):
        self.peer.sendall(LIST + TABLE + TEXT_A)
        self.assertEqual(self.conn.expect(265, 264), (TABLE[12:], LIST[12:]))
        self.assertEqual(self.conn.recv(), (259, TEXT_A[12:]))

    def test_a_code_given_twice_waits_for_two_in_arrival_order(self):
        self.send_later([TEXT_A, LIST, TABLE, TEXT_B])
        first, table, second = self.conn.expect(259, 265, 259, allow=(264,))
        self.assertEqual((first, table, second), (TEXT_A[12:], TABLE[12:], TEXT_B[12:]))
        self.assertEqual([c for c, _ in self.conn.received], [259, 264, 265, 259])

    def test_a_wanted_code_past_its_count_is_passed_over_only_when_allowed(self):
        self.peer.sendall(TEXT_A + TEXT_B + LIST)
        self.assertEqual(self.conn.expect(264, 259, allow=(259,)), (LIST[12:], TEXT_A[12:]))
        self.peer.sendall(TEXT_A + TEXT_B + LIST)
        with self.assertRaises(wire.UnexpectedMessage):
            self.conn.expect(264, 259)

    def test_no_codes_reads_nothing(self):
        self.peer.sendall(LIST)
        self.assertEqual(self.conn.expect(timeout=0.0), ())
        self.assertEqual(self.conn.received, [])
        self.assertEqual(self.conn.recv()[0], 264)

    def test_time_out_names_the_missing_and_lists_what_arrived(self):
        self.send_later([TEXT_A, HIDE])
        start = time.monotonic()
        with self.assertRaises(wire.MessagesMissing) as raised:
            self.conn.expect(259, 264, 259, timeout=0.5, allow=(266,))
        self.assertGreaterEqual(time.monotonic() - start, 0.5)
        self.assertLess(time.monotonic() - start, 5.0)
        self.assertEqual(str(raised.exception),
                         "timed out after 0.5 s waiting for 259 (text), 264 (problems list), 259 (text), "
                         "still missing 264 (problems list), 259 (text); "
                         "arrived meanwhile: 259 (text), 266 (hide ranking)")
        # A test failure, and a time-out for those who wait on one.
        self.assertIsInstance(raised.exception, AssertionError)
        self.assertIsInstance(raised.exception, socket.timeout)
        self.assertEqual([c for c, _ in self.conn.received], [259, 266])

    def test_time_out_with_nothing_arrived(self):
        with self.assertRaises(wire.MessagesMissing) as raised:
            self.conn.expect(265, timeout=0.2)
        self.assertTrue(str(raised.exception).endswith("still missing 265 (ranking); arrived meanwhile: nothing"),
                        str(raised.exception))

    def test_the_time_covers_the_whole_wait(self):
        # Something every 0.2 seconds for 6 seconds, never the wanted code:
        # each read is short, the wait as a whole still ends long before
        # the messages do, where a time-out restarted by each read would
        # end only after them.
        self.send_later([HIDE] * 30, delay=0.2)
        start = time.monotonic()
        with self.assertRaises(wire.MessagesMissing):
            self.conn.expect(261, timeout=0.7, allow=(266,))
        self.assertLess(time.monotonic() - start, 4.0)

    def test_only_the_allowed_codes_are_passed_over_and_any_other_fails(self):
        self.peer.sendall(LIST + HIDE + WRONG)
        (wrong,) = self.conn.expect(261, allow=(264, 265, 266))
        self.assertEqual(wrong, h("05010000"))
        self.peer.sendall(TABLE + TEXT_A + WRONG)
        with self.assertRaises(wire.UnexpectedMessage) as raised:
            self.conn.expect(261, allow=(264, 265, 266))
        self.assertEqual(str(raised.exception),
                         "259 (text) arrived, which may not be passed over (only 264 (problems list), "
                         "265 (ranking), 266 (hide ranking) may), waiting for 261 (password wrong), "
                         "still missing 261 (password wrong); arrived meanwhile: 265 (ranking), 259 (text)")
        # It stopped at the message it refused.
        self.assertEqual(self.conn.recv()[0], 261)
        # Unless told otherwise, nothing may be passed over.
        self.peer.sendall(HIDE + WRONG)
        with self.assertRaises(wire.UnexpectedMessage) as raised:
            self.conn.expect(261)
        self.assertTrue(str(raised.exception).startswith(
            "266 (hide ranking) arrived, which may not be passed over (none may)"), str(raised.exception))

    def test_close_before_the_last_wanted_message_tells_what_came(self):
        self.peer.sendall(LIST)
        self.peer.close()
        with self.assertRaises(wire.ConnectionClosed) as raised:
            self.conn.expect(264, 265)
        self.assertIn("still missing 265 (ranking); arrived meanwhile: 264 (problems list)", str(raised.exception))


class TcpResetTest(unittest.TestCase):
    """The server closes an accepted socket with linger 0, which resets the
    connection: the message sent just before must still be read, and the reset
    counts as a close."""

    def test_reset_after_closing_message_counts_as_closed(self):
        with socket.create_server(("127.0.0.1", 0)) as listener:
            port = listener.getsockname()[1]
            with wire.Connection("127.0.0.1", port, timeout=2.0) as conn:
                accepted, _ = listener.accept()
                accepted.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                accepted.sendall(h("6568635F72656B63 04000000 0F010000"))
                time.sleep(0.1)
                accepted.close()
                self.assertTrue(conn.closed_within(2.0))
                self.assertEqual(conn.received, [(271, h("0F010000"))])


class ClientMessagesTest(unittest.TestCase):
    def test_layouts(self):
        cases = [
            ("login", wire.login_request("alice", "secret", "host1"),
             h("00000000 066B6863 05000000 06000000 05000000") + b"alice\0secret\0host1\0"),
            ("login with empty password", wire.login_request("bob", "", "pc"),
             h("00000000 066B6863 03000000 00000000 02000000") + b"bob\0\0pc\0"),
            ("login in Windows-1251", wire.login_request("Иван", "пароль", "x"),
             h("00000000 066B6863 04000000 06000000 01000000 C8E2E0ED00 EFE0F0EEEBFC00 7800")),
            ("login with another version word", wire.login_request("a", "b", "c", version=0x63686B05),
             h("00000000 056B6863 01000000 01000000 01000000") + b"a\0b\0c\0"),
            ("relogin", wire.relogin_request("alice"), h("02000000") + b"alice\0"),
            ("problems request", wire.problems_request(), h("03000000")),
            ("submit", wire.submit_request(2, "cpp", b"int main(){}\n"),
             h("04000000 02000000 03000000 0D000000") + b"cpp\0int main(){}\n"),
            ("submit of an empty source", wire.submit_request(0, "c", b""),
             h("04000000 00000000 01000000 00000000") + b"c\0"),
            ("submit keeps source bytes", wire.submit_request(1, "pas", b"\0\xff\r\n"),
             h("04000000 01000000 03000000 04000000") + b"pas\0" + h("00FF0D0A")),
            ("change password", wire.change_password_request("old", "new"), h("05000000") + b"old\0new\0"),
            ("change to an empty password", wire.change_password_request("old", ""), h("05000000") + b"old\0\0"),
            ("description request", wire.description_request(1), h("06000000 01000000")),
            ("description request, index -1", wire.description_request(-1), h("06000000 FFFFFFFF")),
        ]
        for name, got, expected in cases:
            with self.subTest(name):
                self.assertEqual(got, expected)

    def test_documented_sizes(self):
        # 23 + L + P + H, 5 + L, 17 + E + S, 6 + C + N, 8
        self.assertEqual(len(wire.login_request("abcd", "pq", "host")), 23 + 4 + 2 + 4)
        self.assertEqual(len(wire.relogin_request("abcd")), 5 + 4)
        self.assertEqual(len(wire.submit_request(3, "cpp", b"x" * 10)), 17 + 3 + 10)
        self.assertEqual(len(wire.change_password_request("ab", "xyz")), 6 + 2 + 3)
        self.assertEqual(len(wire.description_request(7)), 8)

    def test_text_with_a_zero_byte_is_refused(self):
        with self.assertRaises(ValueError):
            wire.login_request("a\0b", "p", "h")


class ServerMessagesTest(unittest.TestCase):
    def test_login_replies(self):
        self.assertEqual(wire.parse_login_accepted(h("00010000 00000000")), 0)
        for reason in range(8):
            with self.subTest(reason=reason):
                self.assertEqual(wire.parse_login_refused(h("01010000") + bytes([reason, 0, 0, 0])), reason)

    def test_texts(self):
        self.assertEqual(wire.parse_text(h("03010000") + b"Received.\nTest 1: OK\n\0"), "Received.\nTest 1: OK\n")
        self.assertEqual(wire.parse_text(h("03010000 C8E2E0ED00")), "Иван")
        self.assertEqual(wire.parse_text(h("03010000 00")), "")
        self.assertEqual(wire.parse_description_error(h("07010000") + b"No description\0"), "No description")

    def test_problems_list(self):
        self.assertEqual(wire.parse_problems_list(h("08010000 00000000")), [])
        payload = (h("08010000 02000000")
                   + h("02000000 00000000 01000000") + b"A\0"
                   + h("0C000000 04000000 00000000") + b"Number Base\0")
        self.assertEqual(len(payload), 8 + 14 + 24)
        self.assertEqual(wire.parse_problems_list(payload), [
            wire.ProblemRecord(index=0, solved=1, title="A"),
            wire.ProblemRecord(index=4, solved=0, title="Number Base"),
        ])

    def test_description_file(self):
        got = wire.parse_description_file(h("06010000 05000000") + b"description.txt\0hello")
        self.assertEqual(got, wire.DescriptionFile("description.txt", b"hello"))
        empty = h("06010000 00000000") + b"d.rtf\0"
        self.assertEqual(len(empty), 9 + 5)
        self.assertEqual(wire.parse_description_file(empty), wire.DescriptionFile("d.rtf", b""))
        binary = wire.parse_description_file(h("06010000 03000000") + b"description.doc\0" + h("00D0CF"))
        self.assertEqual(binary.data, h("00D0CF"))

    def test_ranking(self):
        payload = h("09010000 03000000 02000000") + b"User\0A\0Place\0bob\0+\0\0"
        table = wire.parse_ranking(payload)
        self.assertEqual((table.columns, table.rows), (3, 2))
        self.assertEqual(table.cells, [["User", "A", "Place"], ["bob", "+", ""]])

    def test_code_only_messages(self):
        for code in wire.CODE_ONLY_MESSAGES:
            with self.subTest(code=code):
                wire.parse_code_only(struct.pack("<i", code), code)
        self.assertEqual(sorted(wire.CODE_ONLY_MESSAGES), [260, 261, 266, 267, 269, 270, 271])

    def test_malformed_payloads_raise(self):
        cases = [
            ("accepted too short", wire.parse_login_accepted, h("00010000 0000")),
            ("accepted under another code", wire.parse_login_accepted, h("01010000 00000000")),
            ("refused too long", wire.parse_login_refused, h("01010000 03000000 00")),
            ("text without zero", wire.parse_text, h("03010000 4142")),
            ("text with bytes after its zero", wire.parse_text, h("03010000 41004243")),
            ("list count beyond the records", wire.parse_problems_list, h("08010000 01000000")),
            ("list title length without the zero", wire.parse_problems_list,
             h("08010000 01000000 01000000 00000000 00000000 4100")),
            ("list title length past the zero", wire.parse_problems_list,
             h("08010000 01000000 03000000 00000000 00000000 410042")),
            ("list negative count", wire.parse_problems_list, h("08010000 FFFFFFFF")),
            ("document longer than the payload", wire.parse_description_file,
             h("06010000 09000000") + b"d.txt\0abc"),
            ("document shorter than the payload", wire.parse_description_file,
             h("06010000 01000000") + b"d.txt\0abc"),
            ("document name without zero", wire.parse_description_file, h("06010000 00000000") + b"d.txt"),
            ("ranking missing a cell", wire.parse_ranking, h("09010000 02000000 02000000") + b"a\0b\0c\0"),
            ("ranking with extra cell", wire.parse_ranking, h("09010000 01000000 01000000") + b"a\0b\0"),
        ]
        for name, parse, payload in cases:
            with self.subTest(name):
                with self.assertRaises(wire.ProtocolError):
                    parse(payload)
        with self.assertRaises(wire.ProtocolError):
            wire.parse_code_only(h("0F010000 00"), 271)
        with self.assertRaises(wire.ProtocolError):
            wire.parse_code_only(h("0E010000"), 271)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# Run in a network namespace of its own whose only ephemeral port is 60000, so
# that a probe of that port with nothing listening connects to itself.
SELF_CONNECTED_PROBE = """
import socket, sys
sys.path[:0] = [%r, %r]
import private_network, wire
if not private_network.enter():
    sys.exit("skip: no network namespace")
try:
    with open("/proc/sys/net/ipv4/ip_local_port_range", "w") as f:
        f.write("60000 60000")
except OSError as error:
    sys.exit("skip: %%s" %% error)
print("accepts", wire.port_accepts(60000))
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("0.0.0.0", 60000))
print("bound")
"""


class SelfConnectedProbeTest(unittest.TestCase):
    def test_a_probe_connected_to_itself_is_no_listener_and_leaves_the_port_to_the_server(self):
        here = os.path.dirname(os.path.abspath(__file__))
        script = SELF_CONNECTED_PROBE % (os.path.join(here, "..", "support"), here)
        run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
        if run.returncode != 0 and run.stderr.startswith("skip: "):
            self.skipTest(run.stderr.strip())
        self.assertEqual((run.returncode, run.stdout), (0, "accepts False\nbound\n"), run.stderr)


class StartServerTest(unittest.TestCase):
    """start_server against small fake programs on a free port."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.port = free_port()

    def fake(self, body):
        path = os.path.join(self.dir.name, "fake-server")
        with open(path, "w") as f:
            f.write("#!%s\n" % sys.executable)
            f.write(textwrap.dedent("""\
                import os, signal, socket, sys, time
                PORT = %d
                """ % self.port))
            f.write(textwrap.dedent(body))
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        return path

    LISTENER = """\
        sys.stderr.write("cwd=%s qpa=%s boxes=%s\\n" % (os.getcwd(), os.environ.get("QT_QPA_PLATFORM"),
                                                       os.environ.get("CONTEST_BOXES")))
        sys.stderr.flush()
        s = socket.create_server(("127.0.0.1", PORT))
        while True:
            c, _ = s.accept()
            c.close()
        """

    def test_starts_in_the_contest_directory_and_stops_with_sigterm(self):
        program = self.fake(self.LISTENER)
        contest = os.path.join(self.dir.name, "contest")
        os.mkdir(contest)
        server = wire.start_server(contest, program=program, port=self.port, timeout=10)
        self.assertTrue(wire.port_accepts(self.port))
        self.assertEqual(server.stop(), -15)
        self.assertIn("cwd=%s qpa=offscreen boxes=stderr" % os.path.realpath(contest), server.stderr)
        self.assertFalse(wire.port_accepts(self.port))

    def test_stop_kills_a_program_that_ignores_sigterm(self):
        program = self.fake("signal.signal(signal.SIGTERM, signal.SIG_IGN)\n" + textwrap.dedent(self.LISTENER))
        server = wire.start_server(self.dir.name, program=program, port=self.port, timeout=10)
        start = time.monotonic()
        self.assertEqual(server.stop(grace=0.5), -9)
        self.assertLess(time.monotonic() - start, 10)

    def test_program_that_ends_at_once_is_reported_with_its_output(self):
        program = self.fake('sys.stderr.write("Contest Server: Failed to start the server.\\n")\nsys.exit(0)\n')
        with self.assertRaises(RuntimeError) as raised:
            wire.start_server(self.dir.name, program=program, port=self.port, timeout=10)
        self.assertIn("Failed to start the server.", str(raised.exception))

    def test_busy_port_is_refused_before_starting(self):
        program = self.fake('open("started", "w").close()\n' + textwrap.dedent(self.LISTENER))
        with socket.create_server(("127.0.0.1", self.port)):
            with self.assertRaises(RuntimeError):
                wire.start_server(self.dir.name, program=program, port=self.port, timeout=10)
        self.assertFalse(os.path.exists(os.path.join(self.dir.name, "started")))


if __name__ == "__main__":
    unittest.main()
