# SPDX-License-Identifier: MIT
"""The program under Wayland: a private headless sway, keys typed through a
virtual keyboard, the screen read back and compared with the headless twin,
as the X11 tests do under Xvfb.

sway tiles ordinary windows and floats fixed-size ones and dialogs that have a
parent: the graphics window and its boxes float, centred on the output.
"""
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from harness.cases import ClosingTests, WindowCase
from harness.frames import BLACK, Frame, HEIGHT, WIDTH, read_png
from harness.box_closing import BoxClosingTests
from harness.input_box_layout import focused_box, margins, x11_layout
from harness.mutter import SYSTEM_PYTHON
from harness.paths import artefact
from harness.private_home import Display, NothingStoredTests, PrivateHome
from harness.program import Program
from harness.ptrace import MainThread
from harness.waiting import holds_for, wait_for
from picture_steps import as_window, files_being_written, overlaps, write_picture


class SwayCase(WindowCase):
    server = "sway"

    def next_dialog(self, program, seen, title):
        """The program's next window, titled `title`, floating and with the focus."""
        dialog = self.display.wait_window(program.pid, exclude=seen, what=f"the dialog {title}")
        seen.add(dialog)
        self.assertEqual(self.display.title(dialog), title)
        wait_for(lambda: self.display.focused() == dialog, what=f"the dialog {title} to have the focus")
        self.assertTrue(self.display.floating(dialog), f"sway tiles the dialog {title}")
        return dialog

    def gone(self, program, dialog):
        wait_for(lambda: dialog not in self.display.windows(program.pid), what="the dialog to close")

    def assert_centred_over(self, dialog, window):
        wx, wy, ww, wh = self.display.geometry(window)
        dx, dy, dw, dh = self.display.geometry(dialog)
        self.assertLessEqual(abs((wx + ww / 2) - (dx + dw / 2)), 2)
        self.assertLessEqual(abs((wy + wh / 2) - (dy + dh / 2)), 2)


class SwayWindowTests(ClosingTests, SwayCase):
    def test_the_window_maps_at_640x480_with_the_focus_and_shows_the_menu(self):
        program, window = self.start()
        self.display.wait_frame(window, self.menu)
        self.assertEqual(self.display.geometry(window)[2:], (WIDTH, HEIGHT))
        self.assertEqual(self.display.title(window), "textfx")
        # A fixed size: sway floats the window instead of tiling it to the output's size.
        self.assertTrue(self.display.floating(window))
        wait_for(lambda: self.display.focused() == window, what="the window to have the focus")

    def test_key_1_then_a_text_draws_what_the_headless_run_draws(self):
        for text in ("Hello, textfx 123", "渐变色文字 OK"):
            with self.subTest(text):
                program, window = self.start()
                self.display.wait_frame(window, self.menu)
                self.display.key("1")
                box = self.next_dialog(program, {window}, "textfx")
                self.assert_centred_over(box, window)
                self.display.type(text)
                self.display.key("Return")
                self.gone(program, box)
                wait_for(lambda: self.display.focused() == window, what="the window to have the focus back")
                self.display.wait_frame(window, self.headless.after("1", text))
                self.assert_closes_with_status_0(program, window)

    def test_the_input_box_is_laid_out_as_under_x11_with_the_entry_focused(self):
        # Its margins as wide as under X11, where GTK draws a frame inside the
        # box's edges; the entry's focus ring shown.
        expected = x11_layout()
        program, window = self.start()
        self.display.wait_frame(window, self.menu)
        self.display.key("1")
        box = self.next_dialog(program, {window}, "textfx")

        def around():
            x, y, width, height = self.display.geometry(box)
            return self.display.shot_area(x - 20, y - 20, width + 40, height + 40)
        frame, ring = focused_box(around, "sway")
        self.assertEqual(margins(frame, ring), expected, "left, right and bottom margins of the entry")
        self.display.type("ok")
        self.display.key("Return")
        self.gone(program, box)
        self.display.wait_frame(window, self.headless.after("1", "ok"))
        self.assert_closes_with_status_0(program, window)

    def test_the_input_box_cannot_be_escaped_or_closed_and_blocks_the_window(self):
        program, window = self.start()
        self.display.wait_frame(window, self.menu)
        self.display.key("1")
        box = self.next_dialog(program, {window}, "textfx")
        self.display.key("Escape")
        self.display.close_window(box)
        self.display.close_window(window)
        self.assertTrue(holds_for(lambda: program.alive() and box in self.display.windows(program.pid)),
                        "the box went away or the program ended")
        self.display.focus(box)
        self.display.key("x", "Return")
        self.gone(program, box)
        self.display.wait_frame(window, self.headless.after("1", "x"))
        self.assert_closes_with_status_0(program, window)


