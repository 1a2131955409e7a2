"""Drives textfx like a user: a private X server (Xvfb, optionally with
openbox), xdotool for focus and typing, screenshots with tools/xshot, and the
headless twin's rendering as the reference. Everything polls; nothing relies
on a fixed sleep alone. Whatever a test starts is stopped again, also when the
test fails.

Environment (set by CTest): TEXTFX_EXE, TEXTFX_HEADLESS_EXE, TEXTFX_TOOLS.
"""
import fcntl
import os
import pty
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest
import zlib

EXE = os.environ.get("TEXTFX_EXE", "")
HEADLESS_EXE = os.environ.get("TEXTFX_HEADLESS_EXE", "")
TOOLS = os.environ.get("TEXTFX_TOOLS", "")

WIDTH, HEIGHT = 640, 480
TYPE_DELAY_MS = 50  # xdotool loses non-ASCII characters typed much faster


def wait_for(check, timeout=10.0, interval=0.02, what="a condition"):
    """Polls `check` until it returns something true, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def holds_for(check, duration=0.5, interval=0.02):
    """True when `check` stays true for `duration` seconds (for things that
    must not happen, such as a dialog appearing)."""
    deadline = time.monotonic() + duration
    while time.monotonic() < deadline:
        if not check():
            return False
        time.sleep(interval)
    return bool(check())


class Frame:
    """An RGB picture: a screenshot or a headless rendering."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, bytes(rgb)

    @classmethod
    def from_ppm(cls, data):
        fields, i = [], 0
        while len(fields) < 4:
            while data[i:i + 1].isspace():
                i += 1
            if data[i:i + 1] == b"#":
                i = data.index(b"\n", i) + 1
                continue
            j = i
            while not data[j:j + 1].isspace():
                j += 1
            fields.append(data[i:j])
            i = j
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError(f"not a binary 8-bit PPM: {fields}")
        width, height = int(fields[1]), int(fields[2])
        rgb = data[i + 1:i + 1 + width * height * 3]
        if len(rgb) != width * height * 3:
            raise ValueError("PPM cut short")
        return cls(width, height, rgb)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def is_uniform(self, colour):
        return self.rgb == bytes(colour) * (self.width * self.height)

    def differences(self, other, limit=5):
        """Up to `limit` (x, y, ours, theirs) where the frames differ."""
        if (self.width, self.height) != (other.width, other.height):
            return [("size", (self.width, self.height), (other.width, other.height))]
        found = []
        if self.rgb == other.rgb:
            return found
        for y in range(self.height):
            row = slice(y * self.width * 3, (y + 1) * self.width * 3)
            if self.rgb[row] == other.rgb[row]:
                continue
            for x in range(self.width):
                if self.pixel(x, y) != other.pixel(x, y):
                    found.append((x, y, self.pixel(x, y), other.pixel(x, y)))
                    if len(found) >= limit:
                        return found
        return found

    def scaled_down(self, factor):
        """Every factor x factor block as one pixel, or None when a block is not uniform."""
        width, height = self.width // factor, self.height // factor
        out = bytearray()
        for y in range(height):
            for x in range(width):
                block = {self.pixel(x * factor + dx, y * factor + dy) for dx in range(factor) for dy in range(factor)}
                if len(block) != 1:
                    return None
                out += bytes(block.pop())
        return Frame(width, height, out)

    def save_png(self, path):
        raw = b"".join(b"\0" + self.rgb[y * self.width * 3:(y + 1) * self.width * 3] for y in range(self.height))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


BLACK = (0, 0, 0)


