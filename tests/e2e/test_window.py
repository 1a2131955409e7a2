# SPDX-License-Identifier: MIT
"""The graphics window, its keys and the input box, driven under Xvfb.

WindowTests run without a window manager: everything the program does itself
(pixels, size hints, title, keys, the modal box, closing, the terminal).
WindowManagerTests run under openbox, for what only a window manager does with
the program's hints: refusing to resize or maximise a window whose minimum and
maximum size are equal, decorating (or not) the input box, activating windows.
"""
import os
import re
import resource
import signal
import subprocess
import unittest

from harness.cases import ClosingTests, WindowCase
from harness.frames import BLACK, HEIGHT, WIDTH
from harness.program import Program
from harness.waiting import holds_for, wait_for


class ProgramCase(WindowCase):
    def open_input_box(self, program, window):
        """Key 1 at the menu; the input box that follows."""
        self.display.wait_frame(window, self.menu)
        self.display.key("1")
        box = program.dialog(window)
        wait_for(lambda: self.display.focused() == box, what="the input box to have the focus")
        return box

    def box_gone(self, program, box):
        return wait_for(lambda: box not in self.display.windows(program.pid), what="the input box to close")


class DestroyingTests:
    """For a ProgramCase: another X client destroying the window (not asking
    it to close) ends the program as closing it does: status 0, nothing said,
    whatever it was waiting for."""

    def test_the_window_destroyed_by_another_client_ends_the_program_as_a_close_does(self):
        for where in ("menu", "input box", "final wait"):
            with self.subTest(where):
                program, window = self.start()
                self.display.wait_frame(window, self.menu)
                if where == "input box":
                    self.open_input_box(program, window)
                elif where == "final wait":
                    self.display.key("4")
                    self.display.wait_frame(window, self.headless.run("key 52"))
                self.display.xdotool("windowclose", str(window))
                self.assertEqual(program.wait_exit(10), 0, program.stderr())
                self.assertEqual(program.stderr(), "")


