# SPDX-License-Identifier: MIT
"""The X server: a private Xvfb, optionally with openbox; xdotool for focus
and typing, screenshots with tools/xshot."""
import os
import shutil
import subprocess
import tempfile

from harness.frames import Frame
from harness.paths import TOOLS
from harness.servers import TYPE_DELAY_MS, Screen
from harness.waiting import stop, wait_for


class Xvfb(Screen):
    """Xvfb at depth 24 on a display number it picks itself (-displayfd),
    optionally with openbox, and a private HOME for the programs it runs."""

    NEEDS = ("Xvfb", "xdotool", "xprop", "xwininfo")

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