class Display:
    """Xvfb at depth 24 on a display number it picks itself (-displayfd),
    optionally with openbox, and a private HOME for the programs it runs."""

    def __init__(self, wm=False, scale=1, size="1600x1200"):
        self.wm = None
        self.xvfb = None
        self.home = tempfile.mkdtemp(prefix="textfx-e2e-")
        try:
            self._start(wm, scale, size)
        except BaseException:
            self.close()
            raise

    def _start(self, wm, scale, size):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as announcement:
            while not number.endswith(b"\n"):
                c = announcement.read(1)
                if not c:
                    raise RuntimeError("Xvfb ended before it announced its display")
                number += c
        self.name = ":" + number.decode().strip()
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY", "GTK_IM_MODULE",
                            "XMODIFIERS", "SESSION_MANAGER")}
        xdg = {name: os.path.join(self.home, folder) for name, folder in
               (("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                ("XDG_RUNTIME_DIR", "runtime"))}
        for folder in xdg.values():
            os.makedirs(folder, mode=0o700, exist_ok=True)
        env.update(xdg)
        env.update(DISPLAY=self.name, HOME=self.home, LANG="C.UTF-8", GDK_BACKEND="x11", GDK_SCALE=str(scale),
                   GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1", GTK_A11Y="none")
        self.env = env
        if wm:
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
            wait_for(lambda: b"_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run("xprop", "-root", check=False),
                     what="openbox")

    def close(self):
        for process in (self.wm, self.xvfb):
            stop(process)
        shutil.rmtree(self.home, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # --- X tools -------------------------------------------------------------

    def run(self, *args, check=True, input=None, timeout=30):
        done = subprocess.run(list(args), env=self.env, input=input, capture_output=True, timeout=timeout)
        if check and done.returncode != 0:
            raise RuntimeError(f"{args} ended with {done.returncode}: {done.stderr.decode(errors='replace')}")
        return done.stdout

    def tool(self, name, *args, **kw):
        return self.run(os.path.join(TOOLS, name), *args, **kw)

    def xdotool(self, *args, check=True):
        return self.run("xdotool", *args, check=check).decode().strip()

    def windows(self, pid):
        """The visible top-level windows of process `pid`, oldest first."""
        found = self.xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), check=False)
        return [int(w) for w in found.split()]

    def wait_window(self, pid, exclude=(), timeout=10, what=None):
        """A visible window of `pid` that is not in `exclude` (the newest one)."""
        def find():
            fresh = [w for w in self.windows(pid) if w not in exclude]
            return fresh[-1] if fresh else None
        return wait_for(find, timeout, what=what or f"a new window of process {pid}")

    def focus(self, window):
        """Gives `window` the keyboard focus: through the window manager when
        there is one, directly otherwise."""
        if self.wm:
            self.xdotool("windowactivate", "--sync", str(window))
        else:
            self.xdotool("windowfocus", "--sync", str(window))

    def focused(self):
        return int(self.xdotool("getwindowfocus", check=False) or 0)

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", str(TYPE_DELAY_MS), text)

    def close_window(self, window):
        """What the title bar's close button does (through the window manager when there is one)."""
        if self.wm:
            self.run("wmctrl", "-i", "-c", str(window))
        else:
            self.tool("xclose", str(window))

    def geometry(self, window):
        """(x, y, width, height) of the window's client area on the screen."""
        info = self.run("xwininfo", "-id", str(window)).decode()
        values = {}
        for line in info.splitlines():
            if ":" in line:
                key, _, value = line.partition(":")
                values[key.strip()] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def property(self, window, name):
        return self.run("xprop", "-id", str(window), name, check=False).decode()

    def shot(self, window):
        return Frame.from_ppm(self.tool("xshot", str(window)))

    def wait_frame(self, window, expected, timeout=10):
        """Polls screenshots of `window` until one equals `expected`; returns
        the last difference on timeout, in the exception."""
        last = []

        def equal():
            try:
                frame = self.shot(window)
            except RuntimeError:
                return False
            last[:] = frame.differences(expected)
            return not last
        try:
            wait_for(equal, timeout, interval=0.05, what="the expected frame")
        except TimeoutError as e:
            raise AssertionError(f"the window never showed the expected frame; differences: {last}") from e


def stop(process, grace=5):
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except (ProcessLookupError, PermissionError):
        process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            process.kill()
        process.wait()


class Program:
    """textfx on a display; with `terminal`, a pseudo-terminal is its
    controlling terminal (it reads the menu key from there too)."""

    def __init__(self, display, terminal=False, env=None, exe=None, cwd=None):
        self.display = display
        self.master = None
        self.slave_name = None
        self.output = tempfile.TemporaryFile()
        self.errors = tempfile.TemporaryFile()
        environment = dict(display.env if display else os.environ, **(env or {}))
        preexec = None
        stdin = subprocess.DEVNULL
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
        self.process = subprocess.Popen([exe or EXE], env=environment, stdin=stdin, stdout=self.output,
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


def require_tools(extra=()):
    """Fails when a program the tests drive is missing: the set-up installs
    them all, so a missing one is a broken set-up, not a reason to skip."""
    names = ("Xvfb", "xdotool", "xprop", "xwininfo") + tuple(extra)
    missing = [name for name in names if not shutil.which(name)]
    for path in (EXE, HEADLESS_EXE, os.path.join(TOOLS, "xshot"), os.path.join(TOOLS, "xclose")):
        if not path or not os.path.exists(path):
            missing.append(path or "(not set)")
    if missing:
        raise RuntimeError(f"cannot run the end-to-end tests, missing: {', '.join(missing)}")


class DisplayCase(unittest.TestCase):
    """One private X server and the headless twin, shared by the tests of a
    class. Subclasses say what they need in the class attributes."""

    wm = False           # run openbox on the server
    screen = "1600x1200"
    tools = ()           # further programs the class drives
    needs_menu = False   # the headless menu frame as `menu`

    @classmethod
    def setUpClass(cls):
        require_tools(cls.tools)
        cls.display = Display(wm=cls.wm, size=cls.screen)
        cls.headless = None
        try:
            cls.headless = Headless()
            if cls.needs_menu:
                cls.menu = cls.headless.menu()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.headless:
            cls.headless.close()
        cls.display.close()
