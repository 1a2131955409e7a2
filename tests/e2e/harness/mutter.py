# SPDX-License-Identifier: MIT
"""Mutter, GNOME's compositor, headless for a smoke run: keys and pixels
through its D-Bus remote desktop and screen cast (mutter_session.py)."""
import os
import select
import shutil
import subprocess
import tempfile

from harness.frames import read_png
from harness.servers import Server, private_env
from harness.waiting import stop, wait_for

KEYSYMS = {"Return": 0xFF0D, "Escape": 0xFF1B, "Tab": 0xFF09, "BackSpace": 0xFF08, "space": 0x20}
SYSTEM_PYTHON = "/usr/bin/python3"  # where the distribution's D-Bus and GObject bindings are


def keysym(key):
    if key in KEYSYMS:
        return KEYSYMS[key]
    if len(key) != 1:
        raise ValueError(f"no keysym known for {key!r}")
    return ord(key) if 0x20 <= ord(key) <= 0x7E else 0x01000000 + ord(key)


class Mutter(Server):
    """A private headless mutter (GNOME's compositor) on a session bus of its
    own, with PipeWire for its screen cast. It tells no one where its windows
    are: `shot` is the whole virtual monitor, and `find` looks for a frame in
    it. Keys go through its remote desktop."""

    NEEDS = ("mutter", "dbus-daemon", "pipewire", "wireplumber", "gst-launch-1.0", SYSTEM_PYTHON)

    def __init__(self, size="1024x768"):
        self.processes = []
        self.session = None
        self.home = tempfile.mkdtemp(prefix="textfx-e2e-")
        self.runtime = tempfile.mkdtemp(prefix="textfx-wayland-")
        try:
            self._start(size)
        except BaseException:
            self.close()
            raise

    def _spawn(self, name, args, env):
        log = open(os.path.join(self.home, name + ".log"), "wb")
        process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   start_new_session=True)
        log.close()
        self.processes.append(process)
        return process

    def log_tail(self, name):
        with open(os.path.join(self.home, name + ".log"), "rb") as f:
            return f.read()[-2000:].decode(errors="replace")

    def _start(self, size):
        os.chmod(self.runtime, 0o700)
        bus = os.path.join(self.runtime, "bus")
        env = private_env(self.home, self.runtime, DBUS_SESSION_BUS_ADDRESS=f"unix:path={bus}")
        self._spawn("dbus", ["dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf", "--nofork",
                             f"--address=unix:path={bus}"], env)
        wait_for(lambda: os.path.exists(bus), what="the session bus")
        self._spawn("pipewire", ["pipewire"], env)
        wait_for(lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")), what="PipeWire")
        self._spawn("wireplumber", ["wireplumber"], env)
        self.name = "wayland-textfx"
        mutter = self._spawn("mutter", ["mutter", "--headless", "--wayland", "--no-x11",
                                        f"--wayland-display={self.name}", "--virtual-monitor", size], env)

        def up():
            if mutter.poll() is not None:
                raise RuntimeError(f"mutter ended at start-up: {self.log_tail('mutter')}")
            return os.path.exists(os.path.join(self.runtime, self.name))
        wait_for(up, what="mutter's socket")
        self.env = dict(env, WAYLAND_DISPLAY=self.name, GDK_BACKEND="wayland")
        self.session = subprocess.Popen([SYSTEM_PYTHON, os.path.join(os.path.dirname(__file__), "mutter_session.py")],
                                        env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        start_new_session=True)
        self.processes.append(self.session)
        self.ask(None, timeout=30)

    def ask(self, command, timeout=30):
        """Sends one command to the session helper and returns its answer."""
        if command is not None:
            self.session.stdin.write(command + "\n")
            self.session.stdin.flush()
        ready, _, _ = select.select([self.session.stdout], [], [], timeout)
        line = self.session.stdout.readline() if ready else ""
        if not line.startswith("ok"):
            raise RuntimeError(f"mutter's remote desktop: {line.strip() or 'no answer'} to {command!r}")
        return line

    def close(self):
        for process in reversed(self.processes):
            stop(process)
        shutil.rmtree(self.home, ignore_errors=True)
        shutil.rmtree(self.runtime, ignore_errors=True)

    def key(self, *keys):
        self.ask("keys " + " ".join(hex(keysym(k)) for k in keys))

    def type(self, text):
        self.key(*text)

    def shot(self):
        path = os.path.join(self.home, "shot.png")
        self.ask(f"shot {path}")
        return read_png(path)

    @staticmethod
    def find(screen, frame):
        """(x, y) where `frame` is shown whole in `screen`, or None."""
        # The frame's busiest row is looked for first, then the rest checked.
        row_bytes = frame.width * 3
        rows = [frame.rgb[y * row_bytes:(y + 1) * row_bytes] for y in range(frame.height)]
        key = max(range(frame.height), key=lambda y: len(set(rows[y][i:i + 3] for i in range(0, row_bytes, 3))))
        start = 0
        while True:
            at = screen.rgb.find(rows[key], start)
            if at < 0:
                return None
            start = at + 1
            if at % 3:
                continue
            x, y = (at // 3) % screen.width, (at // 3) // screen.width - key
            if x + frame.width > screen.width or y < 0 or y + frame.height > screen.height:
                continue
            if all(screen.rgb[((y + r) * screen.width + x) * 3:((y + r) * screen.width + x) * 3 + row_bytes] == rows[r]
                   for r in range(frame.height)):
                return x, y
