# SPDX-License-Identifier: MIT
"""Key 3, the 3D text, driven under Xvfb as a user would: the key in the
window, the text typed into the input box, and the window's pixels compared
with the headless twin's rendering of the same text.

No window manager: the program focuses the input box itself, and nothing a
window manager adds (frames, activation, size rules) plays a part here; the
window tests cover the input box under openbox.
"""
import unittest

from harness.cases import DisplayCase
from harness.frames import BLACK, WIDTH
from harness.program import Program
from harness.waiting import wait_for

WHITE = (255, 255, 255)
ORIGIN = 20          # the outline's image is copied to (20, 20)
CELL_HEIGHT = 50     # the text is set 50 pixels high
MARGIN = 3           # the image has 3 more rows and columns than the text's cell

TEXTS = {
    "ASCII": "Impact 3D",
    "a Chinese character": "立体 3D",
    "wider than the window": "W" * 30,
    "empty": "",
}


def colours(frame):
    rgb = frame.rgb
    return set(zip(rgb[0::3], rgb[1::3], rgb[2::3]))


def white_pixels(frame):
    row = frame.width * 3
    found = []
    for y in range(frame.height):
        line = frame.rgb[y * row:(y + 1) * row]
        start = line.find(b"\xff\xff\xff")
        while start >= 0:
            if start % 3 == 0:
                found.append((start // 3, y))
            start = line.find(b"\xff\xff\xff", start + 1)
    return found


class Text3DTests(DisplayCase):
    needs_menu = True

    def show(self, text):
        """Runs key 3 with `text` typed into the box; returns the screenshot
        once it equals the headless rendering, and the program."""
        program = Program(self.display)
        self.addCleanup(program.close)
        window = program.window()
        self.display.wait_frame(window, self.menu)
        self.display.key("3")
        box = program.dialog(window)
        wait_for(lambda: self.display.focused() == box, what="the input box to have the focus")
        if text:
            self.display.type(text)
        self.display.key("Return")
        wait_for(lambda: box not in self.display.windows(program.pid), what="the input box to close")
        self.display.wait_frame(window, self.headless.after("3", text))
        return program, window, self.display.shot(window)

    def test_the_typed_text_shows_as_a_white_outline_at_20_20_as_the_headless_run_draws_it(self):
        for name, text in TEXTS.items():
            with self.subTest(name):
                program, window, shot = self.show(text)
                self.assertLessEqual(colours(shot), {BLACK, WHITE}, "a pixel is neither black nor white")
                white = white_pixels(shot)
                if not text:
                    self.assertEqual(white, [], "an empty text drew something")
                else:
                    left = min(x for x, _ in white)
                    top, bottom = min(y for _, y in white), max(y for _, y in white)
                    # Within the image at (20, 20): from its first column on,
                    # and no lower than the cell's 50 rows and the 3 below it.
                    self.assertIn(left - ORIGIN, range(6), "the outline does not start at column 20")
                    self.assertGreaterEqual(top, ORIGIN)
                    self.assertLess(bottom, ORIGIN + CELL_HEIGHT + MARGIN)
                    if name == "wider than the window":
                        self.assertGreaterEqual(max(x for x, _ in white), WIDTH - 10,
                                                "the text is not wide enough to reach the window's edge")
                self.display.close_window(window)
                self.assertEqual(program.wait_exit(10), 0, program.stderr())


if __name__ == "__main__":
    unittest.main(verbosity=2)
