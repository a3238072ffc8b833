#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/ from the
project's own fixtures and the message bytes of its tests: client messages
through the independent wire driver of the end-to-end tests, server messages
packed here the way the wire tests spell them out. Run it again after a
fixture changes; seeds that fuzzing found (regressions) are kept by name
beside these."""
import hashlib
import os
import struct
import sys

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(top, "tests", "e2e"))
import wire  # noqa: E402

corpus = os.path.join(top, "fuzz", "corpus")
fixtures = os.path.join(top, "tests", "fixtures")
demo = os.path.join(top, "examples", "demo")


def seed(target, data, name=None):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    name = name or "seed-" + hashlib.sha1(data).hexdigest()[:12]
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def fixture(*path):
    with open(os.path.join(*path), "rb") as f:
        return f.read()


def i32(*values):
    return struct.pack("<%di" % len(values), *values)


def text_message(code, text):
    return i32(code) + text + b"\0"


def description_file(name, document):
    return i32(262, len(document)) + name + b"\0" + document


def ranking(columns, rows, cells):
    return i32(265, columns, rows) + b"".join(c + b"\0" for c in cells)


def problems_list(problems):
    payload = i32(264, len(problems))
    for title, index, solved in problems:
        payload += i32(len(title) + 1, index, solved) + title + b"\0"
    return payload


def main():
    login = wire.login_request("ann", "a", "pc7")
    submit = wire.submit_request(0, "cpp", fixture(fixtures, "contest", "files", "ann-0.cpp"))
    for data in (login, wire.login_request("", "", ""), wire.login_request("teacher", "t", "host", version=5)):
        seed("login_request", data)
    for data in (wire.relogin_request("ann"), wire.relogin_request("")):
        seed("relogin_request", data)
    for data in (submit, wire.submit_request(1, "c", b""), wire.submit_request(2, "pas", b"begin end.")):
        seed("submit_request", data)
    for data in (wire.change_password_request("a", "b"), wire.change_password_request("a", "")):
        seed("password_change_request", data)
    for data in (wire.description_request(0), wire.description_request(-1), wire.problems_request()):
        seed("description_request", data)

    for data in (i32(257, 3), i32(257, 99), i32(256, 0), i32(260), i32(261), i32(266), i32(267), i32(269), i32(270),
                 i32(271)):
        seed("login_refused", data)
    for data in (text_message(259, b"Solution passed preliminary tests.\n"), text_message(259, b""),
                 text_message(263, b"Description is not available.")):
        seed("text_messages", data)
    for data in (description_file(b"description.txt", fixture(demo, "sum", "description.txt")),
                 description_file(b"..\\x.doc", b""), description_file(b"", b"x")):
        seed("description_file", data)
    for data in (problems_list([(b"Sum of Two", 0, 1), (b"Maximum", 1, 0)]), problems_list([])):
        seed("problems_list", data)
    for data in (ranking(3, 2, [b"User", b"A", b"Total", b"ann", b"+", b"1"]), ranking(0, 0, []),
                 ranking(1, 1, [b""])):
        seed("ranking", data)

    # The framing: the first byte chooses how the bytes arrive (see the target).
    stream = wire.frame(login) + wire.frame(submit) + wire.frame(b"")
    for mode in (b"\x00", b"\x80", b"\xff"):
        seed("framing", mode + stream)
    seed("framing", b"\x00" + wire.frame(login)[:-3])
    seed("framing", b"\x00" + b"ehc_rekc" + struct.pack("<I", 0x7FFFFFFF))
    seed("framing", b"\x81" + b"xxxx_rekc\0\0\0\0" + wire.frame(login))
    seed("framing", b"\x40" + wire.frame(login) + b"ehc_rekc" + struct.pack("<I", 64 * 1024 + 1))

    # Texts a peer chose, as the log takes them: the first byte is the bound.
    for data in (b"\xff" + b"ann", b"\x10ann\nUser 'teacher' authorized.", b"\x04" + bytes(range(32)) + b"\\\x7f\xe0"):
        seed("peer_text", data)

    reports = os.path.join(fixtures, "reports")
    seed("report", fixture(reports, "indented.xml"))
    head = b'<?xml version="1.0" encoding="utf-8"?>\n'
    seed("report", head + b'<report verification-profile="%personal" result="CE" points="0">'
         b'<compilation successful="false">sum.c:1: error</compilation><tests/></report>')
    seed("report", head + b'<report verification-profile="%preliminary" result="WA" points="2"><tests>'
         b'<group name="preliminary" passed="true" passed-tests="2"><error>e</error></group>'
         b'<group name="normal" passed="false" passed-tests="0"/></tests></report>')
    seed("report", head + b'<report verification-profile="error" result="FL" points="0"><error>x</error></report>')
    # The round trip builds its report from the bytes: a few of any kind.
    for data in (b"", bytes(range(64)), bytes(range(255, 0, -1)) * 2, b"\x01" * 200):
        seed("report_round_trip", data)

    contest = os.path.join(fixtures, "contest")
    for folder in (contest, demo):
        seed("groups_file", fixture(folder, ".groups"))
        seed("users_file", fixture(folder, ".users"))
        seed("problems_file", fixture(folder, ".problems"))
        seed("options_file", fixture(folder, ".options"))
        seed("results_file", fixture(folder, ".results"))
    seed("groups_file", b"1 Senior  class\r\n\r\n0 Removed\n")
    seed("users_file", b"2 1 ann\n1 1\n-1 1 bob b\n1 1 ann x\n")
    seed("problems_file", b"1 1 sum\r\n0 0 max\nx\n")
    seed("results_file", b"0 0 0.4 1 1 5 100 1 0\n0.5 0 0 0 0\n2 1 0.45 x 0 0 0\n")
    log = fixture(demo, "contest.log")
    seed("contest_log", log)
    seed("contest_log", log[:580 + 100])
    seed("contest_log", b"")
    for config in (fixture(contest, "sum", ".config"), fixture(contest, "max", ".config"),
                   fixture(demo, "base", ".config"), b"ntests=3\n", b" Title = Sum \r\n\r\nNTESTS = 3\r\n", b"x"):
        seed("problem_config", config)


main()
