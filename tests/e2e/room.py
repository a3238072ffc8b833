"""Many clients of one address in one poll loop, as a computer room behind
one router reaches the server: each connects, sends its login at once, and
then reads (and drops) whatever the server pushes, so that no client is cut
off for not reading. Standard library and the wire driver only."""

import errno
import select
import socket
import struct
import time

import wire

# What became of a client's login.
ACCEPTED, REFUSED, RESET, CLOSED, WAITING = "accepted", "refused", "reset", "closed", "waiting"


class Client:
    def __init__(self, sock, login):
        self.sock = sock
        self.login = login  # (name, password, host)
        self.outgoing = b""
        self.incoming = bytearray()
        self.codes = []
        self.outcome = WAITING
        self.reason = None
        self.done = False  # the socket is closed or reset

    def first_reply(self):
        """The first reply once it is whole: (code, payload), else None."""
        if len(self.incoming) < wire.HEADER_SIZE:
            return None
        (length,) = struct.unpack_from("<I", self.incoming, 8)
        if len(self.incoming) < wire.HEADER_SIZE + length:
            return None
        payload = bytes(self.incoming[wire.HEADER_SIZE:wire.HEADER_SIZE + length])
        return wire.message_code(payload), payload


class Room:
    """Clients from one address (the test's own loopback address unless told
    otherwise); every socket goes with the test."""

    def __init__(self, test, address="127.0.0.1"):
        self.test = test
        self.address = address
        self.clients = []
        self.poller = select.poll()
        self.by_fd = {}

    def connect(self, logins):
        """One client per (name, password, host), connecting without waiting;
        nothing is sent yet. Returns the new clients."""
        added = []
        for login in logins:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.test.addCleanup(s.close)
            s.bind((self.address, 0))
            s.setblocking(False)
            error = s.connect_ex(("127.0.0.1", wire.PORT))
            client = Client(s, login)
            if error not in (0, errno.EINPROGRESS):
                client.outcome, client.done = RESET, True
            else:
                self.by_fd[s.fileno()] = client
                self.poller.register(s, select.POLLIN)
            self.clients.append(client)
            added.append(client)
        return added

    def send_logins(self, clients=None):
        """Each client's login goes out as soon as its connection is made."""
        for client in clients if clients is not None else self.clients:
            name, password, host = client.login
            client.outgoing = wire.frame(wire.login_request(name, password, host))
            if not client.done:
                self.poller.modify(client.sock, select.POLLIN | select.POLLOUT)

    def _end(self, client, outcome):
        if client.outcome == WAITING:
            client.outcome = outcome
        client.done = True
        self.poller.unregister(client.sock)
        del self.by_fd[client.sock.fileno()]

    def _write(self, client):
        try:
            sent = client.sock.send(client.outgoing)
        except BlockingIOError:
            return
        except (ConnectionResetError, ConnectionRefusedError, BrokenPipeError):
            self._end(client, RESET)
            return
        client.outgoing = client.outgoing[sent:]
        if not client.outgoing:
            self.poller.modify(client.sock, select.POLLIN)

    def _read(self, client):
        try:
            data = client.sock.recv(1 << 20)
        except BlockingIOError:
            return
        except (ConnectionResetError, ConnectionRefusedError, ConnectionAbortedError):
            self._end(client, RESET)
            return
        if not data:
            self._end(client, CLOSED)
            return
        client.incoming += data
        if client.outcome != WAITING:
            # Pushed updates are dropped; only the first reply is kept.
            del client.incoming[:]
            return
        reply = client.first_reply()
        if reply:
            code, payload = reply
            client.codes.append(code)
            if code == wire.MSG_LOGIN_ACCEPTED:
                client.outcome = ACCEPTED
            elif code == wire.MSG_LOGIN_REFUSED:
                client.outcome, client.reason = REFUSED, wire.parse_login_refused(payload)
            del client.incoming[:]

    def run(self, seconds, until=None):
        """Serves every socket for the given seconds, or until until() is
        true (looked at after each round); returns until()'s last value."""
        deadline = time.monotonic() + seconds
        while True:
            if until and until():
                return True
            left = deadline - time.monotonic()
            if left <= 0:
                return bool(until and until())
            for fd, events in self.poller.poll(min(left, 0.2) * 1000):
                client = self.by_fd.get(fd)
                if client is None:
                    continue
                if events & (select.POLLERR | select.POLLHUP) and not events & select.POLLIN:
                    self._end(client, RESET if events & select.POLLERR else CLOSED)
                    continue
                if events & select.POLLOUT:
                    self._write(client)
                if events & select.POLLIN and not client.done:
                    self._read(client)

    def answered(self, clients=None):
        return all(c.outcome != WAITING for c in (clients if clients is not None else self.clients))

    def outcomes(self, clients=None):
        counts = {}
        for c in clients if clients is not None else self.clients:
            counts[c.outcome] = counts.get(c.outcome, 0) + 1
        return counts
