"""A stand-in server on port 60000 for driving the real client.

It speaks the framing itself (12-byte header: the magic bytes 'ehc_rekc' and
the payload length, little-endian), so that the client's framing is checked
against an independent reading of it.
"""
import os
import socket
import struct
import subprocess

PORT = 60000
MAGIC = b"ehc_rekc"
TIMEOUT = 20


def client_program():
    return os.path.join(os.environ["CONTEST_BIN"], "client")


def start_client(login, password, server="127.0.0.1", command_prefix=()):
    """Starts the real client with its login dialog filled in and submitted;
    command_prefix runs it through another program (setpriv, say)."""
    env = dict(os.environ)
    env["CONTEST_CLIENT_LOGIN"] = "%s:%s:%s" % (login, password, server)
    env["CONTEST_BOXES"] = "stderr"
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    return subprocess.Popen(list(command_prefix) + [client_program()], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def finish(process):
    """Waits for the client to end; gives its exit code and standard error."""
    try:
        _, err = process.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        _, err = process.communicate()
        raise AssertionError("the client did not end; it said: %r" % err)
    return process.returncode, err.decode("cp1251")


def boxes(stderr_text, captions=("Progamming Contest", "Programming Contest",
                                 "Progaming Contest", "Programing Contest")):
    """The boxes in the client's standard error, as 'caption: text' pieces.
    A box's text may span lines, so each box runs up to the next box."""
    found = []
    for line in stderr_text.split("\n"):
        if any(line.startswith(c + ": ") for c in captions):
            found.append(line)
        elif found and not line.startswith("QStandardPaths"):
            found[-1] += "\n" + line
    return [b.rstrip("\n") for b in found]


class Connection:
    def __init__(self, sock, timeout=TIMEOUT):
        self.sock = sock
        self.sock.settimeout(timeout)

    def _read_exactly(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise EOFError("connection closed after %d of %d bytes" % (len(data), count))
            data += chunk
        return data

    def read_packet(self):
        header = self._read_exactly(12)
        if header[:8] != MAGIC:
            raise AssertionError("bad magic %r" % header[:8])
        (length,) = struct.unpack("<I", header[8:])
        return self._read_exactly(length)

    def send(self, payload):
        self.sock.sendall(MAGIC + struct.pack("<I", len(payload)) + payload)

    def send_ints(self, *values):
        self.send(struct.pack("<%di" % len(values), *values))

    def reset(self):
        """Closes so that the client sees a reset at once."""
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sock.close()

    def close(self):
        self.sock.close()


class FakeServer:
    """timeout bounds each wait for the client (its connection, a read)."""

    def __init__(self, timeout=TIMEOUT):
        self.timeout = timeout
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", PORT))
        self.sock.listen(4)
        self.sock.settimeout(timeout)

    def accept(self):
        conn, _ = self.sock.accept()
        return Connection(conn, self.timeout)

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def problems_list(problems):
    """msg_problems_list: count, then per problem the title length counting its
    zero, the id, the solved flag and the title with its zero."""
    payload = struct.pack("<ii", 264, len(problems))
    for title, index, solved in problems:
        raw = title.encode("cp1251") + b"\0"
        payload += struct.pack("<iii", len(raw), index, solved) + raw
    return payload
