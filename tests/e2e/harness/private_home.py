# SPDX-License-Identifier: MIT
"""A user's folders made for one run (HOME, the XDG folders, optionally a
session bus of its own), what is in them before and after, and a whole key-2
run through the open and save dialogs driven on any display: for checking
that the program stores nothing but the picture it is asked to save."""
import os
import shutil
import subprocess
import tempfile

from harness.frames import Frame
from harness.program import Program
from harness.waiting import stop, wait_for

# A recently used list as another program left it.
USERS_RECENT_LIST = """<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
>
  <bookmark href="file:///etc/hostname" added="2026-12-01T10:00:00.000000Z" modified="2026-12-01T10:00:00.000000Z" visited="2026-12-01T10:00:00.000000Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="text/plain"/>
        <bookmark:applications>
          <bookmark:application name="an-editor" exec="&apos;an-editor %u&apos;" modified="2026-12-01T10:00:00.000000Z" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>
"""

# What the display's environment sets for the tests' convenience and a
# user's session does not: the program must hold without them.
NOT_A_USERS = ("GSETTINGS_BACKEND", "NO_AT_BRIDGE", "GTK_A11Y", "DBUS_SESSION_BUS_ADDRESS")


class PrivateHome:
    """HOME with its XDG folders: the config and cache folders exist and are
    empty, the data folder does not exist (or holds a recently used list,
    with `recent_list`); XDG_RUNTIME_DIR is a fresh folder. With `bus`, a
    session bus of its own with the accessibility bus already up, as a
    desktop session has it, and the user's desktop `settings` stored in
    dconf: (schema, key, value) set with gsettings, the database then at
    `dconf_database`. Without `dconf`, GIO finds no dconf backend, as on a
    system without it. `env` is the program's environment on `display`."""

    def __init__(self, display, bus=False, recent_list=False, settings=(), dconf=True):
        self.root = tempfile.mkdtemp(prefix="textfx-home-")
        self.daemon = None
        try:
            self._make(display, bus, recent_list)
            if not dconf:
                self.env["GIO_MODULE_DIR"] = os.path.join(self.root, "no-gio-modules")
                os.mkdir(self.env["GIO_MODULE_DIR"])
            for schema, key, value in settings:
                subprocess.run(["gsettings", "set", schema, key, value], env=self.env, capture_output=True,
                               timeout=30, check=True)
        except BaseException:
            self.close()
            raise

    @property
    def dconf_database(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "dconf", "user")

    def dconf_flag(self):
        """What every dconf reader makes in the session's runtime folder (its
        folder and the flag a write raises): no setting, and the session's
        own, removed when it ends."""
        folder = os.path.join(self.runtime, "dconf")
        return {folder, os.path.join(folder, "user")}

    def _make(self, display, bus, recent_list):
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        self.pictures = os.path.join(self.root, "pictures")
        self.work = os.path.join(self.root, "work")  # the program's working folder, empty
        for folder in (self.home, self.runtime, self.pictures, self.work):
            os.mkdir(folder, 0o700)
        xdg = {"XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
               "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
               "XDG_CACHE_HOME": os.path.join(self.home, ".cache")}
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            os.makedirs(xdg[name], 0o700)
        self.recent_list = os.path.join(xdg["XDG_DATA_HOME"], "recently-used.xbel")
        if recent_list:
            os.makedirs(xdg["XDG_DATA_HOME"], 0o700)
            with open(self.recent_list, "w") as f:
                f.write(USERS_RECENT_LIST)
        env = {k: v for k, v in display.env.items() if k not in NOT_A_USERS}
        env.update(xdg, HOME=self.home, XDG_RUNTIME_DIR=self.runtime)
        if env.get("WAYLAND_DISPLAY"):
            # The compositor's socket where it is, by its path: the runtime folder is the user's own.
            env["WAYLAND_DISPLAY"] = os.path.join(display.runtime, display.name)
        if bus:
            self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"], env=env,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                           stderr=subprocess.DEVNULL, start_new_session=True)
            env["DBUS_SESSION_BUS_ADDRESS"] = self.daemon.stdout.readline().decode().strip()
            subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                            "org.a11y.Bus.GetAddress"], env=env, capture_output=True, timeout=30, check=True)
        self.env = env

    def close(self):
        stop(self.daemon)
        if self.daemon:
            self.daemon.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def everything(self):
        """Every folder and file under the root, by path, with a file's content."""
        found = {}
        for folder, folders, files in os.walk(self.root):
            for name in folders:
                found[os.path.join(folder, name)] = None
            for name in files:
                path = os.path.join(folder, name)
                try:
                    with open(path, "rb") as f:
                        found[path] = f.read()
                except OSError:  # a socket
                    found[path] = "unreadable"
        return found


