# SPDX-License-Identifier: MIT
"""The message boxes and file dialogs, along the picture demo (key 2), under
Xvfb without a window manager: the program gives every dialog the focus
itself, and nothing here depends on what a window manager adds.
"""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness.cases import DisplayCase
from harness.dialogs import DialogSteps
from harness.frames import Frame
from harness.box_closing import BoxClosingTests
from harness.input_box_layout import focused_box, margins, x11_layout
from harness.private_home import Display, NothingStoredTests, PrivateHome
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

    def test_dialogs_destroyed_by_another_client_answer_as_their_close_does(self):
        def destroy(dialog):
            self.display.xdotool("windowclose", str(dialog))
            self.gone(dialog)
        self.display.key("2")
        self.answer("提示", "Return")
        destroy(self.next_dialog("打开"))          # cancelled: no picture, on to the text
        destroy(self.next_dialog("textfx"))        # OK only: the text as it was (none), on to box 2
        for _ in range(3):
            self.answer("提示", "Return")
        save = self.next_dialog("另存为")
        self.display.key("ctrl+a")
        self.display.type(self.picture)
        time.sleep(SETTLE)
        self.display.key("Return")
        destroy(self.next_dialog("确认另存为"))    # as Cancel: back to the save dialog
        wait_for(lambda: self.display.focused() == save, what="the save dialog to have the focus again")
        destroy(save)                              # cancelled: nothing saved, the final wait
        self.assertTrue(holds_for(lambda: self.program.alive() and not [
            w for w in self.display.windows(self.program.pid) if w not in self.shown]), "a dialog after the save dialog")
        self.assertEqual(sorted(os.listdir(self.folder)), [os.path.basename(self.picture)])
        self.display.close_window(self.window)
        self.assertEqual(self.program.wait_exit(10), 0)
        self.assertEqual(self.program.stderr(), "")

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

class InputBoxUnderOpenboxTests(DisplayCase):
    """Under a window manager the input box is laid out as without one (GTK
    draws its title bar and frame either way), its entry focused."""
    wm = True
    tools = ("openbox",)

    def test_the_input_box_is_laid_out_as_without_a_window_manager_with_the_entry_focused(self):
        expected = x11_layout()
        program = Program(self.display)
        self.addCleanup(program.close)
        window = program.window()
        wait_for(lambda: self.display.focused() == window, what="the window to have the focus")
        self.display.key("1")
        box = program.dialog(window)
        wait_for(lambda: self.display.focused() == box, what="the box to have the focus")
        frame, ring = focused_box(lambda: self.display.shot(box), "openbox")
        self.assertEqual(margins(frame, ring), expected)
        left, right, bottom = expected
        self.assertEqual(left, right)
        self.assertGreaterEqual(bottom, 10)


class StoringTests(NothingStoredTests, DisplayCase):
    pass


class BoxClosingWithoutWindowManagerTests(BoxClosingTests, DisplayCase):
    """The close request as the reference client sends it (xclose)."""
    ways = ("Escape", "close", "destroyed")


class BoxClosingUnderOpenboxTests(BoxClosingTests, DisplayCase):
    """The window manager's close (wmctrl), as its close button does."""
    wm = True
    tools = ("wmctrl", "openbox")

    ways = ("close", "destroyed")

    def close_box(self, box, way):
        # The window manager offers each box a close button.
        self.assertIn("_NET_WM_ACTION_CLOSE", self.display.property(box, "_NET_WM_ALLOWED_ACTIONS"))
        super().close_box(box, way)


class DialogLanguageTests(DisplayCase):
    """The file dialogs speak GTK's language, the user's locale, in every
    word of GTK's own (buttons, places, columns), read as a screen reader
    reads them; the picture filter's name is the program's, in every
    locale. Chinese needs that locale's data, made here from the system's
    locale sources."""

    tools = ("dbus-daemon", "dbus-send")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.locales = tempfile.mkdtemp(prefix="textfx-locales-")
        made = shutil.which("localedef") and os.path.exists("/usr/share/i18n/locales/zh_CN") and subprocess.run(
            ["localedef", "-i", "zh_CN", "-f", "UTF-8", os.path.join(cls.locales, "zh_CN.UTF-8")],
            capture_output=True).returncode == 0
        cls.chinese = made and os.path.exists("/usr/share/locale/zh_CN/LC_MESSAGES/gtk30.mo")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales, ignore_errors=True)
        super().tearDownClass()

    def open_dialog_words(self, lang):
        """(role, name) of everything the open dialog of key 2 shows, under `lang`."""
        home = PrivateHome(self.display, bus=True)
        self.addCleanup(home.close)
        home.env.update(LANG=lang, LOCPATH=self.locales)
        program = Program(Display(self.display, home.env), cwd=home.pictures)
        self.addCleanup(program.close)
        window = program.window()
        self.display.key("2")
        box = self.display.wait_window(program.pid, exclude={window}, what="box 1")
        wait_for(lambda: self.display.focused() == box, what="box 1 to have the focus")
        self.display.key("Return")
        chooser = self.display.wait_window(program.pid, exclude={window, box}, what="the open dialog")
        self.assertIn('"打开"', self.display.property(chooser, "_NET_WM_NAME"))

        def words():
            done = subprocess.run(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "harness",
                                                                   "accessible_names.py"), str(program.pid)],
                                  env=home.env, capture_output=True, text=True, timeout=60)
            found = [tuple(line.split("\t", 1)) for line in done.stdout.splitlines() if "\t" in line]
            return found if ("push button", self.words_for(lang)[0]) in found else None
        return wait_for(words, what="the open dialog's buttons through the accessibility bus")

    @staticmethod
    def words_for(lang):
        """Cancel, Open, a place of the sidebar, and the words that must not show, in `lang`."""
        if lang.startswith("zh_CN"):
            return "取消(C)", "打开(O)", "其他位置", ("Cancel", "Open", "Other Locations")
        return "Cancel", "Open", "Other Locations", ("取消", "打开", "其他位置")

    def test_the_file_dialogs_own_words_follow_the_locale_and_the_filter_keeps_its_name(self):
        for lang in ("C.UTF-8", "zh_CN.UTF-8"):
            with self.subTest(lang=lang):
                if lang.startswith("zh_CN") and not self.chinese:
                    self.skipTest("no Chinese locale data (localedef, the zh_CN source or GTK's zh_CN catalogue is missing)")
                cancel, accept, place, foreign = self.words_for(lang)
                found = self.open_dialog_words(lang)
                # The windows' titles are the program's ("打开"): not GTK's words.
                names = [name for role, name in found if role not in ("frame", "file chooser")]
                buttons = [name for role, name in found if role == "push button"]
                self.assertIn(cancel, buttons)
                self.assertIn(accept, buttons)
                self.assertIn(place, names)
                for word in foreign:
                    self.assertFalse([n for n in names if n.startswith(word)], f"{word!r} under {lang}")
                self.assertIn("PictureFile (*.*)", names)


if __name__ == "__main__":
    unittest.main(verbosity=2)
