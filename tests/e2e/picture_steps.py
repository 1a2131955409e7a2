# SPDX-License-Identifier: MIT
"""A user's steps through key 2, the picture demo, under Xvfb with openbox:
the pictures the tests make, the dialogs answered from the keyboard, the
window's frames and the saved files read back."""
import os
import shutil
import subprocess
import tempfile

from harness.dialogs import DialogSteps
from harness.frames import BLACK, Frame, HEIGHT, WIDTH, read_png
from harness.program import Program
from harness.waiting import wait_for

SCREEN = (1600, 1200)
TEMPORARY = ".textfx-save-"  # how the save's temporary file is named, once it has a name


def files_being_written(pid, folder):
    """The files in `folder` that process `pid` has open for writing: a save's,
    named or (as it is until it is whole, where the file system allows) not."""
    found = []
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except FileNotFoundError:
        return found
    for fd in fds:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
            with open(f"/proc/{pid}/fdinfo/{fd}") as info:
                flags = int(next(line.split()[1] for line in info if line.startswith("flags:")), 8)
        except (FileNotFoundError, StopIteration):
            continue
        if target.startswith(folder + "/") and flags & (os.O_WRONLY | os.O_RDWR):
            found.append(target)
    return found


def write_picture(path, size):
    """A PNG whose every pixel has a colour of its own, none black."""
    width, height = size
    rgb = bytes(channel for y in range(height) for x in range(width)
                for channel in (64 + x * 191 // width, 64 + y * 191 // height, 64 + (x * 7 + y * 13) % 192))
    Frame(width, height, rgb).save_png(path)


def as_window(result):
    """What drawing `result` at (0, 0) leaves in the black window."""
    rgb = bytearray()
    shown = min(result.width, WIDTH) * 3
    for y in range(HEIGHT):
        line = result.rgb[y * result.width * 3:y * result.width * 3 + shown] if y < result.height else b""
        rgb += line + bytes(BLACK) * (WIDTH - len(line) // 3)
    return Frame(WIDTH, HEIGHT, rgb)


def overlaps(a, b, margin=40):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw + margin and bx < ax + aw + margin and ay < by + bh + margin and by < ay + ah + margin


class PictureDemoSteps(DialogSteps):
    """A user's steps, for a DisplayCase under openbox: the window manager
    gives each new dialog the focus and stacks it (the steps only wait for
    that), and closing the window goes through it."""

    wm = True
    screen = f"{SCREEN[0]}x{SCREEN[1]}"
    tools = ("xclip", "wmctrl", "openbox")

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="textfx-pictures-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        # The program works in a folder of its own: the save dialog has to
        # propose the picture's folder, not that one, and nothing may land there.
        self.elsewhere = os.path.join(self.folder, "elsewhere")
        os.mkdir(self.elsewhere)

    def picture(self, name, size):
        path = os.path.join(self.folder, name)
        write_picture(path, size)
        return path

    def files(self):
        return sorted(os.listdir(self.folder))

    def start(self):
        self.program = Program(self.display, cwd=self.elsewhere)
        self.addCleanup(self.program.close)
        self.window = self.program.window()
        self.shown = {self.window}
        wait_for(lambda: self.display.focused() == self.window, what="the window to be active")
        self.display.key("2")

    def press(self, dialog, *keys):
        self.display.key(*keys)
        self.gone(dialog)

    def move_off_the_window(self, dialog):
        """Puts `dialog` in a corner of the screen clear of the graphics window,
        so that a screenshot of the window shows the window alone."""
        window = self.display.geometry(self.window)
        _, _, width, height = self.display.geometry(dialog)
        for x, y in ((0, 0), (SCREEN[0] - width - 10, 0), (0, SCREEN[1] - height - 40),
                     (SCREEN[0] - width - 10, SCREEN[1] - height - 40)):
            if not overlaps(window, (x, y, width, height)):
                self.display.xdotool("windowmove", str(dialog), str(x), str(y))
                wait_for(lambda: not overlaps(window, self.display.geometry(dialog)), what="the dialog to move")
                return
        self.fail("no corner of the screen is clear of the window")

    def entry_text(self):
        """The focused text field's content, read through the clipboard."""
        self.display.key("ctrl+a", "ctrl+c")
        done = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.display.env,
                              capture_output=True, timeout=10)
        return done.stdout.decode(errors="replace") if done.returncode == 0 else None

    def enter(self, text):
        """Replaces the focused field's text by `text`, and waits until it holds it."""
        self.display.key("ctrl+a")
        self.display.type(text)
        wait_for(lambda: self.entry_text() == text, what=f"the field to hold {text!r}")

    def confirm(self, chooser):
        """Return in a file dialog, until it answers by closing or by asking.
        A chooser ignores a Return that follows the typing by less than about
        0.1 s, and nothing on screen tells when it is ready for one; it is
        pressed again only while the chooser still has the focus and no
        window has come or gone."""
        before = self.display.windows(self.program.pid)
        for _ in range(5):
            self.display.key("Return")
            try:
                wait_for(lambda: self.display.windows(self.program.pid) != before, timeout=1,
                         what="the file dialog to answer")
                return
            except TimeoutError:
                self.assertEqual(self.display.focused(), chooser, "the file dialog lost the focus")
        self.fail("the file dialog ignores Return")

    def open_picture(self, path):
        self.press(self.next_dialog("提示"), "Return")  # box 1: choose a picture
        chooser = self.next_dialog("打开")
        self.display.key("ctrl+l")
        self.enter(path)
        self.confirm(chooser)
        self.gone(chooser)

    def type_text(self):
        box = self.next_dialog("textfx")
        self.display.type(self.text)
        self.press(box, "Return")

    def save_dialog(self, proposed):
        chooser = self.next_dialog("另存为")
        self.assertEqual(self.entry_text(), proposed, "the save dialog does not propose the opened picture")
        return chooser

    def to_replace(self, name):
        """From box 3 to the question whether to replace `name`, saved over
        in the save dialog: returns the question, with the focus on 替换."""
        self.press(self.next_dialog("提示"), "Return")  # box 3
        self.press(self.next_dialog("提示"), "Return")  # box 4: save
        chooser = self.next_dialog("另存为")
        self.enter(name)
        self.confirm(chooser)
        question = self.next_dialog("确认另存为")
        self.display.key("Tab")  # from 取消 to 替换
        return question

    def temporary(self):
        """The save's temporary files with a name in the picture's folder (left behind if any remain)."""
        return [name for name in os.listdir(self.folder) if name.startswith(TEMPORARY)]

    def wait_saved(self, path, before=None):
        """Waits until `path` holds a new, complete PNG (the save replaces it in one step)."""
        def saved():
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except FileNotFoundError:
                return False
            return data.startswith(b"\x89PNG") and data != before
        wait_for(saved, what=f"{os.path.basename(path)} to be saved")
        return read_png(path)

    def close_with_status_0(self):
        self.display.close_window(self.window)
        self.assertEqual(self.program.wait_exit(10), 0, self.program.stderr())
        self.assertEqual(os.listdir(self.elsewhere), [], "something was written to the working folder")