class SwayPictureDemoTests(SwayCase):
    """Key 2 from the key to the saved file, every dialog answered from the keyboard."""
    needs_menu = False

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="textfx-pictures-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.elsewhere = os.path.join(self.folder, "elsewhere")
        os.mkdir(self.elsewhere)
        self.picture = os.path.join(self.folder, "small.png")
        write_picture(self.picture, (240, 160))

    def reference(self, text, saved):
        lines = ["key 50", "answer ok", f"file {self.picture}", f"text {text}", "answer ok", "answer ok",
                 "answer ok", f"file {saved}"]
        return self.headless.run(*lines), read_png(saved)

    def confirm(self, program, chooser):
        """Return in a file dialog until it answers (it drops a Return that
        follows the typing too closely), while it keeps the focus."""
        before = self.display.windows(program.pid)
        for _ in range(5):
            self.display.key("Return")
            try:
                wait_for(lambda: self.display.windows(program.pid) != before, timeout=1,
                         what="the file dialog to answer")
                return
            except TimeoutError:
                self.assertEqual(self.display.focused(), chooser, "the file dialog lost the focus")
        self.fail("the file dialog ignores Return")

    def assert_not_under(self, dialog, window):
        """The dialog is on top where it overlaps the window: sway draws
        floating windows over tiled ones, so it must float too."""
        self.assertTrue(self.display.floating(dialog), "the dialog is tiled under the floating window")

    def move_off(self, dialog, window):
        self.display.move(dialog, 0, 0)
        wait_for(lambda: not overlaps(self.display.geometry(window), self.display.geometry(dialog), margin=0),
                 what="the dialog to move off the window")

    def test_a_picture_chosen_and_the_result_saved_under_a_new_name(self):
        text = "图文 Tiles"
        saved = os.path.join(self.folder, "result.png")
        frame, result = self.reference(text, os.path.join(self.headless.folder, "result.png"))
        program, window = self.start(cwd=self.elsewhere)
        seen = {window}
        wait_for(lambda: self.display.focused() == window, what="the window to have the focus")
        self.display.key("2")
        box1 = self.next_dialog(program, seen, "提示")
        self.assert_centred_over(box1, window)
        self.display.key("Return")
        self.gone(program, box1)

        chooser = self.next_dialog(program, seen, "打开")
        self.assert_not_under(chooser, window)
        self.display.key("ctrl+l")
        self.display.type(self.picture)
        self.confirm(program, chooser)
        self.gone(program, chooser)

        box = self.next_dialog(program, seen, "textfx")
        self.display.type(text)
        self.display.key("Return")
        self.gone(program, box)
        box2 = self.next_dialog(program, seen, "提示")
        self.display.key("Return")  # OK: wrap
        self.gone(program, box2)
        box3 = self.next_dialog(program, seen, "提示")
        self.move_off(box3, window)
        self.display.wait_frame(window, Frame(WIDTH, HEIGHT, bytes(BLACK) * (WIDTH * HEIGHT)))
        self.display.focus(box3)
        self.display.key("Return")
        self.gone(program, box3)
        box4 = self.next_dialog(program, seen, "提示")
        self.move_off(box4, window)
        self.display.wait_frame(window, frame)
        self.display.focus(box4)
        self.display.key("Return")  # OK: save
        self.gone(program, box4)

        chooser = self.next_dialog(program, seen, "另存为")
        self.assert_not_under(chooser, window)
        self.display.key("ctrl+a")
        self.display.type("result.png")
        self.confirm(program, chooser)
        self.gone(program, chooser)
        wait_for(lambda: os.path.exists(saved), what="the result to be saved")
        picture = wait_for(lambda: self.complete_png(saved), what="the saved file to be complete")
        self.assertEqual(picture.differences(result), [], "the saved picture is not the headless run's result")
        self.display.wait_frame(window, as_window(picture))
        self.assertEqual(os.listdir(self.elsewhere), [], "something was written to the working folder")
        self.assert_closes_with_status_0(program, window)

    def complete_png(self, path):
        try:
            return read_png(path)
        except (ValueError, OSError, IndexError):
            return None

    def test_closing_the_window_in_the_middle_of_a_save_ends_with_status_0_and_keeps_the_old_file(self):
        # Noise, slow to encode; and the working thread is held still in
        # the save, with its temporary file there, while the window is closed.
        picture = os.path.join(self.folder, "noise.ppm")
        with open(picture, "wb") as f:
            f.write(b"P6\n6000 4000\n255\n" + os.urandom(6000 * 4000 * 3))
        target = os.path.join(self.folder, "result.png")
        with open(target, "wb") as f:
            f.write(b"the old result")
        program, window = self.start(cwd=self.elsewhere)
        main = MainThread(program.pid)
        self.addCleanup(main.release)
        seen = {window}
        wait_for(lambda: self.display.focused() == window, what="the window to have the focus")
        self.display.key("2")

        def answer(title, *keys):
            dialog = self.next_dialog(program, seen, title)
            self.display.key(*keys)
            return dialog
        self.gone(program, answer("提示", "Return"))
        chooser = answer("打开", "ctrl+l")
        self.display.type(picture)
        self.confirm(program, chooser)
        self.gone(program, chooser)
        box = self.next_dialog(program, seen, "textfx")
        self.display.type("x")
        self.display.key("Return")
        self.gone(program, box)
        for keys in (("Escape",), ("Return",), ("Return",)):  # no wrap, box 3, save
            self.gone(program, answer("提示", *keys))
        chooser = answer("另存为", "ctrl+a")
        self.display.type("result.png")
        self.confirm(program, chooser)
        self.gone(program, answer("确认另存为", "Tab", "Return"))  # from 取消 to 替换

        def temporary():
            return [name for name in os.listdir(self.folder) if name.startswith(".textfx-save-")]
        wait_for(lambda: files_being_written(program.pid, self.folder), timeout=60, interval=0.001,
                 what="the save's temporary file")
        main.hold()
        self.assertTrue(files_being_written(program.pid, self.folder), "the save ended before it could be held")
        self.assert_closes_with_status_0(program, window)
        main.held = False  # it ended held
        self.assertEqual(temporary(), [], "the temporary file was left behind")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"the old result")

    def test_closing_the_window_while_the_open_dialog_is_shown_ends_the_program_with_status_0(self):
        program, window = self.start(cwd=self.elsewhere)
        seen = {window}
        wait_for(lambda: self.display.focused() == window, what="the window to have the focus")
        self.display.key("2")
        box1 = self.next_dialog(program, seen, "提示")
        self.display.key("Return")
        self.gone(program, box1)
        self.next_dialog(program, seen, "打开")
        self.assert_closes_with_status_0(program, window)