class Display:
    """`display` as the program sees it with `env` (Program takes the
    environment from its display)."""

    def __init__(self, display, env):
        self.screen, self.env = display, env

    def wait_window(self, *args, **kw):
        return self.screen.wait_window(*args, **kw)


def run_key_2(test, display, home):
    """A whole key-2 run in `home`: a picture chosen in the open dialog, the
    text, OK to every box, the result saved as a new file in the save
    dialog, the window closed. Returns the saved picture's path and the
    program's stderr."""
    picture = os.path.join(home.pictures, "in.png")
    saved = os.path.join(home.pictures, "out.png")
    Frame(8, 8, bytes(range(64)) * 3).save_png(picture)
    program = Program(Display(display, home.env), cwd=home.work)
    test.addCleanup(program.close)
    window = program.window()
    seen = {window}

    def next_window():
        dialog = display.wait_window(program.pid, exclude=seen, what="the next dialog")
        seen.add(dialog)
        wait_for(lambda: display.focused() == dialog, what="the dialog to have the focus")
        return dialog

    def gone(dialog, timeout=10):
        wait_for(lambda: dialog not in display.windows(program.pid), timeout, what="the dialog to close")

    def choose(path):
        """Types `path` over whatever the next file dialog's location field
        holds, then Return until it answers (it drops a Return that follows
        the typing too closely)."""
        chooser = next_window()
        display.key("ctrl+l")
        display.key("ctrl+a")  # once the location field is there
        display.type(path)
        before = display.windows(program.pid)
        for _ in range(5):
            display.key("Return")
            try:
                wait_for(lambda: display.windows(program.pid) != before, 1, what="the file dialog to answer")
                return gone(chooser)
            except TimeoutError:
                test.assertEqual(display.focused(), chooser, "the file dialog lost the focus")
        test.fail("the file dialog ignores Return")

    wait_for(lambda: display.focused() == window, what="the window to have the focus")
    display.key("2")
    box = next_window()
    display.key("Return")
    gone(box)
    choose(picture)
    box = next_window()
    display.type("AB")
    display.key("Return")
    gone(box)
    for _ in range(3):  # wrap, the notice, save
        box = next_window()
        display.key("Return")
        gone(box)
    choose(saved)
    wait_for(lambda: os.path.exists(saved), what="the picture to be saved")
    display.close_window(window)
    test.assertEqual(program.wait_exit(10), 0, program.stderr())
    return saved, program.stderr()


# A setting of the user's in dconf that a key-2 run reads and leaves alone.
USERS_SETTING = ("org.gnome.desktop.interface", "cursor-size", "32")


class NothingStoredTests:
    """For a DisplayCase: a key-2 run writes the picture it saves and
    nothing else in the user's folders (no recently used list, no settings,
    no folder GTK made for itself), with and without a session bus (and
    dconf's database there as it was), with and without dconf, and says
    nothing on stderr."""

    def test_a_key_2_run_stores_nothing_but_the_saved_picture(self):
        for bus, recent_list, dconf in ((False, False, True), (True, True, True), (False, False, False)):
            with self.subTest(bus=bus, recent_list=recent_list, dconf=dconf):
                home = PrivateHome(self.display, bus=bus, recent_list=recent_list, dconf=dconf,
                                   settings=[USERS_SETTING] if bus else [])
                self.addCleanup(home.close)
                before = home.everything()
                if bus:
                    self.assertIn(home.dconf_database, before)
                picture = os.path.join(home.pictures, "in.png")
                saved, stderr = run_key_2(self, self.display, home)
                after = home.everything()
                made = sorted(set(after) - set(before) - {picture} - home.dconf_flag())
                self.assertEqual(made, [saved])
                changed = sorted(p for p in before if p in after and before[p] != after[p])
                self.assertEqual(changed, [])
                self.assertEqual(sorted(set(before) - set(after)), [])
                self.assertEqual(stderr, "")

    def test_closing_the_window_while_the_open_dialog_shows_leaves_nothing_behind(self):
        home = PrivateHome(self.display)
        self.addCleanup(home.close)
        before = home.everything()
        program = Program(Display(self.display, home.env), cwd=home.work)
        self.addCleanup(program.close)
        window = program.window()
        wait_for(lambda: self.display.focused() == window, what="the window to have the focus")
        self.display.key("2")
        box = self.display.wait_window(program.pid, exclude={window}, what="box 1")
        wait_for(lambda: self.display.focused() == box, what="box 1 to have the focus")
        self.display.key("Return")
        chooser = self.display.wait_window(program.pid, exclude={window, box}, what="the open dialog")
        wait_for(lambda: self.display.focused() == chooser, what="the open dialog to have the focus")
        self.display.close_window(window)
        self.assertEqual(program.wait_exit(10), 0, program.stderr())
        self.assertEqual(sorted(set(home.everything()) - set(before) - home.dconf_flag()), [])
