"""Start-up of the real server: failures end it with their boxes on standard
error and exit code 0; the listening socket can be bound again right after a
run, but not while another server listens."""

import os
import socket
import subprocess
import time
import unittest

import wire
from server_requests_test import Contest

BOX = "Contest Server: "


def run_to_end(contest_dir, timeout=20):
    """Runs the server program until it ends by itself; (exit code, stderr)."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", CONTEST_BOXES="stderr")
    result = subprocess.run([os.path.join(os.environ["CONTEST_BIN"], "server")], cwd=contest_dir, env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return result.returncode, result.stderr.decode("cp1251")


def box_lines(stderr):
    return [line for line in stderr.splitlines() if line.startswith(BOX)]


class StartupFailureTest(unittest.TestCase):
    def test_missing_options_file(self):
        contest = Contest(self)
        os.unlink(contest.path(".options"))
        code, stderr = run_to_end(contest.dir)
        self.assertEqual(code, 0)
        self.assertEqual(box_lines(stderr), [BOX + "Failed to load the information about contest."])
        self.assertTrue(contest.messages().endswith("Loading options...failed\n"), contest.messages())
        self.assertFalse(wire.port_accepts())

    def test_port_already_in_use(self):
        contest = Contest(self)
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as holder:
            # Earlier tests' connections may still linger on the port; a
            # listener blocks the bind all the same.
            holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            holder.bind(("0.0.0.0", wire.PORT))
            holder.listen(1)
            code, stderr = run_to_end(contest.dir)
        self.assertEqual(code, 0)
        self.assertEqual(box_lines(stderr),
                         [BOX + "Failed to bind the server socket.", BOX + "Failed to start the server."])
        self.assertNotIn("Created ranking update thread", contest.messages())

    def test_second_server_fails_to_bind_and_the_first_goes_on(self):
        first = Contest(self)
        first.start()
        code, stderr = run_to_end(Contest(self).dir)
        self.assertEqual(code, 0)
        self.assertEqual(box_lines(stderr),
                         [BOX + "Failed to bind the server socket.", BOX + "Failed to start the server."])
        first.logged_in("ann", "a")


class RestartTest(unittest.TestCase):
    def test_restart_right_after_a_run_with_live_clients(self):
        contest = Contest(self)
        server = contest.start()
        clients = [contest.logged_in(name, password) for name, password in (("ann", "a"), ("teacher", "t"))]
        idle = contest.connect()
        idle.send(wire.problems_request())
        time.sleep(0.2)
        server.stop()
        self.assertEqual(box_lines(server.stderr), [])
        again = contest.start()
        contest.logged_in("carol", "c")
        self.assertEqual(box_lines(again.stderr), [])
        for conn in clients:
            conn.close()


if __name__ == "__main__":
    unittest.main()