class SwayStoringTests(NothingStoredTests, SwayCase):
    needs_menu = False


class SwayDesktopSettingsTests(SwayCase):
    """The user's desktop settings, which GTK reads through GSettings under
    Wayland (dconf on a session bus): with text twice as large and the
    HighContrast theme set, the open dialog is drawn as a plain GTK
    program's is under the same settings, and dconf's database is left as
    it was."""
    needs_menu = False
    tools = ("gsettings", "dbus-daemon", "dbus-send", SYSTEM_PYTHON)
    screen = "5000x4000"  # room for a file dialog at twice the text size

    SETTINGS = [("org.gnome.desktop.interface", "text-scaling-factor", "2.0"),
                ("org.gnome.desktop.interface", "gtk-theme", "'HighContrast'")]

    def settled(self, window):
        """The window's geometry once it keeps it (a file dialog takes its size after it maps)."""
        last = []

        def same():
            now = self.display.geometry(window)
            if now == (last or [None])[-1]:
                return now
            last.append(now)
            return None
        return wait_for(lambda: time.sleep(0.3) or same(), what="the dialog to keep its size")

    def edge_colour(self, window):
        """The colour of the title bar's top edge, a quarter of the way across (the theme's)."""
        x, y, width, _ = self.display.geometry(window)
        return self.display.shot_area(x + width // 4, y + 1, 1, 1).pixel(0, 0)

    def open_dialog(self, home, name):
        """The geometry and edge colour of key 2's open dialog in `home`; the program ends with status 0."""
        program = Program(Display(self.display, home.env), cwd=home.work)
        self.addCleanup(program.close)
        window = program.window()
        wait_for(lambda: self.display.focused() == window, what="the window to have the focus")
        self.display.key("2")
        box = self.next_dialog(program, {window}, "提示")
        self.display.key("Return")
        self.gone(program, box)
        chooser = self.next_dialog(program, {window, box}, "打开")
        geometry = self.settled(chooser)
        x, y, width, height = geometry
        self.display.shot_area(x, y, min(width, 1600), min(height, 1200)).save_png(artefact(f"open-dialog-{name}.png"))
        colour = self.edge_colour(chooser)
        self.assert_closes_with_status_0(program, window)
        self.assertEqual(program.stderr(), "")
        return geometry[2:], colour

    def plain_dialog(self, home):
        """The same of a plain GTK open dialog (tools/plain_chooser.py) in `home`."""
        plain = subprocess.Popen([SYSTEM_PYTHON, os.path.join(os.path.dirname(__file__), "tools", "plain_chooser.py")],
                                 env=home.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: plain.poll() is None and (plain.kill(), plain.wait()))
        chooser = wait_for(lambda: next((v["id"] for v in self.display.views()
                                         if v["pid"] == plain.pid and v.get("name") == "plain chooser"), None),
                           what="the plain GTK open dialog")
        geometry = self.settled(chooser)
        return geometry[2:], self.edge_colour(chooser)

    def test_the_open_dialog_follows_the_text_size_and_theme_as_a_plain_gtk_one_does(self):
        plain_home = PrivateHome(self.display, bus=True)
        self.addCleanup(plain_home.close)
        usual_size, usual_colour = self.open_dialog(plain_home, "usual")

        home = PrivateHome(self.display, bus=True, settings=self.SETTINGS)
        self.addCleanup(home.close)
        before = home.everything()
        size, colour = self.open_dialog(home, "text-2x-high-contrast")
        after = home.everything()
        self.assertEqual(self.plain_dialog(home), (size, colour))
        self.assertGreater(size[0], 1.5 * usual_size[0], (size, usual_size))
        self.assertGreater(size[1], 1.5 * usual_size[1], (size, usual_size))
        self.assertNotEqual(colour, usual_colour, "the theme did not change the title bar")
        # Nothing written: dconf's database (which holds the settings) as it was.
        self.assertEqual(after[home.dconf_database], before[home.dconf_database])
        self.assertEqual(sorted(set(after) - set(before) - home.dconf_flag()), [])
        self.assertEqual(sorted(p for p in before if before[p] != after.get(p)), [])


class SwayBoxClosingTests(BoxClosingTests, SwayCase):
    """sway's close (its kill command), as a close button does."""
    needs_menu = False

    def test_a_message_box_draws_a_close_button_in_its_title_bar(self):
        # GTK draws a box's title bar itself here: the button's cross is the
        # only dark mark in the bar's right-hand corner (the title is centred).
        self.start_key_2()
        box = self.next_dialog("提示")
        def drawn():
            # The first frames may still be blank: a light background left of the text first.
            shot = self.display.shot(box)
            return shot if min(shot.pixel(6, shot.height // 2)) > 200 else None
        shot = wait_for(drawn, what="the box to be drawn")
        dark = [(x, y) for y in range(8, 30) for x in range(shot.width - 40, shot.width - 12)
                if max(shot.pixel(x, y)) < 110]
        self.assertTrue(dark, "no close button in the box's title bar")
        self.close_box(box, "close")
        self.next_dialog("打开")


class SwayDoubledTests(SwayCase):
    """An output at scale 2: every pixel of the frame is a sharp 2 x 2 block."""
    scale = 2

    def wait_sharp(self, window, expected):
        last = []

        def sharp():
            frame = self.display.shot(window)
            if (frame.width, frame.height) != (2 * WIDTH, 2 * HEIGHT):
                last[:] = [("size", frame.width, frame.height)]
                return False
            blocks = frame.scaled_down(2)
            last[:] = ["blurred"] if blocks is None else blocks.differences(expected)
            return not last
        try:
            wait_for(sharp, interval=0.1, what="the frame in whole-pixel blocks")
        except TimeoutError as e:
            raise AssertionError(f"the window never showed the frame sharp at scale 2: {last}") from e

    def test_the_menu_and_a_key_1_result_are_shown_in_sharp_2x2_blocks(self):
        program, window = self.start()
        self.assertEqual(self.display.geometry(window)[2:], (WIDTH, HEIGHT))
        self.wait_sharp(window, self.menu)
        self.display.key("1")
        box = self.next_dialog(program, {window}, "textfx")
        self.display.type("HiDPI 文字")
        self.display.key("Return")
        self.gone(program, box)
        self.wait_sharp(window, self.headless.after("1", "HiDPI 文字"))
        self.assert_closes_with_status_0(program, window)


class SilentCompositorTests(unittest.TestCase):
    """A compositor that takes the connection and never answers: the start-up
    gives up after its limit instead of waiting for ever."""

    def test_it_says_so_in_one_line_and_exits_1(self):
        runtime = tempfile.mkdtemp(prefix="textfx-wayland-")
        self.addCleanup(shutil.rmtree, runtime, True)
        os.chmod(runtime, 0o700)
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(server.close)
        server.bind(os.path.join(runtime, "wayland-silent"))
        server.listen(4)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="wayland-silent", GDK_BACKEND="wayland",
                   HOME=runtime, NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory")
        started = time.monotonic()
        done = subprocess.run([os.environ["TEXTFX_EXE"]], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=60)
        took = time.monotonic() - started
        lines = done.stderr.decode(errors="replace").splitlines()
        self.assertEqual(done.returncode, 1, lines)
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("无法打开窗口", lines[0])
        self.assertIn("图形界面 wayland-silent 在 10 秒内没有显示出窗口", lines[0])
        self.assertGreaterEqual(took, 9)


if __name__ == "__main__":
    unittest.main(verbosity=2)
