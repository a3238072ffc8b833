"""An independent driver of the contest wire format, for end-to-end tests.

It is written apart from the programs' own framing and message code, so that a
mistake there shows up as a disagreement here instead of hiding itself on both
sides of the connection.

Every packet is a 12-byte header (the eight bytes 'ehc_rekc', then the payload
length as an unsigned 32-bit little-endian number) followed by the payload; the
payload starts with the message code. Integers are 32-bit little-endian; texts
are 8-bit Windows-1251 characters followed by one zero byte.

Texts are taken and given as Python str (encoded as cp1251, bytes that cp1251
lacks kept through surrogateescape) or bytes; source files and documents stay
bytes. Parsers take the whole payload, code included, and are strict: a payload
that is shorter or longer than its layout, or whose length fields disagree
with its texts, raises ProtocolError.
"""

import os
import signal
import socket
import struct
import subprocess
import tempfile
import time
from collections import Counter, namedtuple

PORT = 60000
PACKET_MAGIC = b"ehc_rekc"
HEADER_SIZE = 12
PROTOCOL_VERSION = 0x63686B06
ENCODING = "cp1251"

# Client to server.
MSG_LOGIN = 0
MSG_RELOGIN = 2
MSG_PROBLEMS_REQUEST = 3
MSG_SUBMIT = 4
MSG_CHANGE_PASSWORD = 5
MSG_DESCRIPTION_REQUEST = 6

# Server to client.
MSG_LOGIN_ACCEPTED = 256
MSG_LOGIN_REFUSED = 257
MSG_TEXT = 259
MSG_PASSWORD_CHANGED = 260
MSG_PASSWORD_WRONG = 261
MSG_DESCRIPTION_FILE = 262
MSG_DESCRIPTION_ERROR = 263
MSG_PROBLEMS_LIST = 264
MSG_RANKING = 265
MSG_HIDE_RANKING = 266
MSG_CONTEST_OVER = 267
MSG_SERVER_CLOSED = 269
MSG_SERVER_OPENED = 270
MSG_CONNECTION_CLOSING = 271

CODE_NAMES = {
    MSG_LOGIN_ACCEPTED: "login accepted",
    MSG_LOGIN_REFUSED: "login refused",
    MSG_TEXT: "text",
    MSG_PASSWORD_CHANGED: "password changed",
    MSG_PASSWORD_WRONG: "password wrong",
    MSG_DESCRIPTION_FILE: "description file",
    MSG_DESCRIPTION_ERROR: "description error",
    MSG_PROBLEMS_LIST: "problems list",
    MSG_RANKING: "ranking",
    MSG_HIDE_RANKING: "hide ranking",
    MSG_CONTEST_OVER: "contest over",
    MSG_SERVER_CLOSED: "server closed",
    MSG_SERVER_OPENED: "server opened",
    MSG_CONNECTION_CLOSING: "connection closing",
}

CODE_ONLY_MESSAGES = (
    MSG_PASSWORD_CHANGED,
    MSG_PASSWORD_WRONG,
    MSG_HIDE_RANKING,
    MSG_CONTEST_OVER,
    MSG_SERVER_CLOSED,
    MSG_SERVER_OPENED,
    MSG_CONNECTION_CLOSING,
)

# Reasons carried by MSG_LOGIN_REFUSED.
REFUSE_BAD_VERSION = 0
REFUSE_UNKNOWN_LOGIN = 1
REFUSE_USER_REMOVED = 2
REFUSE_BAD_PASSWORD = 3
REFUSE_SERVER_CLOSED = 4
REFUSE_NOT_STARTED = 5
REFUSE_CONTEST_OVER = 6
REFUSE_ALREADY_LOGGED_IN = 7


class ProtocolError(Exception):
    """Bytes on the connection that do not follow the wire format."""


# What the update threads push to a logged-in connection at any moment:
# after any client's login or submission, and when the server opens.
PUSHED = (MSG_PROBLEMS_LIST, MSG_RANKING, MSG_HIDE_RANKING)


class ConnectionClosed(Exception):
    """The peer closed (or reset) the connection."""


class MessagesMissing(AssertionError, TimeoutError):
    """Connection.expect ran out of time before every wanted message came.
    A test failure, and a socket.timeout (TimeoutError) as well."""


class UnexpectedMessage(AssertionError):
    """Connection.expect read a message that it was not allowed to pass over."""


ProblemRecord = namedtuple("ProblemRecord", "index solved title")
DescriptionFile = namedtuple("DescriptionFile", "name data")
RankingTable = namedtuple("RankingTable", "columns rows cells")  # cells: list of rows, each a list of str


# ---------------------------------------------------------------- encoding

def _text_bytes(text):
    if isinstance(text, (bytes, bytearray)):
        data = bytes(text)
    else:
        data = text.encode(ENCODING, "surrogateescape")
    if b"\0" in data:
        raise ValueError("a wire text cannot hold a zero byte")
    return data