class WindowTests(ClosingTests, DestroyingTests, ProgramCase):
    def test_the_menu_shows_in_a_fixed_640x480_window_named_after_the_program(self):
        program, window = self.start()
        self.display.wait_frame(window, self.menu)
        self.assertEqual(self.display.geometry(window)[2:], (WIDTH, HEIGHT))
        hints = self.display.property(window, "WM_NORMAL_HINTS")
        self.assertIn("minimum size: 640 by 480", hints)
        self.assertIn("maximum size: 640 by 480", hints)
        self.assertIn('"textfx"', self.display.property(window, "_NET_WM_NAME"))
        self.assertIn('"textfx"', self.display.property(window, "WM_NAME"))

    def test_the_window_and_its_dialogs_carry_the_program_icon(self):
        program, window = self.start()
        box = self.open_input_box(program, window)
        for which, w in (("window", window), ("input box", box)):
            # -len: the whole property, every size (xprop stops at a few kB).
            icon = self.display.run("xprop", "-len", "1000000", "-id", str(w), "_NET_WM_ICON").decode()
            sizes = [(int(a), int(b)) for a, b in re.findall(r"Icon \((\d+) x (\d+)\)", icon)]
            self.assertEqual(sizes, [(n, n) for n in (16, 32, 48, 64, 128, 256)], which)
            self.assertIn('"org.textfx.Textfx", "org.textfx.Textfx"', self.display.property(w, "WM_CLASS"), which)

    def test_the_window_has_the_focus_as_it_opens(self):
        program, window = self.start()
        wait_for(lambda: self.display.focused() == window, what="the window to have the focus")

    def test_without_a_display_it_says_so_in_one_line_and_exits_1(self):
        unused = next(n for n in range(99, 200) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
        cases = {"no DISPLAY": {"DISPLAY": None, "WAYLAND_DISPLAY": None},
                 "a display nobody serves": {"DISPLAY": f":{unused}", "WAYLAND_DISPLAY": None}}
        for name, changes in cases.items():
            with self.subTest(name):
                env = dict(self.display.env)
                for key, value in changes.items():
                    env.pop(key, None)
                    if value is not None:
                        env[key] = value
                done = subprocess.run([os.environ["TEXTFX_EXE"]], env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=30)
                lines = done.stderr.decode(errors="replace").splitlines()
                self.assertEqual(done.returncode, 1)
                self.assertEqual(len(lines), 1, lines)
                self.assertIn("无法打开窗口", lines[0])

    def test_a_window_that_cannot_open_leaves_the_terminal_as_it_was(self):
        unused = next(n for n in range(99, 200) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
        program = Program(None, terminal=True, env={"DISPLAY": f":{unused}", "GDK_BACKEND": "x11"})
        self.addCleanup(program.close)
        self.assertEqual(program.wait_exit(30), 1, program.stderr())
        self.assertIn("无法打开窗口", program.stderr())
        self.assertEqual(program.terminal_modes(), (True, True))

    def test_key_1_in_the_window_then_a_text_draws_what_the_headless_run_draws(self):
        for text in ("Hello, textfx 123", "渐变色文字 OK"):
            with self.subTest(text):
                program, window = self.start()
                box = self.open_input_box(program, window)
                self.assertIn('"textfx"', self.display.property(box, "_NET_WM_NAME"))
                self.display.type(text)
                self.display.key("Return")
                self.box_gone(program, box)
                self.display.wait_frame(window, self.headless.after("1", text))
                self.assert_closes_with_status_0(program, window)

    def test_key_1_in_the_controlling_terminal_opens_the_box_too(self):
        program, window = self.start(terminal=True)
        self.display.wait_frame(window, self.menu)
        wait_for(lambda: program.terminal_modes() == (False, False), what="the key read's raw mode")
        program.type_in_terminal(b"1")
        box = program.dialog(window)
        wait_for(lambda: self.display.focused() == box, what="the input box to have the focus")
        # The terminal stays quiet after the key: a line typed there while
        # the box is open is not shown, and does not reach the shell after.
        program.type_in_terminal(b"echo typed-in-the-terminal\n")
        self.assertEqual(program.terminal_shows(), b"")
        self.display.type("abc")
        self.display.key("Return")
        self.box_gone(program, box)
        self.display.wait_frame(window, self.headless.after("1", "abc"))
        self.assertEqual(program.terminal_modes(), (False, False))
        self.assertGreater(program.terminal_unread(), 0)
        self.assert_closes_with_status_0(program, window)
        self.assertEqual(program.terminal_modes(), (True, True))
        self.assertEqual(program.terminal_unread(), 0)

    def test_an_end_signal_after_the_key_puts_the_terminal_back_and_discards_what_was_typed(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal.Signals(number).name):
                program, window = self.start(terminal=True)
                self.display.wait_frame(window, self.menu)
                wait_for(lambda: program.terminal_modes() == (False, False), what="the key read's raw mode")
                program.type_in_terminal(b"1")
                program.dialog(window)
                program.type_in_terminal(b"echo typed\n")
                wait_for(lambda: program.terminal_unread() > 0, what="the line to wait in the terminal")
                os.kill(program.pid, number)
                self.assertEqual(program.wait_exit(10), -number, program.stderr())
                self.assertEqual(program.terminal_modes(), (True, True))
                self.assertEqual(program.terminal_unread(), 0)

    def test_other_keys_leave_the_window_black_and_open_nothing(self):
        for key, code in (("4", 52), ("Escape", 27), ("Up", 0xE0), ("F1", 0), ("ctrl+c", 3)):
            with self.subTest(key):
                program, window = self.start()
                self.display.wait_frame(window, self.menu)
                self.display.key(key)
                expected = self.headless.run(f"key {code}")
                self.assertTrue(expected.is_uniform(BLACK))
                self.display.wait_frame(window, expected)
                self.assertTrue(holds_for(lambda: program.alive() and self.display.windows(program.pid) == [window]),
                                "a dialog opened or the program ended")
                self.assert_closes_with_status_0(program, window)

    def test_a_modifier_alone_is_not_the_menu_key(self):
        program, window = self.start()
        self.display.wait_frame(window, self.menu)
        self.display.key("shift")
        self.display.key("ctrl")
        self.assertTrue(holds_for(lambda: self.display.shot(window).differences(self.menu) == []),
                        "a modifier alone was taken as the key")
        self.display.key("1")
        program.dialog(window)

    def test_the_input_box_cannot_be_escaped_or_closed_and_blocks_the_window(self):
        program, window = self.start()
        box = self.open_input_box(program, window)
        self.display.key("Escape")
        self.display.close_window(box)
        self.display.close_window(window)
        self.assertTrue(holds_for(lambda: program.alive() and box in self.display.windows(program.pid)),
                        "the box went away or the program ended")
        self.display.key("x", "Return")
        self.box_gone(program, box)
        self.display.wait_frame(window, self.headless.after("1", "x"))
        self.assert_closes_with_status_0(program, window)

    def test_the_input_box_is_modal_centred_over_the_window_and_sized_for_the_prompt(self):
        program, window = self.start()
        box = self.open_input_box(program, window)
        self.assertIn(f"window id # {hex(window)}", self.display.property(box, "WM_TRANSIENT_FOR"))
        self.assertIn("_NET_WM_STATE_MODAL", self.display.property(box, "_NET_WM_STATE"))
        wx, wy, ww, wh = self.display.geometry(window)
        bx, by, bw, bh = self.display.geometry(box)
        self.assertLessEqual(abs((wx + ww / 2) - (bx + bw / 2)), 1)
        self.assertLessEqual(abs((wy + wh / 2) - (by + bh / 2)), 1)
        # The one-line prompt needs no more than the automatic size's 357 x 93
        # drawing area; the box (with its own title bar and frame) is not smaller.
        self.assertGreaterEqual(bw, 357)
        self.assertGreaterEqual(bh, 93)

    def test_the_entry_takes_at_most_1023_utf16_units_and_never_half_a_pair(self):
        if not __import__("shutil").which("xclip"):
            self.skipTest("xclip is not installed")
        emoji = "\U0001F600"
        cases = {"characters": ("汉" * 1100, "汉" * 1023),
                 "pairs up to the limit": ("a" + emoji * 600, "a" + emoji * 511),
                 "a pair that would cross the limit": (emoji * 600, emoji * 511)}
        for name, (pasted, kept) in cases.items():
            with self.subTest(name):
                program, window = self.start()
                box = self.open_input_box(program, window)
                self.put_on_clipboard(pasted)
                self.display.key("ctrl+v")
                self.display.key("ctrl+a", "ctrl+c")
                wait_for(lambda: self.clipboard() == kept, what=f"the entry to hold {len(kept)} characters")
                self.assertLessEqual(len(kept.encode("utf-16-le")) // 2, 1023)
                self.display.key("Return")
                self.box_gone(program, box)

    def test_ctrl_c_in_the_terminal_at_the_menu_does_not_end_the_program(self):
        program, window = self.start(terminal=True)
        self.display.wait_frame(window, self.menu)
        wait_for(lambda: program.terminal_modes() == (False, False), what="the key read's raw mode")
        os.kill(program.pid, signal.SIGINT)
        program.type_in_terminal(b"\x03")
        self.display.wait_frame(window, self.headless.run("key 3"))
        self.assertTrue(holds_for(program.alive), "Ctrl+C ended the program")
        self.assert_closes_with_status_0(program, window)

    def test_the_terminal_is_left_as_it_was_when_the_window_closes_in_the_key_read(self):
        program, window = self.start(terminal=True)
        self.display.wait_frame(window, self.menu)
        wait_for(lambda: program.terminal_modes() == (False, False), what="the key read's raw mode")
        self.assert_closes_with_status_0(program, window)
        self.assertEqual(program.terminal_modes(), (True, True))

    def test_an_end_signal_at_the_menu_puts_the_terminal_back_and_ends_as_that_signal_does(self):
        # SIGQUIT's default action would leave a core file behind.
        resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
        for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal.Signals(number).name):
                program, window = self.start(terminal=True)
                self.display.wait_frame(window, self.menu)
                wait_for(lambda: program.terminal_modes() == (False, False), what="the key read's raw mode")
                os.kill(program.pid, number)
                self.assertEqual(program.wait_exit(10), -number, program.stderr())
                self.assertEqual(program.terminal_modes(), (True, True))

    def test_on_a_doubled_screen_every_pixel_is_a_sharp_2x2_block(self):
        program = Program(self.display, env={"GDK_SCALE": "2"})
        self.addCleanup(program.close)
        window = program.window()

        def sharp_menu():
            frame = self.display.shot(window)
            return (frame.width, frame.height) == (2 * WIDTH, 2 * HEIGHT) and \
                frame.scaled_down(2) is not None and frame.scaled_down(2).differences(self.menu) == []
        wait_for(sharp_menu, what="the menu scaled by whole pixels")

    # --- the clipboard, for reading back the entry -----------------------------

    def put_on_clipboard(self, text):
        owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-loops", "1"], env=self.display.env,
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: owner.poll() is None and (owner.kill(), owner.wait()))
        owner.stdin.write(text.encode())
        owner.stdin.close()

    def clipboard(self):
        done = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.display.env,
                              capture_output=True, timeout=10)
        return done.stdout.decode(errors="replace") if done.returncode == 0 else None


