"""A whole computer room behind one router against the real server: every
pupil comes from the same address, and they log in at once. None is reset,
also while "Check Solutions" holds data_lock for a minute; a login that was
read whole and then waits past the login time for the lock is answered,
not cut off; a few pupils who mistype their password do not keep the room
out. The module runs in a network namespace and a PID namespace of its own."""

import os
import stat
import sys
import time
import unittest

import wire
from room import ACCEPTED, REFUSED, WAITING, Room
from server_requests_test import Contest

ROOM = 300
MISTYPED = 5
# A room logging in at once, on a loaded machine, with every pushed update
# read: far more than it takes, far less than the lock is held.
ROOM_LIMIT = 60.0
# "Check Solutions" holds data_lock this long: past the 30 s login time.
HOLD = 60.0

# A checker that holds the re-check until the test lets it go: it waits for
# the file "release" in the contest folder (at most five minutes), then
# answers as the scripted checker of a passing solution does.
BLOCKING_CHECKER = """#!/bin/sh
while [ ! -e "%s" ]; do
    sleep 0.1
    i=$((${i:-0} + 1))
    [ "$i" -gt 3000 ] && exit 129
done
while [ $# -ge 2 ]; do
    [ "$1" = --report ] && report=$2
    shift 2
done
cat > "$report" <<'EOF'
<?xml version="1.0"?>
<report verification-profile="%%team" result="OK" points="100"><compilation successful="true"/><tests>
<group name="preliminary" passed="true" passed-tests="1"/><group name="normal" passed="true" passed-tests="3"/>
</tests></report>
EOF
exit 0
"""


def pupils(count):
    return [("p%03d" % i, "w%03d" % i) for i in range(count)]


class RoomContest(Contest):
    def __init__(self, test):
        super().__init__(test)
        self.append(".users", "".join("1 1 %s %s\n" % pupil for pupil in pupils(ROOM)))


def logins(pupils_, wrong=0):
    """The room's logins, the first `wrong` with a mistyped password."""
    return [(name, password + ("x" if i < wrong else ""), "pc-%s" % name)
            for i, (name, password) in enumerate(pupils_)]


class RoomTest(unittest.TestCase):
    def test_a_room_behind_one_address_logs_in_at_once(self):
        contest = RoomContest(self)
        contest.start()
        room = Room(self)
        # A few pupils mistype first; their second try comes with the room.
        mistyped = room.connect(logins(pupils(MISTYPED), wrong=MISTYPED))
        room.send_logins(mistyped)
        self.assertTrue(room.run(ROOM_LIMIT, lambda: room.answered(mistyped)), room.outcomes(mistyped))
        self.assertEqual({(c.outcome, c.reason) for c in mistyped}, {(REFUSED, wire.REFUSE_BAD_PASSWORD)})

        everyone = room.connect(logins(pupils(ROOM)))
        started = time.monotonic()
        room.send_logins(everyone)
        room.run(ROOM_LIMIT, lambda: room.answered(everyone))
        sys.stderr.write("a room of %d behind one address: %s in %.2f s\n"
                         % (ROOM, room.outcomes(everyone), time.monotonic() - started))
        self.assertEqual(room.outcomes(everyone), {ACCEPTED: ROOM},
                         "%.1f s after the logins; .messages ends:\n%s"
                         % (time.monotonic() - started, contest.messages()[-3000:]))
        log = contest.messages()
        self.assertNotIn("Refused a connection", log)
        self.assertEqual(log.count(" authorized.\n"), ROOM)

    def test_logins_wait_whole_for_a_lock_held_a_minute(self):
        contest = RoomContest(self)
        checker_dir = os.path.join(contest.root, "programs")
        os.makedirs(checker_dir)
        checker = os.path.join(checker_dir, "check")
        release = contest.path("release")
        with open(checker, "w") as f:
            f.write(BLOCKING_CHECKER % release)
        os.chmod(checker, stat.S_IRWXU)
        fifo = os.path.join(contest.root, "control")
        os.mkfifo(fifo)
        control = os.open(fifo, os.O_RDWR)
        self.addCleanup(os.close, control)
        # Should the test fail half way, the re-check still ends.
        self.addCleanup(lambda: open(release, "w").close())
        contest.start(env={"CONTEST_TEST_CONTROL": fifo,
                           "PATH": checker_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin")})

        # Connected before the lock is taken: their threads read their logins
        # whole and then wait for the lock past the login time.
        room = Room(self)
        early = room.connect(logins(pupils(ROOM)[:20]))
        deadline = time.monotonic() + 30.0
        while contest.messages().count("Creating server thread...ok") < len(early):
            self.assertLess(time.monotonic(), deadline, "the early connections were not handed over")
            room.run(0.1)

        os.write(control, b"check\n")
        deadline = time.monotonic() + 30.0
        while "check_full() in thread" not in self.locks(contest) or not self.holds_lock(contest):
            self.assertLess(time.monotonic(), deadline, "the re-check never took the lock")
            time.sleep(0.1)
        held_from = time.monotonic()
        room.send_logins(early)
        # The rest of the room comes while the lock is held.
        late = room.connect(logins(pupils(ROOM)[20:]))
        room.send_logins(late)
        room.run(HOLD - (time.monotonic() - held_from))
        self.assertEqual(room.outcomes(), {WAITING: ROOM}, "answered while the lock was held")

        open(release, "w").close()
        released = time.monotonic()
        room.run(ROOM_LIMIT, lambda: room.answered())
        sys.stderr.write("a room of %d behind one address, the lock held %.0f s: %s %.2f s after it was left\n"
                         % (ROOM, released - held_from, room.outcomes(), time.monotonic() - released))
        self.assertEqual(room.outcomes(), {ACCEPTED: ROOM},
                         "%.1f s after the lock was left; .messages ends:\n%s"
                         % (time.monotonic() - released, contest.messages()[-3000:]))
        log = contest.messages()
        self.assertNotIn("no login within", log)
        self.assertNotIn("Refused a connection", log)

    @staticmethod
    def locks(contest):
        try:
            return contest.read(".locks").decode("cp1251")
        except FileNotFoundError:
            return ""

    def holds_lock(self, contest):
        steps = [line for line in self.locks(contest).splitlines() if line.startswith("check_full()")]
        return bool(steps) and steps[-1].endswith("obtained the lock")


if __name__ == "__main__":
    unittest.main()
