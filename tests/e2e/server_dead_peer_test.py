"""A pupil's machine that loses its power or its cable, against the real
server: nothing closes its connection, yet the server finds the peer dead
within about a minute and ends the connection, so that the pupil logs in
again from another machine; also when the server has just pushed the pupil
an update that nobody will acknowledge. The pupil's machine is a network namespace of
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
# A range set aside for test networks, used only between the two
# namespaces: the n-th machine gets 198.18.0.4n+1 and +2.
NETWORK = "198.18.0.%d"
# From the link's loss to the pupil's next accepted login.
RELOGIN_LIMIT = 150.0
# From an update pushed to the dead machine to the pupil's next accepted
# login: about a minute, with the margin a loaded machine needs.
PUSHED_RELOGIN_LIMIT = 90.0

libc = ctypes.CDLL(None, use_errno=True)


def run(*command):
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True)
    if done.returncode != 0:
        raise AssertionError("%s failed: %s" % (" ".join(command), done.stderr.decode(errors="replace")))


class PupilMachine:
    """A network namespace of its own, held by a child process until the
    test ends, joined to this one by a veth pair."""

    made = 0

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
        # A link and addresses of its own: those of an earlier machine go
        # only once its last socket has, which a dead link delays.
        PupilMachine.made += 1
        n = PupilMachine.made
        self.server_side, self.pupil_side = "ct-server%d" % n, "ct-pupil%d" % n
        self.server_address, pupil_address = NETWORK % (4 * n + 1), NETWORK % (4 * n + 2)
        run("ip", "link", "add", self.server_side, "type", "veth", "peer", "name", self.pupil_side, "netns", str(pid))
        run("ip", "addr", "add", self.server_address + "/30", "dev", self.server_side)
        run("ip", "link", "set", self.server_side, "up")
        self.inside("ip", "addr", "add", pupil_address + "/30", "dev", self.pupil_side)
        self.inside("ip", "link", "set", self.pupil_side, "up")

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
        self.inside("ip", "link", "set", self.pupil_side, "down")


def logged_in_from(test, machine):
    """ann, logged in from the pupil's machine, after her first problems list."""
    sock = machine.socket()
    sock.settimeout(10.0)
    sock.connect((machine.server_address, wire.PORT))
    pupil = wire.Connection.from_socket(sock)
    test.addCleanup(pupil.close)
    pupil.send(wire.login_request("ann", "a", "pc-dead"))
    code, payload = pupil.recv()
    test.assertEqual(code, wire.MSG_LOGIN_ACCEPTED, payload)
    pupil.recv_until(wire.MSG_PROBLEMS_LIST, allow=wire.PUSHED)
    return pupil


def log_in_again(test, contest, since, limit):
    """ann logs in from another machine every two seconds, refused as already
    logged in until the server has ended the dead machine's connection; that
    must come within limit seconds of since. Returns the new connection."""
    while True:
        conn, code, payload = contest.login("ann", "a", host="pc-other")
        if code == wire.MSG_LOGIN_ACCEPTED:
            break
        test.assertEqual(code, wire.MSG_LOGIN_REFUSED)
        test.assertEqual(wire.parse_login_refused(payload), wire.REFUSE_ALREADY_LOGGED_IN)
        conn.close()
        test.assertLess(time.monotonic() - since, limit, "the dead machine's login was never ended")
        time.sleep(2.0)
    test.assertLess(time.monotonic() - since, limit)
    conn.recv_until(wire.MSG_PROBLEMS_LIST, allow=wire.PUSHED)
    return conn


class DeadPeerTest(unittest.TestCase):
    def test_a_pupil_whose_machine_died_logs_in_again_from_another(self):
        contest = Contest(self)
        contest.start()
        machine = PupilMachine(self)
        logged_in_from(self, machine)
        # A pupil who is alive but idle, and reads nothing, all along.
        idle = contest.logged_in("carol", "c")

        machine.pull_the_cable()
        log_in_again(self, contest, time.monotonic(), RELOGIN_LIMIT)
        self.assertIn("(user 'ann'): connection closed.\n", contest.messages())

        # The idle pupil's machine answered for it: still logged in.
        _, code, payload = contest.login("carol", "c")
        self.assertEqual((code, wire.parse_login_refused(payload)),
                         (wire.MSG_LOGIN_REFUSED, wire.REFUSE_ALREADY_LOGGED_IN))
        idle.send(wire.problems_request())
        idle.recv_until(wire.MSG_PROBLEMS_LIST, allow=wire.PUSHED)

    def test_a_machine_that_died_with_an_update_unacknowledged_is_found_dead_within_a_minute(self):
        # Keepalive probes only an idle link: with data unacknowledged TCP
        # retransmits it for a quarter of an hour unless the socket bounds
        # how long data may stay unacknowledged.
        contest = Contest(self)
        contest.start()
        machine = PupilMachine(self)
        logged_in_from(self, machine)

        machine.pull_the_cable()
        # carol's login sends every logged-in client its problems list and
        # ranking: to the dead machine they stay unacknowledged.
        before = contest.messages().count("...Going to send the problems updates to the clients.\n")
        contest.logged_in("carol", "c")
        deadline = time.monotonic() + 30.0
        while contest.messages().count("...Going to send the problems updates to the clients.\n") == before:
            self.assertLess(time.monotonic(), deadline, "no update pass after carol's login")
            time.sleep(0.1)
        log_in_again(self, contest, time.monotonic(), PUSHED_RELOGIN_LIMIT)
        self.assertIn("(user 'ann'): connection closed.\n", contest.messages())


if __name__ == "__main__":
    unittest.main()