def _decode(data):
    return data.decode(ENCODING, "surrogateescape")


def _int32(value):
    return struct.pack("<i", value)


def _uint32(value):
    return struct.pack("<I", value)


def frame(payload):
    """The packet that carries payload: header, then the payload bytes."""
    payload = bytes(payload)
    return PACKET_MAGIC + _uint32(len(payload)) + payload


# ------------------------------------------------------- client messages

def login_request(login, password, host, version=PROTOCOL_VERSION):
    """msg_login: lengths without the zeros, then the three texts with theirs."""
    name, pw, hst = _text_bytes(login), _text_bytes(password), _text_bytes(host)
    return (_int32(MSG_LOGIN) + _uint32(version)
            + _int32(len(name)) + _int32(len(pw)) + _int32(len(hst))
            + name + b"\0" + pw + b"\0" + hst + b"\0")


def relogin_request(login):
    return _int32(MSG_RELOGIN) + _text_bytes(login) + b"\0"


def problems_request():
    return _int32(MSG_PROBLEMS_REQUEST)


def submit_request(problem_index, extension, source):
    """msg_submit: index, extension length (no zero), source size, extension and zero, source bytes."""
    ext = _text_bytes(extension)
    source = bytes(source)
    return (_int32(MSG_SUBMIT) + _int32(problem_index) + _int32(len(ext)) + _int32(len(source))
            + ext + b"\0" + source)


def change_password_request(current, new):
    return _int32(MSG_CHANGE_PASSWORD) + _text_bytes(current) + b"\0" + _text_bytes(new) + b"\0"


def description_request(problem_index):
    return _int32(MSG_DESCRIPTION_REQUEST) + _int32(problem_index)


# ------------------------------------------------------- server messages

class _Reader:
    """Bounds-checked reading of one payload from its start."""

    def __init__(self, payload):
        self.data = bytes(payload)
        self.pos = 0

    def int32(self, what):
        if self.pos + 4 > len(self.data):
            raise ProtocolError("payload ends inside %s at offset %d" % (what, self.pos))
        (value,) = struct.unpack_from("<i", self.data, self.pos)
        self.pos += 4
        return value

    def text(self, what):
        end = self.data.find(b"\0", self.pos)
        if end < 0:
            raise ProtocolError("%s at offset %d has no zero inside the payload" % (what, self.pos))
        value = self.data[self.pos:end]
        self.pos = end + 1
        return value

    def raw(self, count, what):
        if count < 0 or self.pos + count > len(self.data):
            raise ProtocolError("%s of %d bytes at offset %d exceeds the payload of %d bytes"
                                % (what, count, self.pos, len(self.data)))
        value = self.data[self.pos:self.pos + count]
        self.pos += count
        return value

    def code(self, expected):
        code = self.int32("the message code")
        if code != expected:
            raise ProtocolError("message code %d, expected %d" % (code, expected))

    def end(self):
        if self.pos != len(self.data):
            raise ProtocolError("%d bytes after the end of the message" % (len(self.data) - self.pos))


def describe_code(code):
    """A message code with its name, for failure messages: "264 (problems list)"."""
    name = CODE_NAMES.get(code)
    return "%d (%s)" % (code, name) if name else "%d" % code


def describe_codes(codes):
    """Codes in the order given, with their names; "nothing" for none."""
    return ", ".join(describe_code(code) for code in codes) or "nothing"


def message_code(payload):
    """The code at the start of any payload."""
    return _Reader(payload).int32("the message code")


def parse_login_accepted(payload):
    """msg_login_accepted: returns its second word (always 0 from the server)."""
    r = _Reader(payload)
    r.code(MSG_LOGIN_ACCEPTED)
    value = r.int32("the accepted word")
    r.end()
    return value


def parse_login_refused(payload):
    """msg_login_refused: returns the reason, one of REFUSE_*."""
    r = _Reader(payload)
    r.code(MSG_LOGIN_REFUSED)
    reason = r.int32("the reason")
    r.end()
    return reason


def _parse_text_message(payload, code):
    r = _Reader(payload)
    r.code(code)
    text = r.text("the text")
    r.end()
    return _decode(text)


def parse_text(payload):
    """msg_text: the text without its zero."""
    return _parse_text_message(payload, MSG_TEXT)


def parse_description_error(payload):
    return _parse_text_message(payload, MSG_DESCRIPTION_ERROR)


def parse_description_file(payload):
    """msg_description_file: the bare file name and the document's bytes."""
    r = _Reader(payload)
    r.code(MSG_DESCRIPTION_FILE)
    size = r.int32("the document size")
    name = r.text("the file name")
    data = r.raw(size, "the document")
    r.end()
    return DescriptionFile(_decode(name), data)


