# SPDX-License-Identifier: MIT
"""Closing the message boxes of key 2 without their buttons, on any display:
each box closed by Escape or as its close button does (the window manager's
close, or the compositor's), and what the demo does next. A box with OK only
answers OK; a box with OK and Cancel answers Cancel."""
import os
import shutil
import tempfile

from harness.frames import Frame
from harness.program import Program
from harness.waiting import holds_for, wait_for

# Wider than the picture, so that the answer to "wrap?" changes the result.
TEXT = "ABCDEFGHIJKLMNOPQRST"


class BoxClosingTests:
    """For a DisplayCase; `ways` names how its display closes a box: "Escape",
    "close" (display.close_window, what a close button does) or, on X11,
    "destroyed" (another client destroying the box's window, which answers
    as a close does). Nothing is said on stderr meanwhile."""

    ways = ("Escape", "close")

    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="textfx-pictures-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.picture = os.path.join(self.folder, "picture.png")
        width, height = 120, 80
        Frame(width, height, bytes((40 + x, 40 + y * 2, 200)[c] for y in range(height) for x in range(width)
                                   for c in range(3))).save_png(self.picture)
        self.not_a_picture = os.path.join(self.folder, "notes.png")
        with open(self.not_a_picture, "w") as f:
            f.write("not a picture\n")

    def title(self, window):
        if hasattr(self.display, "title"):
            return self.display.title(window)
        found = self.display.property(window, "_NET_WM_NAME").partition(" = ")[2].strip()
        return found[1:-1] if found.startswith('"') else found

    def start_key_2(self):
        if getattr(self, "program", None):
            self.program.close()
        self.program = Program(self.display, cwd=self.folder)
        self.addCleanup(self.program.close)
        self.window = self.program.window()
        self.seen = {self.window}
        wait_for(lambda: self.display.focused() == self.window, what="the window to have the focus")
        self.display.key("2")

    def next_dialog(self, title):
        dialog = self.display.wait_window(self.program.pid, exclude=self.seen, what=f"the dialog {title}")
        self.seen.add(dialog)
        wait_for(lambda: self.title(dialog) == title, what=f"the dialog {title}, not {self.title(dialog)!r}")
        wait_for(lambda: self.display.focused() == dialog, what=f"the dialog {title} to have the focus")
        return dialog

    def gone(self, dialog):
        wait_for(lambda: dialog not in self.display.windows(self.program.pid), what="the dialog to close")

    def close_box(self, box, way):
        if way == "Escape":
            self.display.key("Escape")
        elif way == "destroyed":
            self.display.xdotool("windowclose", str(box))
        else:
            self.display.close_window(box)
        self.gone(box)

    def choose(self, path):
        chooser = self.next_dialog("打开")
        self.display.key("ctrl+l")
        self.display.key("ctrl+a")  # once the location field is there
        self.display.type(path)
        before = self.display.windows(self.program.pid)
        for _ in range(5):
            self.display.key("Return")
            try:
                wait_for(lambda: self.display.windows(self.program.pid) != before, 1, what="the file dialog to answer")
                return self.gone(chooser)
            except TimeoutError:
                self.assertEqual(self.display.focused(), chooser, "the file dialog lost the focus")
        self.fail("the file dialog ignores Return")

    def type_text(self):
        box = self.next_dialog("textfx")
        self.display.type(TEXT)
        self.display.key("Return")
        self.gone(box)

    def result(self, wrap):
        return self.headless.run("key 50", "answer ok", f"file {self.picture}", f"text {TEXT}",
                                 f"answer {'ok' if wrap else 'cancel'}", "answer ok", "answer cancel")

    def test_every_box_closes_without_its_buttons_and_answers_as_its_buttons_say(self):
        self.assertNotEqual(self.result(True).rgb, self.result(False).rgb, "the text does not wrap")
        for way in self.ways:
            with self.subTest(way=way, boxes="1 to 4"):
                self.start_key_2()
                self.close_box(self.next_dialog("提示"), way)   # box 1, OK only: on to the open dialog
                self.choose(self.picture)
                self.type_text()
                self.close_box(self.next_dialog("提示"), way)   # box 2, wrap?: Cancel, no wrapping
                self.close_box(self.next_dialog("提示"), way)   # box 3, OK only: on to the result and box 4
                box4 = self.next_dialog("提示")
                self.close_box(box4, way)                       # box 4, save?: Cancel, no save dialog
                self.assertTrue(holds_for(lambda: self.display.windows(self.program.pid) == [self.window]))
                self.display.wait_frame(self.window, self.result(wrap=False))
                self.display.close_window(self.window)
                self.assertEqual(self.program.wait_exit(10), 0)
                self.assertEqual(self.program.stderr(), "")
            with self.subTest(way=way, boxes="failure notice"):
                self.start_key_2()
                box1 = self.next_dialog("提示")
                self.display.key("Return")
                self.gone(box1)
                self.choose(self.not_a_picture)
                self.close_box(self.next_dialog("提示"), way)   # the notice, OK only: on to the text
                self.next_dialog("textfx")
                self.assertEqual(self.program.stderr(), "")
