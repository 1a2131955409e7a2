"""Drives textfx like a user: a private X server (Xvfb, optionally with
openbox), xdotool for focus and typing, screenshots with tools/xshot, and the
headless twin's rendering as the reference. Or a private headless Wayland
compositor: sway (windows from swaymsg, keys with wtype, pixels with grim), or
mutter for a smoke run (keys and pixels through its D-Bus remote desktop and
screen cast). Everything polls; nothing relies on a fixed sleep alone.
Whatever a test starts is stopped again, also when the test fails.

Environment (set by CTest): TEXTFX_EXE, TEXTFX_HEADLESS_EXE, TEXTFX_TOOLS.
"""
import ctypes
import fcntl
import json
import os
import pty
import select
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


class Server:
    """A display server the tests start; `close` ends it and removes its
    folders, also on leaving a `with` block."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Screen(Server):
    """What every display offers the tests: running its tools in its
    environment, and polling for windows and frames."""

    def run(self, *args, check=True, input=None, timeout=30):
        done = subprocess.run(list(args), env=self.env, input=input, capture_output=True, timeout=timeout)
        if check and done.returncode != 0:
            raise RuntimeError(f"{args} ended with {done.returncode}: {done.stderr.decode(errors='replace')}")
        return done.stdout

    def wait_window(self, pid, exclude=(), timeout=10, what=None):
        """A visible window of `pid` that is not in `exclude` (the newest one)."""
        def find():
            fresh = [w for w in self.windows(pid) if w not in exclude]
            return fresh[-1] if fresh else None
        return wait_for(find, timeout, what=what or f"a new window of process {pid}")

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


class Display(Screen):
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

    # --- X tools -------------------------------------------------------------

    def tool(self, name, *args, **kw):
        return self.run(os.path.join(TOOLS, name), *args, **kw)

    def xdotool(self, *args, check=True):
        return self.run("xdotool", *args, check=check).decode().strip()

    def windows(self, pid):
        """The visible top-level windows of process `pid`, oldest first."""
        found = self.xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), check=False)
        return [int(w) for w in found.split()]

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

def private_env(home, runtime, **extra):
    """The environment of the programs a display runs: a private HOME and XDG
    folders, no trace of the session the tests were started from."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                        "GTK_IM_MODULE", "XMODIFIERS", "SESSION_MANAGER", "GDK_SCALE", "GDK_BACKEND")}
    for name, folder in (("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache")):
        env[name] = os.path.join(home, folder)
        os.makedirs(env[name], mode=0o700, exist_ok=True)
    env.update(XDG_RUNTIME_DIR=runtime, HOME=home, LANG="C.UTF-8", GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1",
               GTK_A11Y="none", **extra)
    return env


def as_unprivileged(runtime):
    """The command prefix that runs a compositor refusing root (sway) as a user:
    uid 1000 in a user namespace of its own, or the account nobody where user
    namespaces are not allowed. Root clients can use its sockets either way."""
    if os.getuid() != 0:
        return []
    if subprocess.run(["unshare", "--user", "--map-user=1000", "--map-group=1000", "true"],
                      capture_output=True).returncode == 0:
        return ["unshare", "--user", "--map-user=1000", "--map-group=1000"]
    os.chown(runtime, 65534, 65534)
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


# wtype takes key names as xkb does; these are the few xdotool spells otherwise.
WTYPE_MODIFIERS = {"ctrl": "ctrl", "control": "ctrl", "shift": "shift", "alt": "alt", "super": "logo"}


