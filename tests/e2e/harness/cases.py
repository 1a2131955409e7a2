# SPDX-License-Identifier: MIT
"""The test bases: a display server from the table shared by a class's
tests, the program started at its menu, and the headless twin."""
import os
import shutil
import unittest

from harness.mutter import Mutter
from harness.paths import EXE, HEADLESS_EXE, TOOLS
from harness.program import Headless, Program
from harness.sway import Sway
from harness.xvfb import Xvfb

# The display servers a class can ask for by name (its `server`): each with
# how the class's attributes start one.
SERVERS = {
    "x11": (Xvfb, lambda case: Xvfb(wm=case.wm, size=case.screen)),
    "sway": (Sway, lambda case: Sway(scale=case.scale, size=case.screen)),
    "mutter": (Mutter, lambda case: Mutter(size=case.screen)),
}


def require_tools(extra=(), server="x11"):
    """Fails when a program the tests drive is missing: the set-up installs
    them all, so a missing one is a broken set-up, not a reason to skip."""
    names = SERVERS[server][0].NEEDS + tuple(extra)
    missing = [name for name in names if not shutil.which(name)]
    for path in (EXE, HEADLESS_EXE, os.path.join(TOOLS, "xshot"), os.path.join(TOOLS, "xclose")):
        if not path or not os.path.exists(path):
            missing.append(path or "(not set)")
    if missing:
        raise RuntimeError(f"cannot run the end-to-end tests, missing: {', '.join(missing)}")


class DisplayCase(unittest.TestCase):
    """One private display server (see SERVERS) and the headless twin,
    shared by the tests of a class. Subclasses say what they need in the
    class attributes."""

    server = "x11"       # or "sway", "mutter"
    wm = False           # run openbox on the X server
    scale = 1            # sway's output scale
    screen = "1600x1200"
    tools = ()           # further programs the class drives
    needs_menu = False   # the headless menu frame as `menu`

    @classmethod
    def setUpClass(cls):
        require_tools(cls.tools, cls.server)
        cls.display = SERVERS[cls.server][1](cls)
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
