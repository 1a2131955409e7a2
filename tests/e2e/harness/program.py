# SPDX-License-Identifier: MIT
"""The program as the tests start it: textfx on a display, optionally on a
pseudo-terminal of its own, and the headless twin run by a script."""
import fcntl
import os
import pty
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import time

from harness.frames import Frame
from harness.paths import EXE, HEADLESS_EXE
from harness.waiting import stop


class Program:
    """textfx on a display; with `terminal`, a pseudo-terminal is its
    controlling terminal (it reads the menu key from there too). `args` are
    its arguments; with `stdin=subprocess.PIPE` the test feeds its standard
    input (`program.process.stdin`)."""

    def __init__(self, display, terminal=False, env=None, exe=None, cwd=None, args=(), stdin=subprocess.DEVNULL):
        self.display = display
        self.master = None
        self.slave_name = None
        self.output = tempfile.TemporaryFile()
        self.errors = tempfile.TemporaryFile()
        environment = dict(display.env if display else os.environ, **(env or {}))
        preexec = None
        if terminal:
            self.master, slave = pty.openpty()
            self.slave_name = os.ttyname(slave)
            os.close(slave)
            slave_name = self.slave_name

            def preexec():
                # A new session's first terminal opened becomes its controlling terminal.
                fd = os.open(slave_name, os.O_RDWR)
                fcntl.ioctl(fd, termios.TIOCSCTTY, 0)
                os.close(fd)
        self.process = subprocess.Popen([exe or EXE, *args], env=environment, stdin=stdin, stdout=self.output,
                                        stderr=self.errors, start_new_session=True, preexec_fn=preexec, cwd=cwd)
        self.pid = self.process.pid

    def close(self):
        stop(self.process)
        if self.master is not None:
            os.close(self.master)
            self.master = None
        self.output.close()
        self.errors.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def window(self, timeout=10):
        return self.display.wait_window(self.pid, timeout=timeout, what="the graphics window")

    def dialog(self, main, timeout=10):
        return self.display.wait_window(self.pid, exclude=(main,), timeout=timeout, what="a dialog")

    def alive(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=10):
        return self.process.wait(timeout)

    def stderr(self):
        self.errors.seek(0)
        return self.errors.read().decode(errors="replace")

    def type_in_terminal(self, data):
        os.write(self.master, data)

    def terminal_modes(self):
        """(echo, canonical) of the program's terminal."""
        fd = os.open(self.slave_name, os.O_RDWR | os.O_NOCTTY)
        try:
            lflag = termios.tcgetattr(fd)[3]
        finally:
            os.close(fd)
        return bool(lflag & termios.ECHO), bool(lflag & termios.ICANON)

    def terminal_shows(self, duration=0.5):
        """What the terminal shows within `duration` seconds (an echo: the
        program's own output goes to files)."""
        shown = b""
        deadline = time.monotonic() + duration
        while (left := deadline - time.monotonic()) > 0:
            if select.select([self.master], [], [], left)[0]:
                try:
                    shown += os.read(self.master, 4096)
                except OSError:
                    break
        return shown

    def terminal_unread(self):
        """Bytes typed into the terminal that nobody has read (what a shell
        would get after the program)."""
        fd = os.open(self.slave_name, os.O_RDWR | os.O_NOCTTY)
        try:
            return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]
        finally:
            os.close(fd)


class Headless:
    """Runs the headless twin with a script and gives its frames."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="textfx-headless-")

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def run(self, *lines, menu=False):
        frame = os.path.join(self.folder, "frame.ppm")
        script = os.path.join(self.folder, "script.txt")
        for stale in (frame,):
            if os.path.exists(stale):
                os.remove(stale)
        with open(script, "w", encoding="utf-8") as f:
            f.write("\n".join(list(lines) + [("menu " if menu else "frame ") + frame]) + "\n")
        done = subprocess.run([HEADLESS_EXE], env=dict(os.environ, TEXTFX_SCRIPT=script), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        if not os.path.exists(frame):
            raise RuntimeError(f"the headless run wrote no frame (status {done.returncode}): {done.stderr!r}")
        with open(frame, "rb") as f:
            return Frame.from_ppm(f.read())

    def menu(self):
        return self.run(menu=True)

    def after(self, key, *texts):
        """The final frame after menu key `key` (a character) and the texts typed into the boxes."""
        return self.run(f"key {ord(key)}", *[f"text {t}" for t in texts])