class Sway(Screen):
    """A private headless sway (pixman renderer, one output of `size` at a whole
    `scale`) with the same driving interface as Display: windows are sway's
    container ids, geometry is in the output's logical pixels, screenshots are
    in its real pixels."""

    def __init__(self, scale=1, size="1600x1200"):
        self.sway = None
        self.home = tempfile.mkdtemp(prefix="textfx-e2e-")
        self.runtime = tempfile.mkdtemp(prefix="textfx-wayland-")
        self.scale = scale
        try:
            self._start(scale, size)
        except BaseException:
            self.close()
            raise

    def _start(self, scale, size):
        os.chmod(self.runtime, 0o700)
        config = os.path.join(self.runtime, "sway.conf")
        with open(config, "w") as f:
            f.write(f"output HEADLESS-1 resolution {size} scale {scale}\n"
                    "xwayland disable\nfocus_follows_mouse no\n")
        self.log = open(os.path.join(self.home, "sway.log"), "wb")
        sway_env = dict(private_env(self.runtime, self.runtime), WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                        WLR_LIBINPUT_NO_DEVICES="1", WLR_HEADLESS_OUTPUTS="1")
        self.sway = subprocess.Popen(as_unprivileged(self.runtime) + ["sway", "-c", config], env=sway_env,
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                     start_new_session=True)

        def sockets():
            if self.sway.poll() is not None:
                raise RuntimeError(f"sway ended at start-up: {self.log_tail()}")
            names = os.listdir(self.runtime)
            ipc = [n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")]
            wayland = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            return (ipc[0], wayland[0]) if ipc and wayland else None
        ipc, self.name = wait_for(sockets, what="sway's sockets")
        self.env = private_env(self.home, self.runtime, WAYLAND_DISPLAY=self.name, GDK_BACKEND="wayland",
                               SWAYSOCK=os.path.join(self.runtime, ipc))
        wait_for(lambda: self.run("swaymsg", "-t", "get_outputs", check=False), what="sway's outputs")

    def log_tail(self):
        with open(os.path.join(self.home, "sway.log"), "rb") as f:
            return f.read()[-2000:].decode(errors="replace")

    def close(self):
        stop(self.sway)
        if getattr(self, "log", None):
            self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)
        shutil.rmtree(self.runtime, ignore_errors=True)

    # --- sway's tree ---------------------------------------------------------

    def tree(self):
        return json.loads(self.run("swaymsg", "-t", "get_tree", "--raw"))

    def views(self):
        """Every window sway shows, as its tree node, with `floating` added."""
        found = []

        def walk(node, floating):
            if node.get("pid") and node["type"] in ("con", "floating_con"):
                found.append(dict(node, floating=floating))
            for child in node.get("nodes", []):
                walk(child, floating)
            for child in node.get("floating_nodes", []):
                walk(child, True)
        walk(self.tree(), False)
        return found

    def view(self, window):
        return next((v for v in self.views() if v["id"] == window), None)

    def windows(self, pid):
        """The shown windows of process `pid`, oldest first."""
        return sorted(v["id"] for v in self.views() if v["pid"] == pid and v.get("visible"))

    def title(self, window):
        view = self.view(window)
        return view and view.get("name")

    def focus(self, window):
        self.run("swaymsg", f"[con_id={window}]", "focus")

    def focused(self):
        return next((v["id"] for v in self.views() if v.get("focused")), 0)

    def floating(self, window):
        view = self.view(window)
        return bool(view and view["floating"])

    def geometry(self, window):
        """(x, y, width, height) of the window's content on the output, in logical pixels."""
        view = self.view(window)
        if view is None:
            raise RuntimeError(f"sway shows no window {window}")
        rect, inner = view["rect"], view["window_rect"]
        return rect["x"] + inner["x"], rect["y"] + inner["y"], inner["width"], inner["height"]

    def move(self, window, x, y):
        self.run("swaymsg", f"[con_id={window}]", "move", "position", str(x), str(y))

    def close_window(self, window):
        """What a close button does: sway asks the window to close."""
        self.run("swaymsg", f"[con_id={window}]", "kill")

    # --- keys and pixels -----------------------------------------------------

    def wtype(self, *args):
        # Each run is a new virtual keyboard: a pause first, or its first keys
        # are lost while the client takes the new keymap; and a key only
        # released last, since GTK 3 resolves no binding for the keymap's
        # highest key (a final Return would type but never activate).
        self.run("wtype", "-s", "100", *args, "-p", "F35")

    def key(self, *keys):
        """Keys in xdotool's spelling: "Return", "1", "ctrl+l"."""
        args = []
        for key in keys:
            *modifiers, name = key.split("+")
            modifiers = [WTYPE_MODIFIERS[m.lower()] for m in modifiers]
            if name.lower() in WTYPE_MODIFIERS and not modifiers:
                args += ["-M", WTYPE_MODIFIERS[name.lower()], "-m", WTYPE_MODIFIERS[name.lower()]]
                continue
            for m in modifiers:
                args += ["-M", m]
            args += ["-k", name]
            for m in reversed(modifiers):
                args += ["-m", m]
        self.wtype(*args)

    def type(self, text):
        self.wtype("-d", str(TYPE_DELAY_MS), text)

    def shot(self, window):
        x, y, width, height = self.geometry(window)
        return Frame.from_ppm(self.run("grim", "-g", f"{x},{y} {width}x{height}", "-t", "ppm", "-"))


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
        from png_file import read_png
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


