"""A contest folder copied into a fresh temporary directory, with helpers to
adjust its files and read what the server wrote there, and the server
program started in it. Standard library and the wire driver only."""

import os
import shutil
import tempfile

import wire


class ContestDir:
    """A copy of the contest folder source, named name, in a temporary
    directory of its own (self.root), with its "temp" folder made. The
    caller arranges for remove() (and for stopping the server)."""

    def __init__(self, source, name):
        self.root = tempfile.mkdtemp(prefix="contest-")
        self.dir = os.path.join(self.root, name)
        self.server = None
        try:
            shutil.copytree(source, self.dir)
            os.makedirs(self.path("temp"), exist_ok=True)
        except BaseException:
            self.remove()
            raise

    def remove(self):
        # The server's folder for its checkers' scratch folders, named after
        # the contest folder, goes with it.
        try:
            here = os.stat(self.dir)
            tmp = os.environ.get("TMPDIR", "")
            parent = tmp if tmp.startswith("/") else "/tmp"
            shutil.rmtree(os.path.join(parent, "contest-judging-%d-%d-%d" % (os.geteuid(), here.st_dev, here.st_ino)),
                          True)
        except OSError:
            pass
        shutil.rmtree(self.root, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def append(self, name, text):
        with open(self.path(name), "ab") as f:
            f.write(text.encode())

    def set_options(self, values):
        """Replaces the values of the given keys in ".options", keeping every
        other line as it stands."""
        lines = []
        for line in self.read(".options").decode().splitlines():
            key = line.split("=", 1)[0]
            lines.append("%s=%s" % (key, values[key]) if key in values else line)
        self.write(".options", ("\n".join(lines) + "\n").encode())

    def messages(self):
        try:
            return self.read(".messages").decode("cp1251")
        except FileNotFoundError:
            return ""

    def start(self, program=None, env=None):
        """Starts the server in the folder, with env added to the environment
        for its start only; returns it (also kept as self.server)."""
        saved = {k: os.environ.get(k) for k in (env or {})}
        os.environ.update(env or {})
        try:
            self.server = wire.start_server(self.dir, program=program)
        finally:
            for k, v in saved.items():
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v
        return self.server
