# SPDX-License-Identifier: MIT
"""A smoke run under mutter, GNOME's compositor and the default desktop's:
headless, keys through its remote desktop, the screen through its screen cast.
The window maps and draws the menu, and key 1 opens the input box, which
takes a text and draws what the headless twin draws; the box is laid out as
under X11, its entry focused.
"""
import unittest

from harness.cases import require_tools
from harness.input_box_layout import focused_box, margins, x11_layout
from harness.mutter import Mutter
from harness.program import Headless, Program
from harness.waiting import wait_for


class MutterSmokeTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_tools(server="mutter")
        cls.display = Mutter()
        cls.headless = Headless()
        cls.menu = cls.headless.menu()

    @classmethod
    def tearDownClass(cls):
        cls.headless.close()
        cls.display.close()

    def wait_shown(self, frame, what):
        """Where on the monitor `frame` is shown whole, once it is."""
        return wait_for(lambda: Mutter.find(self.display.shot(), frame), timeout=20, interval=0.2, what=what)

    def test_the_window_draws_the_menu_and_key_1_opens_the_input_box(self):
        program = Program(self.display)
        self.addCleanup(program.close)
        at = self.wait_shown(self.menu, "the menu on the monitor")
        self.display.key("1")
        # The box comes up over the window, centred on it: the menu is no
        # longer shown whole.
        wait_for(lambda: Mutter.find(self.display.shot(), self.menu) is None, timeout=20, interval=0.2,
                 what="the input box over the window")
        self.display.type("abc")
        self.display.key("Return")
        self.assertEqual(self.wait_shown(self.headless.after("1", "abc"), "the typed text drawn"), at)
        self.assertTrue(program.alive(), program.stderr())

    def test_the_input_box_is_laid_out_as_under_x11_with_the_entry_focused(self):
        # Its margins as wide as under X11, where GTK draws a frame inside the
        # box's edges; the entry's focus ring shown. The box stands over the
        # black window, which bounds it.
        expected = x11_layout()
        program = Program(self.display)
        self.addCleanup(program.close)
        self.wait_shown(self.menu, "the menu on the monitor")
        self.display.key("1")
        frame, ring = focused_box(self.display.shot, "mutter")
        self.assertEqual(margins(frame, ring), expected, "left, right and bottom margins of the entry")
        self.display.type("ok")
        self.display.key("Return")
        self.wait_shown(self.headless.after("1", "ok"), "the typed text drawn")


if __name__ == "__main__":
    unittest.main(verbosity=2)
