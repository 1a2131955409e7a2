# SPDX-License-Identifier: MIT
"""Key 2, the picture demo, driven under Xvfb as a user would, from the key to
the saved file: the pictures come from PNG files made here, every dialog is
answered from the keyboard, and the window and the saved file are compared
with the headless twin's run of the same answers.

Under openbox, as on a desktop (see picture_steps). The dialog tests cover
the same dialogs without one.
"""
import os
import unittest

from harness.cases import DisplayCase
from harness.frames import BLACK, Frame, HEIGHT, WIDTH, read_png
from harness.waiting import holds_for, wait_for
from picture_steps import PictureDemoSteps, as_window, files_being_written

BIG = (700, 520)     # wider and taller than the window
SMALL = (240, 160)
# Texts to type; each test takes the first whose wrapped and unwrapped
# layouts differ on its picture, so that the wrap answer shows.
TEXTS = ("图文 Tile", "图文 Tiles", "Tile 图文 ok")


class PictureDemoTests(PictureDemoSteps, DisplayCase):
    # --- the headless twin ------------------------------------------------------

    def reference(self, picture, text, wrap, save):
        """The headless run of the same answers: (the final window, the saved result or None)."""
        saved = os.path.join(self.headless.folder, "result.png")
        if os.path.exists(saved):
            os.remove(saved)
        lines = ["key 50", "answer ok", f"file {picture}", f"text {text}", f"answer {'ok' if wrap else 'cancel'}",
                 "answer ok", f"answer {'ok' if save else 'cancel'}"] + ([f"file {saved}"] if save else [])
        frame = self.headless.run(*lines)
        return frame, read_png(saved) if save else None

    def choose_text(self, picture, wrap, save=True):
        """A text whose layouts differ on `picture`, and the headless run with it."""
        for text in TEXTS:
            chosen = self.reference(picture, text, wrap, save)
            if chosen[0].rgb != self.reference(picture, text, not wrap, False)[0].rgb:
                self.text = text
                return chosen
        self.fail(f"every text lays out alike with and without wrapping on {picture}")

    def box_3_then_result(self, expected):
        """Box 3 with the window still black, then box 4 over the result."""
        box3 = self.next_dialog("提示")
        self.move_off_the_window(box3)
        self.display.wait_frame(self.window, Frame(WIDTH, HEIGHT, bytes(BLACK) * (WIDTH * HEIGHT)))
        self.press(box3, "Return")
        box4 = self.next_dialog("提示")
        self.move_off_the_window(box4)
        self.display.wait_frame(self.window, expected)
        return box4

    def assert_result(self, saved, expected, size):
        self.assertEqual((saved.width, saved.height), size, "the saved picture is not the loaded picture's size")
        self.assertEqual(saved.differences(expected), [], "the saved picture is not the result")
        self.assertEqual(self.display.shot(self.window).differences(as_window(saved)), [],
                         "the window does not show the saved result at (0, 0)")

    # --- tests --------------------------------------------------------------------

    def test_a_big_picture_wrapped_is_saved_in_full_under_a_new_name_in_its_folder(self):
        picture = self.picture("大图 big.png", BIG)
        frame, result = self.choose_text(picture, wrap=True)
        self.start()
        self.open_picture(picture)
        self.type_text()
        self.press(self.next_dialog("提示"), "Return")  # box 2: OK wraps
        self.press(self.box_3_then_result(frame), "Return")  # box 4: save
        chooser = self.save_dialog(os.path.basename(picture))
        self.enter("result.png")
        self.confirm(chooser)
        self.gone(chooser)
        saved = self.wait_saved(os.path.join(self.folder, "result.png"))
        self.assert_result(saved, result, BIG)
        self.assertEqual(self.files(), sorted(["elsewhere", "result.png", os.path.basename(picture)]))
        self.close_with_status_0()

    def test_saving_onto_the_opened_picture_asks_first_and_replaces_it_only_when_told(self):
        picture = self.picture("small.png", SMALL)
        with open(picture, "rb") as f:
            original = f.read()
        frame, result = self.choose_text(picture, wrap=False)
        self.start()
        self.open_picture(picture)
        self.type_text()
        self.press(self.next_dialog("提示"), "Escape")  # box 2: Escape, no wrap
        self.press(self.box_3_then_result(frame), "Return")
        chooser = self.save_dialog("small.png")
        self.confirm(chooser)
        question = self.next_dialog("确认另存为")
        self.press(question, "Return")  # 取消 is the default
        wait_for(lambda: self.display.focused() == chooser, what="the save dialog to be active again")
        with open(picture, "rb") as f:
            self.assertEqual(f.read(), original, "the picture changed though the replace was cancelled")
        self.confirm(chooser)
        question = self.next_dialog("确认另存为")
        self.display.key("Tab")  # from 取消 to 替换
        self.press(question, "Return")
        self.gone(chooser)
        self.assert_result(self.wait_saved(picture, before=original), result, SMALL)
        self.assertEqual(self.files(), ["elsewhere", "small.png"])
        self.close_with_status_0()

    def test_cancel_at_box_4_writes_nothing_and_closing_box_2_does_not_wrap(self):
        picture = self.picture("small.png", SMALL)
        frame, _ = self.choose_text(picture, wrap=False, save=False)
        self.start()
        self.open_picture(picture)
        self.type_text()
        box2 = self.next_dialog("提示")
        self.display.close_window(box2)
        self.gone(box2)
        self.press(self.box_3_then_result(frame), "Escape")
        def only_the_window():
            return self.program.alive() and self.display.windows(self.program.pid) == [self.window]
        self.assertTrue(holds_for(only_the_window), "a dialog opened after Cancel, or the program ended")
        self.assertEqual(self.files(), ["elsewhere", "small.png"])
        self.close_with_status_0()

    def test_a_failed_save_asks_box_4_again_and_the_next_file_gets_the_result(self):
        picture = self.picture("small.png", SMALL)
        frame, result = self.choose_text(picture, wrap=False)
        self.start()
        self.open_picture(picture)
        self.type_text()
        self.press(self.next_dialog("提示"), "Escape")  # box 2: no wrap
        self.press(self.box_3_then_result(frame), "Return")  # box 4: save
        chooser = self.save_dialog("small.png")
        self.enter("result.xyz")  # no format writes .xyz
        self.confirm(chooser)
        self.gone(chooser)
        self.press(self.next_dialog("提示"), "Return")  # the failure's box
        box4 = self.next_dialog("提示")  # asked again
        self.press(box4, "Return")
        chooser = self.save_dialog("result.xyz")
        self.enter("result.png")
        self.confirm(chooser)
        self.gone(chooser)
        self.assert_result(self.wait_saved(os.path.join(self.folder, "result.png")), result, SMALL)
        self.assertEqual(self.files(), ["elsewhere", "result.png", "small.png"])
        self.close_with_status_0()

    def test_closing_the_window_during_a_save_leaves_no_temporary_file_and_the_old_file_intact(self):
        # Noise, which PNG encodes slowly: the save of 24 megapixels takes seconds.
        picture = os.path.join(self.folder, "noise.ppm")
        width, height = 6000, 4000
        with open(picture, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (width, height) + os.urandom(width * height * 3))
        target = os.path.join(self.folder, "result.png")
        with open(target, "wb") as f:
            f.write(b"the old result")
        self.text = "x"
        self.start()
        self.open_picture(picture)
        self.type_text()
        self.press(self.next_dialog("提示"), "Escape")  # box 2
        self.press(self.to_replace("result.png"), "Return")
        wait_for(lambda: files_being_written(self.program.pid, self.folder), timeout=60, interval=0.002,
                 what="the save's temporary file")
        self.display.close_window(self.window)
        self.assertEqual(self.program.wait_exit(10), 0, self.program.stderr())
        self.assertEqual(self.temporary(), [], "the temporary file was left behind")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"the old result")

    def test_a_fifo_is_taken_by_the_open_dialog_and_refused_with_a_box_then_the_demo_goes_on(self):
        fifo = os.path.join(self.folder, "pipe.png")
        os.mkfifo(fifo)
        self.start()
        self.open_picture(fifo)
        self.press(self.next_dialog("提示"), "Return")  # the picture was not loaded
        self.text = "x"
        self.type_text()  # the demo goes on as after a picture
        self.press(self.next_dialog("提示"), "Escape")  # box 2
        self.press(self.next_dialog("提示"), "Return")  # box 3
        self.press(self.next_dialog("提示"), "Escape")  # box 4: no save
        self.close_with_status_0()

    def test_closing_the_window_while_the_open_dialog_is_shown_ends_the_program_with_status_0(self):
        self.start()
        self.press(self.next_dialog("提示"), "Return")
        self.next_dialog("打开")
        self.close_with_status_0()


if __name__ == "__main__":
    unittest.main(verbosity=2)