def parse_problems_list(payload):
    """msg_problems_list: ProblemRecords in the order sent; T must count the zero."""
    r = _Reader(payload)
    r.code(MSG_PROBLEMS_LIST)
    count = r.int32("the record count")
    if count < 0:
        raise ProtocolError("negative record count %d" % count)
    records = []
    for i in range(count):
        t = r.int32("record %d title length" % i)
        index = r.int32("record %d problem index" % i)
        solved = r.int32("record %d solved flag" % i)
        title = r.raw(t, "record %d title" % i)
        if t < 1 or title.find(b"\0") != t - 1:
            raise ProtocolError("record %d: title length %d does not count exactly the title and its zero" % (i, t))
        records.append(ProblemRecord(index, solved, _decode(title[:-1])))
    r.end()
    return records


def parse_ranking(payload):
    """msg_ranking: a RankingTable whose cells are rows of texts, headings first."""
    r = _Reader(payload)
    r.code(MSG_RANKING)
    columns = r.int32("the column count")
    rows = r.int32("the row count")
    if columns < 0 or rows < 0:
        raise ProtocolError("negative table size %d x %d" % (columns, rows))
    cells = [[_decode(r.text("cell %d,%d" % (row, col))) for col in range(columns)] for row in range(rows)]
    r.end()
    return RankingTable(columns, rows, cells)


def parse_code_only(payload, code):
    """The messages that carry nothing after their code: checks that payload is exactly that."""
    r = _Reader(payload)
    r.code(code)
    r.end()


# ------------------------------------------------------------- connection

class Connection:
    """One client connection: framed sends, framed receives.

    Every message received is also appended to `received` as (code, payload),
    whichever method read it, so a test can look back at what it skipped.
    """

    def __init__(self, host="127.0.0.1", port=PORT, timeout=10.0, sock=None):
        self.timeout = timeout
        if sock is None:
            sock = socket.create_connection((host, port), timeout=timeout)
        self.sock = sock
        self.sock.settimeout(timeout)
        self._buffer = bytearray()
        self._closed = False
        self.received = []

    @classmethod
    def from_socket(cls, sock, timeout=10.0):
        return cls(sock=sock, timeout=timeout)

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- sending

    def send_raw(self, data):
        """Bytes as they are, for malformed packets."""
        self.sock.sendall(bytes(data))

    def send(self, payload):
        """One packet: the header and payload in a single send."""
        self.sock.sendall(frame(payload))

    def send_code(self, code):
        self.send(_int32(code))

    # -- receiving

    def _fill(self, count, deadline):
        """Reads until the buffer holds count bytes; socket.timeout past the deadline."""
        while len(self._buffer) < count:
            if self._closed:
                raise ConnectionClosed("connection closed with %d of %d bytes received" % (len(self._buffer), count))
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise socket.timeout("timed out waiting for bytes")
            self.sock.settimeout(remaining)
            try:
                chunk = self.sock.recv(65536)
            except (ConnectionResetError, ConnectionAbortedError, BrokenPipeError):
                chunk = b""
            if not chunk:
                self._closed = True
                continue
            self._buffer += chunk

    def recv(self, timeout=None):
        """The next message as (code, payload), payload starting with the code.

        Raises ConnectionClosed when the peer closes (also half way through a
        packet), socket.timeout (TimeoutError) when nothing whole arrives in
        time (bytes received so far are kept for the next call), and
        ProtocolError for a wrong magic or a payload shorter than a code.
        """
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        self._fill(HEADER_SIZE, deadline)
        if bytes(self._buffer[:8]) != PACKET_MAGIC:
            raise ProtocolError("bad packet magic %s" % bytes(self._buffer[:8]).hex(" "))
        (length,) = struct.unpack_from("<I", self._buffer, 8)
        self._fill(HEADER_SIZE + length, deadline)
        payload = bytes(self._buffer[HEADER_SIZE:HEADER_SIZE + length])
        del self._buffer[:HEADER_SIZE + length]
        if length < 4:
            raise ProtocolError("payload of %d bytes holds no message code" % length)
        code = message_code(payload)
        self.received.append((code, payload))
        return code, payload

    def expect(self, *codes, timeout=None, allow=()):
        """Reads messages until each of codes has arrived, in any order, and
        returns their payloads in the order of codes.

        A code given n times is waited for until it has arrived n times; the
        k-th place it holds in codes gets its k-th payload. Only the codes in
        allow may come besides them, any number of times (and wanted ones past
        their count only when allowed too); any other message fails at once
        with UnexpectedMessage, so a server that sends what it should not is
        seen. Every message read stays in `received`. With no codes, nothing
        is read and () returned.

        timeout covers the whole wait (the connection's own when None). When
        it runs out, MessagesMissing names what is still missing and lists
        every message that did arrive meanwhile; ConnectionClosed carries the
        same account when the peer closes first.
        """
        limit = self.timeout if timeout is None else timeout
        deadline = time.monotonic() + limit
        wanted = Counter(codes)
        got = {code: [] for code in wanted}
        arrived = []

        def account():
            taken = {code: len(payloads) for code, payloads in got.items()}
            missing = []
            for code in codes:
                if taken[code]:
                    taken[code] -= 1
                else:
                    missing.append(code)
            return "waiting for %s, still missing %s; arrived meanwhile: %s" % (
                describe_codes(codes), describe_codes(missing), describe_codes(arrived))

        while any(len(got[code]) < count for code, count in wanted.items()):
            try:
                code, payload = self.recv(max(0.0, deadline - time.monotonic()))
            except socket.timeout:
                raise MessagesMissing("timed out after %g s %s" % (limit, account())) from None
            except ConnectionClosed as closed:
                raise ConnectionClosed("%s, %s" % (closed, account())) from None
            arrived.append(code)
            if code in got and len(got[code]) < wanted[code]:
                got[code].append(payload)
            elif code not in allow:
                may = "only %s may" % describe_codes(allow) if allow else "none may"
                raise UnexpectedMessage("%s arrived, which may not be passed over (%s), %s"
                                        % (describe_code(code), may, account()))
        in_order = {code: iter(payloads) for code, payloads in got.items()}
        return tuple(next(in_order[code]) for code in codes)

    def recv_until(self, code, timeout=None, allow=()):
        """Reads messages until one with code arrives, passing over only those
        in allow; returns (code, payload). Raises what expect raises."""
        (payload,) = self.expect(code, timeout=timeout, allow=allow)
        return code, payload

    def closed_within(self, seconds):
        """True when the peer closes the connection within seconds; messages
        that arrive meanwhile are read and kept in `received`."""
        deadline = time.monotonic() + seconds
        try:
            while True:
                self.recv(max(0.0, deadline - time.monotonic()))
        except ConnectionClosed:
            return True
        except socket.timeout:
            return False


