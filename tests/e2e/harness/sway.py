# SPDX-License-Identifier: MIT
"""Sway, headless: windows from swaymsg, keys with wtype, pixels with grim."""
import json
import os
import shutil
import subprocess
import tempfile

from harness.frames import Frame
from harness.servers import TYPE_DELAY_MS, Screen, private_env
from harness.waiting import stop, wait_for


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


WTYPE_MODIFIERS = {"ctrl": "ctrl", "control": "ctrl", "shift": "shift", "alt": "alt", "super": "logo"}


class Sway(Screen):
    """A private headless sway (pixman renderer, one output of `size` at a whole
    `scale`) with the same driving interface as Display: windows are sway's
    container ids, geometry is in the output's logical pixels, screenshots are
    in its real pixels."""

    NEEDS = ("sway", "swaymsg", "wtype", "grim", "unshare")

    def __init__(self, scale=1, size="1600x1200"):
        self.sway = None
        self.keyboard = None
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
        # A keyboard in the seat for as long as sway runs, as a user's seat has
        # one: without it a window never has the keyboard focus between two
        # wtype runs (each brings a keyboard of its own and takes it away), and
        # GTK draws it as inactive (an entry without its focus ring). wtype
        # sleeps in pieces of at most an hour.
        self.keyboard = subprocess.Popen(["wtype"] + ["-s", "3600000"] * 8, env=self.env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

        def keyboard():
            if self.keyboard.poll() is not None:
                raise RuntimeError("the seat's keyboard (wtype) ended at start-up")
            return self.has_keyboard()
        wait_for(keyboard, what="the seat's keyboard")

    def has_keyboard(self):
        inputs = json.loads(self.run("swaymsg", "-t", "get_inputs", "--raw"))
        return any(device.get("type") == "keyboard" for device in inputs)

    def log_tail(self):
        with open(os.path.join(self.home, "sway.log"), "rb") as f:
            return f.read()[-2000:].decode(errors="replace")

    def close(self):
        stop(self.keyboard)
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
        return self.shot_area(*self.geometry(window))

    def shot_area(self, x, y, width, height):
        """The output's pixels in a rectangle given in logical pixels."""
        return Frame.from_ppm(self.run("grim", "-g", f"{x},{y} {width}x{height}", "-t", "ppm", "-"))
