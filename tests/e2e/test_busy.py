# SPDX-License-Identifier: MIT
"""While key 2's picture loads, draws and saves, under Xvfb with openbox: the
busy cursor over the window, the window redrawn by its own thread, and a close
that ends the program at once, leaving nothing behind.

The work is fast and getting faster, so the tests do not race it: the
program's main thread (the one that works) is held still with ptrace, alone,
from the answer that starts the work on, and let run a system call at a time
until it is held inside the work; the window's thread goes on. Whatever the
window does then it does while the work is under way, however long that takes.
"""
import os
import shutil
import subprocess
import threading
import time
import unittest

from harness.cases import DisplayCase
from harness.frames import BLACK, Frame, HEIGHT, WIDTH
from harness.paths import TOOLS
from harness.ptrace import MainThread
from harness.waiting import holds_for, wait_for
from picture_steps import PictureDemoSteps, files_being_written

BUSY = "wait"
# Noise, which no codec makes small: each step takes a while even when fast.
NOISE = (6000, 4000)
# The held main thread runs on its way into the work a system call at a time,
# stopped there by the kernel: not for a set time, nor until the test looks.
OLD_RESULT = b"the old result"


class CursorWatch:
    """Every cursor the X server shows at the pointer, in order, from
    tools/xcursor's watch. An animated cursor (the busy one) names only its
    first frame: `name` is the last named cursor shown."""

    def __init__(self, display):
        self.process = subprocess.Popen([os.path.join(TOOLS, "xcursor"), str(3600 * 1000)], env=display.env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lock = threading.Lock()
        self.names = []
        self.syncs = 0
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        wait_for(lambda: self.names, what="the cursor watch")

    def _read(self):
        for line in self.process.stdout:
            word = line.split()[0] if line.strip() else "-"
            with self.lock:
                if word == "sync":
                    self.syncs += 1
                elif word != "-":
                    self.names.append(word)

    def name(self):
        with self.lock:
            return self.names[-1]

    def since(self, mark):
        with self.lock:
            return self.names[mark:]

    def mark(self):
        with self.lock:
            return len(self.names)

    def sync(self):
        """Waits until every cursor change the server made so far is in."""
        with self.lock:
            wanted = self.syncs + 1
        self.process.stdin.write("\n")
        self.process.stdin.flush()
        wait_for(lambda: self.syncs >= wanted, interval=0.001, what="the cursor watch to catch up")

    def close(self):
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join(5)
        self.process.stdout.close()


def write_noise(path, size):
    width, height = size
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + os.urandom(width * height * 3))