class WindowManagerTests(DestroyingTests, ProgramCase):
    wm = True

    def test_the_window_manager_can_neither_resize_nor_maximise_the_window(self):
        program, window = self.start()
        self.display.wait_frame(window, self.menu)
        actions = self.display.property(window, "_NET_WM_ALLOWED_ACTIONS")
        for allowed in ("_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE"):
            self.assertIn(allowed, actions)
        for refused in ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"):
            self.assertNotIn(refused, actions)
        self.display.xdotool("windowsize", str(window), "800", "600")
        self.display.run("wmctrl", "-i", "-r", str(window), "-b", "add,maximized_vert,maximized_horz")
        self.assertTrue(holds_for(lambda: self.display.geometry(window)[2:] == (WIDTH, HEIGHT)))
        self.display.wait_frame(window, self.menu)

    def test_the_window_is_active_as_it_opens_and_takes_the_menu_key(self):
        program, window = self.start()
        wait_for(lambda: self.display.focused() == window, what="the window to be active")
        self.display.wait_frame(window, self.menu)
        self.display.key("1")
        program.dialog(window)

    def test_the_input_box_has_no_close_button_and_ignores_close_requests(self):
        program, window = self.start()
        box = self.open_input_box(program, window)
        # Its own title bar: the window manager adds no frame and so no close button.
        extents = self.display.property(box, "_NET_FRAME_EXTENTS")
        self.assertIn("= 0, 0, 0, 0", extents)
        self.display.close_window(box)
        self.display.close_window(window)
        self.display.key("Escape")
        self.assertTrue(holds_for(lambda: program.alive() and box in self.display.windows(program.pid)))
        self.display.type("ok")
        self.display.key("Return")
        self.box_gone(program, box)
        self.display.wait_frame(window, self.headless.after("1", "ok"))
        self.assert_closes_with_status_0(program, window)


if __name__ == "__main__":
    unittest.main(verbosity=2)
