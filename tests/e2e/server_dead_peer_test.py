"""A pupil's machine that loses its power or its cable, against the real
server: nothing closes its connection, yet the server finds the peer dead
within about a minute and ends the connection, so that the pupil logs in
again from another machine. The pupil's machine is a network namespace of
its own, joined to the test's private one by a veth pair whose link is then
taken down; nothing leaves the two namespaces."""

import ctypes
import os
import socket
import subprocess
import time
import unittest

import wire
from server_requests_test import Contest

CLONE_NEWNET = 0x40000000
SERVER_SIDE, PUPIL_SIDE = "ct-server", "ct-pupil"
# A range set aside for test networks, used only between the two
# namespaces.
SERVER_ADDRESS, PUPIL_ADDRESS = "198.18.0.1", "198.18.0.2"
# From the link's loss to the pupil's next accepted login.
RELOGIN_LIMIT = 150.0

libc = ctypes.CDLL(None, use_errno=True)


def run(*command):
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, capture_output=True)


class PupilMachine:
    """A network namespace of its own, held by a child process until the
    test ends, joined to this one by a veth pair."""

    def __init__(self, test):
        ready_r, ready_w = os.pipe()
        hold_r, hold_w = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(ready_r)
            os.close(hold_w)
            made = libc.unshare(CLONE_NEWNET) == 0
            os.write(ready_w, b"1" if made else b"0")
            os.read(hold_r, 1)
            os._exit(0)
        os.close(ready_w)
        os.close(hold_r)

        def release():
            os.close(hold_w)
            os.waitpid(pid, 0)

        test.addCleanup(release)
        made = os.read(ready_r, 1) == b"1"
        os.close(ready_r)
        test.assertTrue(made, "no network namespace for the pupil's machine")
        self.pid = pid
        self.namespace = "/proc/%d/ns/net" % pid
        run("ip", "link", "add", SERVER_SIDE, "type", "veth", "peer", "name", PUPIL_SIDE, "netns", str(pid))
        run("ip", "addr", "add", SERVER_ADDRESS + "/30", "dev", SERVER_SIDE)
        run("ip", "link", "set", SERVER_SIDE, "up")
        self.inside("ip", "addr", "add", PUPIL_ADDRESS + "/30", "dev", PUPIL_SIDE)
        self.inside("ip", "link", "set", PUPIL_SIDE, "up")

    def inside(self, *command):
        run("nsenter", "--net=" + self.namespace, *command)

    def socket(self):
        """A TCP socket of the pupil's machine (made there, used from here)."""
        own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        theirs = os.open(self.namespace, os.O_RDONLY)
        try:
            if libc.setns(theirs, CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns into the pupil's machine")
            try:
                return socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            finally:
                if libc.setns(own, CLONE_NEWNET) != 0:
                    os._exit(3)  # nothing of this test could be trusted any more
        finally:
            os.close(own)
            os.close(theirs)

    def pull_the_cable(self):
        self.inside("ip", "link", "set", PUPIL_SIDE, "down")


class DeadPeerTest(unittest.TestCase):
    def test_a_pupil_whose_machine_died_logs_in_again_from_another(self):
        contest = Contest(self)
        contest.start()
        machine = PupilMachine(self)
        sock = machine.socket()
        sock.settimeout(10.0)
        sock.connect((SERVER_ADDRESS, wire.PORT))
        pupil = wire.Connection.from_socket(sock)
        self.addCleanup(pupil.close)
        pupil.send(wire.login_request("ann", "a", "pc-dead"))
        code, payload = pupil.recv()
        self.assertEqual(code, wire.MSG_LOGIN_ACCEPTED, payload)
        pupil.recv_until(wire.MSG_PROBLEMS_LIST)
        # A pupil who is alive but idle, and reads nothing, all along.
        idle = contest.logged_in("carol", "c")

        machine.pull_the_cable()
        cut = time.monotonic()
        while True:
            conn, code, payload = contest.login("ann", "a", host="pc-other")
            if code == wire.MSG_LOGIN_ACCEPTED:
                break
            self.assertEqual(code, wire.MSG_LOGIN_REFUSED)
            self.assertEqual(wire.parse_login_refused(payload), wire.REFUSE_ALREADY_LOGGED_IN)
            conn.close()
            self.assertLess(time.monotonic() - cut, RELOGIN_LIMIT, "the dead machine's login was never ended")
            time.sleep(2.0)
        self.assertLess(time.monotonic() - cut, RELOGIN_LIMIT)
        conn.recv_until(wire.MSG_PROBLEMS_LIST)
        self.assertIn("(user 'ann'): connection closed.\n", contest.messages())

        # The idle pupil's machine answered for it: still logged in.
        _, code, payload = contest.login("carol", "c")
        self.assertEqual((code, wire.parse_login_refused(payload)),
                         (wire.MSG_LOGIN_REFUSED, wire.REFUSE_ALREADY_LOGGED_IN))
        idle.send(wire.problems_request())
        idle.recv_until(wire.MSG_PROBLEMS_LIST)


if __name__ == "__main__":
    unittest.main()