class BusyTests(PictureDemoSteps, DisplayCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.noise_folder = cls.headless.folder
        cls.noise = os.path.join(cls.noise_folder, "noise.ppm")
        write_noise(cls.noise, NOISE)
        # What the window shows while the result is saved: the result at (0, 0).
        cls.result_frame = cls.headless.run("key 50", "answer ok", f"file {cls.noise}", "text x", "answer cancel",
                                            "answer ok", "answer cancel")

    def setUp(self):
        super().setUp()
        self.text = "x"
        self.picture_path = os.path.join(self.folder, "noise.ppm")
        shutil.copyfile(self.noise, self.picture_path)
        self.target = os.path.join(self.folder, "result.png")
        with open(self.target, "wb") as f:
            f.write(OLD_RESULT)

    def start(self):
        super().start()
        self.main = MainThread(self.program.pid)
        self.addCleanup(self.main.release)  # before the program is stopped
        # The pointer rests in a corner of the window, where no dialog comes.
        x, y, _, _ = self.display.geometry(self.window)
        self.display.xdotool("mousemove", str(x + 6), str(y + 6))
        self.cursor = CursorWatch(self.display)
        self.addCleanup(self.cursor.close)
        wait_for(lambda: self.cursor.name() != BUSY, what="the usual cursor")
        self.usual = self.cursor.name()

    # --- the demo's steps, each up to the answer that starts the work ---------------
    # Each returns that last answer, to be given with the main thread held.

    def to_load(self):
        self.press(self.next_dialog("提示"), "Return")
        chooser = self.next_dialog("打开")
        self.display.key("ctrl+l")
        self.enter(self.picture_path)
        return lambda: self.confirm(chooser)

    def to_draw(self):
        self.type_text()
        box2 = self.next_dialog("提示")
        return lambda: self.press(box2, "Escape")  # no wrap

    def to_save(self):
        question = self.to_replace("result.png")
        return lambda: self.press(question, "Return")

    STEPS = (("load", "to_load"), ("draw", "to_draw"), ("save", "to_save"))

    def into_the_work(self, step, walk):
        """Walks to the step's last answer, gives it with the main thread held,
        then lets the thread run a sliver at a time until it is held with the
        busy cursor shown (and, in a save, its temporary file there): inside
        the work, however fast the work has become; and held outside any lock
        the window's thread needs, so that what the window does then is its
        own."""
        answer = walk()
        inside = (lambda: files_being_written(self.program.pid, self.folder)) if step == "save" else (lambda: True)
        mark = self.cursor.mark()
        self.main.hold()
        answer()
        deadline = time.monotonic() + 60
        while True:
            self.cursor.sync()
            if self.cursor.name() == BUSY and inside() and self.main.window_goes_on():
                return
            if BUSY in self.cursor.since(mark) and self.cursor.name() != BUSY:
                self.fail(f"the {step} came and went between a release of the main thread and its next hold")
            if time.monotonic() > deadline:
                self.fail(f"no busy cursor in the {step}")
            self.main.step()

    def on_screen(self, x, y, width, height):
        """What the screen shows there (a shot of the window itself shows
        what it would show if nothing were over it)."""
        if not hasattr(self, "root"):
            self.root = self.display.xdotool("search", "--maxdepth", "0", "--name", "")
        screen = Frame.from_ppm(self.display.tool("xshot", self.root))
        row = screen.width * 3
        return Frame(width, height, b"".join(screen.rgb[(y + r) * row + x * 3:(y + r) * row + (x + width) * 3]
                                             for r in range(height)))

    def assert_redrawn(self, expected, step):
        """A window laid over the graphics window and taken away again: the
        window's thread paints the frame back by itself."""
        x, y, width, height = self.display.geometry(self.window)
        cover = subprocess.Popen([os.path.join(TOOLS, "xcover"), str(x), str(y), str(width), str(height)],
                                 env=self.display.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            self.assertEqual(cover.stdout.readline(), b"shown\n")
            white = Frame(width, height, b"\xff" * (width * height * 3))
            wait_for(lambda: self.on_screen(x, y, width, height).rgb == white.rgb, timeout=5,
                     what=f"the cover over the window in the {step}")
        finally:
            cover.stdin.close()
            self.assertEqual(cover.stdout.readline(), b"gone\n")
            cover.stdout.close()
            cover.wait(10)
        self.display.wait_frame(self.window, expected, timeout=5)

    # --- tests ------------------------------------------------------------------------

    def test_the_busy_cursor_shows_and_the_window_redraws_while_it_loads_draws_and_saves(self):
        black = Frame(WIDTH, HEIGHT, bytes(BLACK) * (WIDTH * HEIGHT))
        shown = {"load": black, "draw": black, "save": self.result_frame}
        self.start()
        self.assertNotEqual(self.usual, BUSY)
        for step, walk in self.STEPS:
            self.into_the_work(step, getattr(self, walk))
            self.assertEqual(self.display.shot(self.window).differences(shown[step]), [],
                             f"the window does not show its last frame in the {step}")
            self.assert_redrawn(shown[step], step)
            self.cursor.sync()
            self.assertEqual(self.cursor.name(), BUSY, f"the busy cursor went away during the {step}")
            mark = self.cursor.mark()
            self.main.release()
            wait_for(lambda: self.cursor.name() == self.usual, timeout=60,
                     what=f"the usual cursor after the {step}")
            self.assertEqual(set(self.cursor.since(mark)), {self.usual},
                             f"the cursors shown after the {step}")
        self.wait_saved(self.target, before=OLD_RESULT)
        self.assertEqual(self.temporary(), [])
        self.close_with_status_0()

    def test_closing_the_window_in_the_work_ends_the_program_with_status_0_and_leaves_nothing(self):
        for until, (step, _) in enumerate(self.STEPS):
            if until:  # a fresh program and folder for each step
                self.doCleanups()
                self.setUp()
            with self.subTest(step=step):
                self.start()
                for _, walk in self.STEPS[:until]:
                    getattr(self, walk)()()
                self.into_the_work(step, getattr(self, self.STEPS[until][1]))
                # Long enough in the work for the window to have drawn a few
                # frames meanwhile (a window that waits for the work would hang).
                self.assertTrue(holds_for(lambda: self.cursor.name() == BUSY, 0.2), "the busy cursor went away")
                self.display.close_window(self.window)
                self.assertEqual(self.program.wait_exit(10), 0, self.program.stderr())
                self.main.held = False  # it ended held
                self.assertEqual(self.temporary(), [], "the temporary file was left behind")
                with open(self.target, "rb") as f:
                    self.assertEqual(f.read(), OLD_RESULT, "the old result was changed")
                self.assertEqual(self.files(), ["elsewhere", "noise.ppm", "result.png"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