_libc = ctypes.CDLL(None, use_errno=True)
_libc.ptrace.argtypes = (ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p)
_libc.ptrace.restype = ctypes.c_long
PTRACE_DETACH, PTRACE_SEIZE, PTRACE_INTERRUPT = 17, 0x4206, 0x4207
WALL = 0x40000000


class MainThread:
    """The program's main thread, held still and let go with ptrace; its
    other threads run on. While it is held nothing else may wait for the
    process (the stop would be taken for the end)."""

    def __init__(self, pid):
        self.pid = pid
        self.held = False

    def _ptrace(self, request):
        if _libc.ptrace(request, self.pid, None, None) != 0:
            error = ctypes.get_errno()
            raise OSError(error, f"ptrace {request:#x} on {self.pid}: {os.strerror(error)}")

    def hold(self):
        self._ptrace(PTRACE_SEIZE)
        self._ptrace(PTRACE_INTERRUPT)
        _, status = os.waitpid(self.pid, WALL)
        if not os.WIFSTOPPED(status):
            raise RuntimeError(f"the program ended instead of stopping (status {status:#x})")
        self.held = True

    def release(self):
        if self.held:
            self.held = False
            self._ptrace(PTRACE_DETACH)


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


COMPOSITOR_TOOLS = {"x11": ("Xvfb", "xdotool", "xprop", "xwininfo"),
                    "sway": ("sway", "swaymsg", "wtype", "grim", "unshare"),
                    "mutter": ("mutter", "dbus-daemon", "pipewire", "wireplumber", "gst-launch-1.0", SYSTEM_PYTHON)}


def require_tools(extra=(), compositor="x11"):
    """Fails when a program the tests drive is missing: the set-up installs
    them all, so a missing one is a broken set-up, not a reason to skip."""
    names = COMPOSITOR_TOOLS[compositor] + tuple(extra)
    missing = [name for name in names if not shutil.which(name)]
    for path in (EXE, HEADLESS_EXE, os.path.join(TOOLS, "xshot"), os.path.join(TOOLS, "xclose")):
        if not path or not os.path.exists(path):
            missing.append(path or "(not set)")
    if missing:
        raise RuntimeError(f"cannot run the end-to-end tests, missing: {', '.join(missing)}")


class DisplayCase(unittest.TestCase):
    """One private display (an X server, or sway) and the headless twin,
    shared by the tests of a class. Subclasses say what they need in the
    class attributes."""

    compositor = "x11"   # or "sway"
    wm = False           # run openbox on the X server
    scale = 1            # sway's output scale
    screen = "1600x1200"
    tools = ()           # further programs the class drives
    needs_menu = False   # the headless menu frame as `menu`

    @classmethod
    def setUpClass(cls):
        require_tools(cls.tools, cls.compositor)
        if cls.compositor == "sway":
            cls.display = Sway(scale=cls.scale, size=cls.screen)
        else:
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


class WindowCase(DisplayCase):
    """Tests that start the program at its menu and close its window, on
    whichever display the class asks for."""

    needs_menu = True

    def start(self, **kw):
        """The program with its window on screen, not touched yet."""
        program = Program(self.display, **kw)
        self.addCleanup(program.close)
        window = program.window()
        return program, window

    def assert_closes_with_status_0(self, program, window):
        self.display.close_window(window)
        self.assertEqual(program.wait_exit(10), 0, program.stderr())


class ClosingTests:
    """For a WindowCase: closing the window, at the menu or at the final
    wait, is how a user ends the program, and it ends with status 0."""

    def test_closing_the_window_ends_the_program_with_status_0(self):
        for where in ("menu", "final wait"):
            with self.subTest(where):
                program, window = self.start()
                self.display.wait_frame(window, self.menu)
                if where == "final wait":
                    self.display.key("4")
                    self.display.wait_frame(window, self.headless.run("key 52"))
                self.assert_closes_with_status_0(program, window)


class HeadlessTwin:
    """For a TestCase without a display: the headless twin as `headless`,
    shared by the tests of the class."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.headless = Headless()

    @classmethod
    def tearDownClass(cls):
        cls.headless.close()
        super().tearDownClass()