# ------------------------------------------------------------ real server

def port_accepts(port=PORT, host="127.0.0.1"):
    try:
        with socket.create_connection((host, port), timeout=1.0) as s:
            # The port lies in Linux's ephemeral range: with nothing listening,
            # the kernel may hand the probe that very port as its own source and
            # connect it to itself. That is no listener, and closed normally it
            # would hold the port in TIME_WAIT for a minute, so that the server
            # about to start could not bind it: it is reset instead.
            if s.getsockname() == s.getpeername():
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                return False
            return True
    except OSError:
        return False


class ServerProcess:
    """A running server program; stop() ends it. `stderr` is what it has
    written to standard error (and standard output) so far."""

    def __init__(self, process, output_path):
        self.process = process
        self._output_path = output_path
        self._final_output = None

    @property
    def stderr(self):
        if self._final_output is not None:
            return self._final_output
        with open(self._output_path, "rb") as f:
            return _decode(f.read())

    @property
    def returncode(self):
        return self.process.poll()

    def stop(self, grace=5.0):
        """SIGTERM, then SIGKILL when it has not ended after grace seconds. Returns the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(grace)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self._final_output is None:
            self._final_output = self.stderr
            os.unlink(self._output_path)
        return self.process.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def start_server(contest_dir, program=None, port=PORT, timeout=20.0, env=None):
    """Starts the server in contest_dir and waits until its port accepts.

    env is the program's whole environment. Without it the program gets this
    process's own, with boxes on standard error (CONTEST_BOXES=stderr) and
    windows on the offscreen platform. Raises RuntimeError when something
    already listens on the port (the probe would talk to the wrong server), or
    when the program ends or does not listen within timeout seconds.
    """
    if program is None:
        program = os.path.join(os.environ["CONTEST_BIN"], "server")
    if port_accepts(port):
        raise RuntimeError("port %d already accepts connections before the server starts" % port)
    if env is None:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", CONTEST_BOXES="stderr")
    fd, output_path = tempfile.mkstemp(prefix="server-output-")
    os.close(fd)
    # Appending keeps the two streams from overwriting each other's bytes.
    try:
        with open(output_path, "ab") as output:
            process = subprocess.Popen([program], cwd=contest_dir, env=env, stdin=subprocess.DEVNULL,
                                       stdout=output, stderr=output)
    except OSError:
        os.unlink(output_path)
        raise
    handle = ServerProcess(process, output_path)
    deadline = time.monotonic() + timeout
    while not port_accepts(port):
        if process.poll() is not None or time.monotonic() > deadline:
            handle.stop()
            raise RuntimeError("server did not start listening (exit status %s); its output:\n%s"
                               % (process.returncode, handle.stderr))
        time.sleep(0.05)
    return handle
