"""Password guessing against the real server: a refused login counts against
its address until its closing delay has passed, even when the guesser goes
at once, so one address gets only a few tries a second; a login from
another address is answered at once meanwhile. The module runs in a network
namespace and a PID namespace of its own."""

import socket
import sys
import threading
import time
import unittest

import wire
from server_requests_test import Contest

# Guessing connections at once from one address.
GUESSERS = 40
# Refused logins one address may have in their closing delay at a time, and
# that delay.
PLACES = 32
CLOSING_DELAY = 10.0
# How long the guessing is counted: a little more than one closing delay.
WINDOW = 12.0
# A login from another address, answered at once on a loaded machine.
ANSWER_LIMIT = 5.0


def guess(address, stop, refusals):
    """Logs in as ann with wrong passwords, one connection a try, each closed
    as soon as its refusal is in, until stop is set."""
    n = 0
    while not stop.is_set():
        n += 1
        try:
            s = socket.create_connection(("127.0.0.1", wire.PORT), timeout=1.0, source_address=(address, 0))
        except OSError:
            continue
        with s:
            conn = wire.Connection.from_socket(s, timeout=1.0)
            try:
                conn.send(wire.login_request("ann", "guess%d" % n, "pc"))
                while not stop.is_set():
                    try:
                        code, payload = conn.recv(timeout=0.5)
                    except socket.timeout:
                        continue
                    if code == wire.MSG_LOGIN_REFUSED:
                        refusals.append(time.monotonic())
                    break
            except (OSError, wire.ConnectionClosed):
                pass


class GuessingTest(unittest.TestCase):
    def test_one_address_gets_a_few_tries_a_second_and_others_are_answered_at_once(self):
        contest = Contest(self)
        contest.start()
        stop = threading.Event()
        refusals = []
        guessers = [threading.Thread(target=guess, args=("127.0.0.1", stop, refusals)) for _ in range(GUESSERS)]
        self.addCleanup(lambda: [g.join(30.0) for g in guessers])
        self.addCleanup(stop.set)
        started = time.monotonic()
        for g in guessers:
            g.start()

        time.sleep(WINDOW / 2)
        asked = time.monotonic()
        sock = socket.create_connection(("127.0.0.1", wire.PORT), timeout=ANSWER_LIMIT, source_address=("127.0.0.2", 0))
        conn = wire.Connection.from_socket(sock, timeout=ANSWER_LIMIT)
        self.addCleanup(conn.close)
        conn.send(wire.login_request("carol", "c", "pc2"))
        try:
            code, payload = conn.recv()
        except socket.timeout:
            self.fail("a login from another address got no answer within %g s of asking" % ANSWER_LIMIT)
        self.assertEqual(code, wire.MSG_LOGIN_ACCEPTED, payload)
        answered = time.monotonic() - asked

        time.sleep(max(0.0, started + WINDOW - time.monotonic()))
        counted = [t for t in refusals if t <= started + WINDOW]
        stop.set()
        sys.stderr.write("%d guesses refused in %g s from one address (%.1f a second); another address "
                         "answered in %.2f s\n" % (len(counted), WINDOW, len(counted) / WINDOW, answered))
        # Those of the first closing delay, and one more delay's worth.
        self.assertGreater(len(counted), 0)
        self.assertLessEqual(len(counted), PLACES * 2, contest.messages()[-2000:])
        log = contest.messages()
        self.assertLessEqual(log.count("\tUser 'ann' supplied an invalid password.\n"), PLACES * 3)


if __name__ == "__main__":
    unittest.main()
