# SPDX-License-Identifier: MIT
"""The message boxes and file dialogs, along the picture demo (key 2), under
Xvfb without a window manager: the program gives every dialog the focus
itself, and nothing here depends on what a window manager adds.
"""
import os
import shutil
import tempfile
import time
import unittest

from harness.cases import DisplayCase
from harness.dialogs import DialogSteps
from harness.frames import Frame
from harness.program import Program
from harness.waiting import holds_for, wait_for

# The file chooser drops a Return that follows typing too closely (its
# completion is still running); no state of its own shows when it is done.
SETTLE = 0.5

# Wider than the picture, so that the answer to "wrap?" changes the result.
TEXT = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"


class PictureDemoDialogs(DialogSteps, DisplayCase):
    tools = ("xclip",)

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="textfx-pictures-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.picture = os.path.join(self.folder, "图片 one.png")
        width, height = 160, 100
        Frame(width, height, bytes((x * 255 // width, y * 255 // height, 96)[c]
                                   for y in range(height) for x in range(width) for c in range(3))).save_png(self.picture)
        self.program = Program(self.display, cwd=self.folder)
        self.addCleanup(self.program.close)
        self.window = self.program.window()
        self.shown = {self.window}

    # --- steps ---------------------------------------------------------------

    def answer(self, title, key):
        dialog = self.next_dialog(title)
        self.display.key(key)
        self.gone(dialog)
        return dialog

    def choose(self, title, path):
        """Types `path` into a file dialog's location and confirms it."""
        dialog = self.next_dialog(title)
        self.display.key("ctrl+l")
        self.display.type(path)
        time.sleep(SETTLE)
        self.display.key("Return")
        return dialog

    def owned_by_window(self, dialog):
        return f"window id # {hex(self.window)}" in self.display.property(dialog, "WM_TRANSIENT_FOR")

    def reach_save_dialog(self, text=TEXT):
        """Key 2 and every dialog up to the save dialog, which is returned."""
        self.display.key("2")
        box1 = self.next_dialog("提示")
        self.assertTrue(self.owned_by_window(box1))
        self.assertIn("_NET_WM_STATE_MODAL", self.display.property(box1, "_NET_WM_STATE"))
        self.display.key("Return")
        self.gone(box1)
        opened = self.choose("打开", self.picture)
        self.assertFalse(self.owned_by_window(opened))
        self.gone(opened)
        prompt = self.next_dialog("textfx")
        self.display.type(text)
        self.display.key("Return")
        self.gone(prompt)
        self.answer("提示", "Escape")   # wrap? Escape is Cancel
        self.answer("提示", "Return")   # the notice before the result
        self.answer("提示", "Return")   # save? OK
        return self.next_dialog("另存为")

    def expected_result(self, wrap=False):
        """The window after the demo (the result is drawn before the save)."""
        return self.headless.run("key 50", f"file {self.picture}", f"text {TEXT}", "answer ok",
                                 "answer ok" if wrap else "answer cancel", "answer ok", "answer cancel")

    @staticmethod
    def png_header(path):
        if not os.path.exists(path):
            return False
        with open(path, "rb") as f:
            return f.read(8) == b"\x89PNG\r\n\x1a\n"

    # --- tests ---------------------------------------------------------------

    def test_the_picture_demo_from_the_open_dialog_to_the_saved_file(self):
        save = self.reach_save_dialog()
        self.assertFalse(self.owned_by_window(save))
        # The save dialog proposes the opened picture: confirming it at once asks before replacing it.
        self.display.key("Return")
        question = self.next_dialog("确认另存为")
        self.assertIn(f"window id # {hex(save)}", self.display.property(question, "WM_TRANSIENT_FOR"))
        self.display.key("Escape")
        self.gone(question)
        wait_for(lambda: self.display.focused() == save, what="the save dialog to have the focus again")
        self.assertIn(save, self.display.windows(self.program.pid))

        saved = os.path.join(self.folder, "结果 out.png")
        self.display.key("ctrl+a")
        self.display.type(saved)
        time.sleep(SETTLE)
        self.display.key("Return")
        self.gone(save)
        wait_for(lambda: self.png_header(saved), what="the saved picture")
        expected = self.expected_result()
        self.assertNotEqual(expected.rgb, self.expected_result(wrap=True).rgb, "the text does not wrap")
        self.display.wait_frame(self.window, expected)
        self.display.close_window(self.window)
        self.assertEqual(self.program.wait_exit(10), 0)

    def test_an_owned_message_box_keeps_the_window_from_closing(self):
        self.display.key("2")
        box = self.next_dialog("提示")
        self.display.close_window(self.window)
        self.assertTrue(holds_for(lambda: self.program.alive() and box in self.display.windows(self.program.pid)))
        self.display.key("Return")
        self.gone(box)

    def test_closing_the_window_while_the_open_dialog_is_open_ends_the_program(self):
        self.display.key("2")
        self.answer("提示", "Return")
        self.next_dialog("打开")
        self.display.close_window(self.window)
        self.assertEqual(self.program.wait_exit(10), 0)

    def test_closing_the_window_while_the_replace_question_is_open_ends_the_program(self):
        self.reach_save_dialog()
        self.display.key("Return")
        self.next_dialog("确认另存为")
        self.display.close_window(self.window)
        self.assertEqual(self.program.wait_exit(10), 0)

    def test_the_open_dialog_takes_only_an_existing_file(self):
        self.display.key("2")
        self.answer("提示", "Return")
        opened = self.choose("打开", os.path.join(self.folder, "missing.png"))
        warning = self.next_dialog("打开")
        self.assertIn(f"window id # {hex(opened)}", self.display.property(warning, "WM_TRANSIENT_FOR"))
        self.display.key("Return")
        self.gone(warning)
        self.assertIn(opened, self.display.windows(self.program.pid))
        wait_for(lambda: self.display.focused() == opened, what="the open dialog to have the focus again")
        # The first Escape closes the chooser's location field, the second cancels.
        self.display.key("Escape")
        self.display.key("Escape")
        self.gone(opened)
        self.next_dialog("textfx")  # cancelled: the demo goes on to the text prompt


    def test_a_file_whose_name_is_not_utf8_is_refused(self):
        os.remove(self.picture)
        with open(os.path.join(self.folder.encode(), b"\xe9t\xe9.png"), "wb") as f:
            f.write(b"not read")
        self.display.key("2")
        self.answer("提示", "Return")
        opened = self.next_dialog("打开")

        def pick_the_only_file():
            # The list fills in after the dialog shows; try again until it has the file.
            self.display.key("Down", "Return")
            return holds_for(lambda: len(self.display.windows(self.program.pid)) == 2, 1.0) is False
        wait_for(pick_the_only_file, what="the file in the list to be chosen")
        warning = self.next_dialog("文件名")
        self.assertIn(f"window id # {hex(opened)}", self.display.property(warning, "WM_TRANSIENT_FOR"))
        self.display.key("Return")
        self.gone(warning)
        wait_for(lambda: self.display.focused() == opened, what="the open dialog to have the focus again")
        self.display.key("Escape")
        self.gone(opened)
        self.next_dialog("textfx")


if __name__ == "__main__":
    unittest.main(verbosity=2)
