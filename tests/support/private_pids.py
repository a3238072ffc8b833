"""Makes the calling process the init of a PID namespace of its own, with
/proc showing only that namespace, for tests that run hostile programs (fork
bombs, kill(-1), daemons): whatever escapes the checker's sandbox still
stays inside, and dies with the test.

Standard library only; private_network.py calls enter() for the modules
that ask for it."""
import ctypes
import os
import signal

CLONE_NEWNS, CLONE_NEWPID = 0x00020000, 0x20000000
MS_NOSUID, MS_NODEV, MS_NOEXEC, MS_REC, MS_PRIVATE = 0x2, 0x4, 0x8, 0x4000, 0x40000
PR_SET_PDEATHSIG = 1


def enter():
    """Returns None when the caller goes on as the init of a new PID
    namespace with its own /proc; its parent only waits and ends with its
    exit code. Otherwise returns why not (a chroot or a container that
    forbids it): then hostile programs must not run."""
    libc = ctypes.CDLL(None, use_errno=True)

    def failed(what):
        return "%s: %s" % (what, os.strerror(ctypes.get_errno()))

    if libc.unshare(CLONE_NEWPID | CLONE_NEWNS) != 0:
        return failed("no PID and mount namespaces")
    # The /proc mounted below must not show outside this mount namespace.
    reason = None
    if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        reason = failed("cannot make the mounts private")
    # From here on, only the first child can start processes: it goes on.
    pid = os.fork()
    if pid == 0:
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
        if reason is None and libc.mount(b"proc", b"/proc", b"proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, None) != 0:
            reason = failed("cannot mount /proc")
        return reason
    _, status = os.waitpid(pid, 0)
    os._exit(os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 1)
