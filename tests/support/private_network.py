"""Runs a test module of the end-to-end areas in a network namespace of its
own with only loopback up.

The server under test listens on every interface: in its own namespace it is
reachable from nowhere else, and port 60000 is nobody else's, so test
programs can run side by side, and beside a server someone runs by hand.
Without root, a user namespace comes with the network one.

    python3 private_network.py [--private-pids] MODULE   (from the module's folder)

With --private-pids, the module also runs as the init of a PID namespace of
its own (private_pids.py).

Exits 0 when every test passed, 77 (the tests' skip code) when none failed
but some were skipped, or the whole module was for want of a network
namespace of its own, and 1 when a test failed. Each skipped test is named
in a line "[  SKIPPED ] test (reason)".
"""
import ctypes
import fcntl
import os
import socket
import struct
import sys
import unittest

_entered = False


def enter():
    """Moves this process, and every program it starts from now on, into a
    private network namespace with loopback up; False when the system
    allows neither a network namespace nor a user namespace to make one."""
    global _entered
    if _entered:
        return True
    clone_newuser, clone_newnet = 0x10000000, 0x40000000
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(clone_newnet) != 0:
        uid, gid = os.getuid(), os.getgid()
        if libc.unshare(clone_newuser | clone_newnet) != 0:
            return False
        for name, text in (("setgroups", "deny"), ("uid_map", "%d %d 1" % (uid, uid)),
                           ("gid_map", "%d %d 1" % (gid, gid))):
            with open("/proc/self/" + name, "w") as f:
                f.write(text)
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH", b"lo", 0) + b"\0" * 14
        flags = struct.unpack("16sH", fcntl.ioctl(s, siocgifflags, request)[:18])[1]
        fcntl.ioctl(s, siocsifflags, struct.pack("16sH", b"lo", flags | iff_up) + b"\0" * 14)
    _entered = True
    return True


SKIPPED_EXIT_CODE = 77


def report_skipped(name, reason):
    sys.stderr.write("[  SKIPPED ] %s (%s)\n" % (name, reason))


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if not enter():
        # Port 60000 of the machine's own network is nobody's to take.
        report_skipped(arguments[-1], "no private network namespace can be made here: %s"
                       % os.strerror(ctypes.get_errno()))
        sys.exit(SKIPPED_EXIT_CODE)
    # Modules that run hostile programs: also a PID namespace of their own,
    # or CONTEST_NO_PRIVATE_PIDS says why not, and they skip those tests.
    if "--private-pids" in arguments:
        arguments.remove("--private-pids")
        import private_pids
        reason = private_pids.enter()
        if reason:
            os.environ["CONTEST_NO_PRIVATE_PIDS"] = reason
    sys.path.insert(0, os.getcwd())
    result = unittest.main(module=None, argv=["unittest", "-v"] + arguments, exit=False).result
    for test, reason in result.skipped:
        report_skipped(test.id(), reason)
    if not result.wasSuccessful() or not (result.testsRun or result.skipped):
        sys.exit(1)
    sys.exit(SKIPPED_EXIT_CODE if result.skipped else 0)
