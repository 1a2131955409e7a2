# SPDX-License-Identifier: MIT
"""The command line: the options, and `textfx render` beside the headless
twin's frames and saved pictures. Nothing here needs a display or a
terminal: every run has DISPLAY and WAYLAND_DISPLAY removed, no standard
input unless a test gives one, and a session of its own (no controlling
terminal, but for the render started from a pseudo-terminal)."""
import hashlib
import os
import pty
import shlex
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness.cases import HeadlessTwin
from harness.frames import Frame, read_png
from harness.paths import EXE
from harness.program import Program
from harness.waiting import wait_for

VERSION = os.environ.get("TEXTFX_VERSION", "")
NO_DISPLAY = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
LONGEST = "长" * 1000 + "x" * 21 + "\U0001F600"  # 1023 UTF-16 units, ending in a surrogate pair


def textfx(*args, stdin=b"", exe=None, cwd=None):
    done = subprocess.run([exe or EXE, *args], input=stdin, capture_output=True, env=NO_DISPLAY,
                          start_new_session=True, timeout=120, cwd=cwd)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


def write_picture(path, size):
    """A PNG whose pixels all differ in colour from their neighbours, none black."""
    width, height = size
    rgb = bytes(channel for y in range(height) for x in range(width)
                for channel in (40 + x * 215 // width, 40 + y * 215 // height, 40 + (x * 7 + y * 13) % 215))
    Frame(width, height, rgb).save_png(path)


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="textfx-cli-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def path(self, name):
        return os.path.join(self.folder, name)


class OptionTests(Folder):
    def test_help_and_version_need_no_display(self):
        for args in (["--help"], ["-h"], ["render", "3d", "--help"]):
            status, out, err = textfx(*args)
            self.assertEqual(status, 0, args)
            self.assertIn("用法：textfx", out, args)
            self.assertIn("render gradient|picture|3d --text", out, args)
            self.assertEqual(err, "", args)
        for args in (["--version"], ["-V"]):
            status, out, err = textfx(*args)
            self.assertEqual((status, out, err), (0, f"textfx {VERSION}\n", ""), args)
        # Where the text cannot go, that is said and the status is 1.
        with open("/dev/full", "wb") as full:
            for args, streams, why in ((["--help"], {"stdout": full}, "No space left on device"),
                                       (["-V"], {"stdout": full}, "No space left on device"),
                                       (["-V"], {"preexec_fn": lambda: os.close(1)}, "Bad file descriptor")):
                with self.subTest(args=args, why=why):
                    done = subprocess.run([EXE, *args], stderr=subprocess.PIPE, env=NO_DISPLAY, timeout=60, **streams)
                    self.assertEqual(done.returncode, 1)
                    self.assertEqual(done.stderr.decode(), f"textfx: 无法写到标准输出（{why}）\n")

    def test_a_wrong_command_line_prints_its_error_and_where_the_help_is_and_exits_2(self):
        cases = [
            (["--bogus"], "--bogus"),
            (["-x"], "-x"),
            (["--help-all"], "--help-all"),
            (["stray"], "stray"),
            (["--text", "abc"], "只用于 render"),
            (["--output", "o.png"], "只用于 render"),
            (["render"], "gradient、picture、3d"),
            (["render", "4d", "--text", "a", "--output", "o.png"], "未知的效果：4d"),
            (["render", "3d", "extra", "--text", "a", "--output", "o.png"], "多余的参数：extra"),
            (["render", "3d", "--text", "a"], "缺少 --output"),
            (["render", "3d", "--text", "a", "--output", ""], "--output 的文件名是空的"),
            (["render", "picture", "--picture", "", "--text", "a", "--output", "o.png"], "--picture 的文件名是空的"),
            (["render", "gradient", "--output", "o.png"], "缺少 --text"),
            (["render", "picture", "--text", "a", "--output", "o.png"], "缺少 --picture"),
            (["render", "3d", "--text", "a", "--wrap", "--output", "o.png"], "只用于 render picture"),
            (["render", "gradient", "--text", "a", "--picture", "p.png", "--output", "o.png"],
             "只用于 render picture"),
            (["render", "menu", "--text", "a", "--output", "o.png"], "只接受 --output"),
            (["render", "3d", "--text"], "--text"),
            (["render", "picture", "--picture", "p.png", "--text", "a", "--wrap=no", "--output", "o.png"], "--wrap"),
            (["render", "picture", "--picture", "p.png", "--text", "a", "--wrap=", "--output", "o.png"], "--wrap"),
            (["--wrap=0", "render", "picture", "--picture", "p.png", "--text", "a", "--output", "o.png"], "--wrap"),
            (["render", "3d", "--text", "a", "--output", "o.png", "--bad\nname"], "--bad\\nname"),
            (["render", "3d", "-t", "a", "-o", "-"], "--format"),
            (["render", "3d", "-t", "a", "-o", "o.png", "--format", "gif"], "未知的格式：gif"),
            (["render", "3d", "-t", "a", "-o", "o.png", "--quality", "80"], "--quality 只用于 jpg 和 webp"),
            (["render", "3d", "-t", "a", "-o", "o.jpg", "--quality", "101"], "--quality 要 1 到 100 的整数"),
            (["render", "picture", "-p", "-", "-t", "-", "-o", "o.png"], "不能都从标准输入读取"),
            (["render", "3d", "-quality", "80", "-t", "a", "-o", "o.jpg"], "--quality"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                status, out, err = textfx(*args, cwd=self.folder)
                self.assertEqual(status, 2, err)
                self.assertEqual(out, "")
                first = err.splitlines()[0]
                self.assertTrue(first.startswith("textfx: "), err)
                self.assertIn(said, first)
                self.assertEqual(err.splitlines()[1:], ["用 textfx --help 查看用法"], err)
                self.assertEqual(os.listdir(self.folder), [], "nothing is written")

    def test_no_arguments_still_opens_the_window(self):
        # Without a display that fails as it always has: status 1 and the reason.
        status, out, err = textfx()
        self.assertEqual(status, 1)
        self.assertIn("无法打开窗口：找不到显示窗口的图形界面", err)


class RenderTests(HeadlessTwin, Folder):
    def render(self, *args, name="out.png", stdin=b""):
        out = self.path(name)
        status, stdout, err = textfx("render", *args, "--output", out, stdin=stdin)
        self.assertEqual((status, stdout, err), (0, "", ""), args)
        return out

    def assert_same(self, got, expected, what):
        self.assertEqual((got.width, got.height), (expected.width, expected.height), what)
        self.assertEqual(got.differences(expected), [], what)

    def test_gradient_and_3d_write_the_window_after_the_demo(self):
        for effect, key in (("gradient", "1"), ("3d", "3")):
            for text in ("Hello, world", "渐变 3D 文字 Tiles", LONGEST, "x"):
                with self.subTest(effect=effect, text=text[:12]):
                    got = read_png(self.render(effect, "--text", text))
                    self.assert_same(got, self.headless.after(key, text), f"{effect} {text[:12]}")

    def test_the_menu_frame(self):
        self.assert_same(read_png(self.render("menu")), self.headless.menu(), "menu")

    def test_text_from_standard_input(self):
        text = "标准输入 stdin"
        expected = self.headless.after("3", text)
        for given in (text.encode(), (text + "\n").encode(), (text + "\r\n").encode()):
            with self.subTest(given=given):
                self.assert_same(read_png(self.render("3d", "--text", "-", stdin=given)), expected, repr(given))

    def test_picture_writes_what_the_demo_saves(self):
        # The headless demo with the same answers saves its result through the
        # same codec; both files are compared byte for byte, then as pixels.
        source = self.path("source.png")
        write_picture(source, (333, 211))
        for wrap in (False, True):
            for ext in ("png", "bmp"):
                with self.subTest(wrap=wrap, ext=ext):
                    saved = self.path(f"demo-{wrap}.{ext}")
                    self.headless.run("key 50", f"file {source}", "text 图文 Tile", "answer ok",
                                      f"answer {'ok' if wrap else 'cancel'}", "answer ok", "answer ok",
                                      f"file {saved}")
                    args = ["picture", "--picture", source, "--text", "图文 Tile"] + (["--wrap"] if wrap else [])
                    got = self.render(*args, name=f"render-{wrap}.{ext}")
                    with open(got, "rb") as a, open(saved, "rb") as b:
                        self.assertTrue(a.read() == b.read(), f"{got} differs from {saved}")
                    if ext == "png":
                        picture = read_png(got)
                        self.assertEqual((picture.width, picture.height), (333, 211))
                        self.assertFalse(picture.is_uniform((0, 0, 0)))
        self.assertNotEqual(read_png(self.path("render-False.png")).rgb, read_png(self.path("render-True.png")).rgb,
                            "the wrap option changes the layout")

    def test_a_picture_read_from_a_pipe_renders_as_the_same_file(self):
        # Standard input as a pipe and a pipe named by /dev/fd/N (as a shell's
        # <(cat picture) names it): the result is the file's, byte for byte.
        source = self.path("source.png")
        write_picture(source, (301, 203))
        for ext in ("png", "jpg", "bmp", "tif"):
            with self.subTest(ext=ext):
                picture = self.render("picture", "--picture", source, "--text", "源", name=f"source.{ext}")
                expected = self.render("picture", "--picture", picture, "--text", "管道", name=f"file-{ext}.png")
                with open(picture, "rb") as f:
                    data = f.read()
                got = self.render("picture", "--picture", "/dev/stdin", "--text", "管道", name=f"stdin-{ext}.png",
                                  stdin=data)
                with open(got, "rb") as a, open(expected, "rb") as b:
                    self.assertTrue(a.read() == b.read(), f"{ext} from standard input")
                read, write = os.pipe()
                out = self.path(f"fd-{ext}.png")
                run = subprocess.Popen([EXE, "render", "picture", "--picture", f"/dev/fd/{read}", "--text", "管道",
                                        "--output", out], pass_fds=(read,), env=NO_DISPLAY, start_new_session=True,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                os.close(read)
                try:
                    os.write(write, data)
                except BrokenPipeError:
                    pass
                os.close(write)
                stdout, err = run.communicate(timeout=120)
                self.assertEqual((run.returncode, stdout, err), (0, b"", b""))
                with open(out, "rb") as a, open(expected, "rb") as b:
                    self.assertTrue(a.read() == b.read(), f"{ext} from /dev/fd/N")

    def test_other_formats_by_extension(self):
        expected = self.headless.after("1", "JPEG")
        jpeg = self.render("gradient", "--text", "JPEG", name="out.jpg")
        with open(jpeg, "rb") as f:
            self.assertEqual(f.read(3), b"\xff\xd8\xff")
        bmp = self.render("gradient", "--text", "JPEG", name="out.BMP")
        with open(bmp, "rb") as f:
            data = f.read()
        self.assertEqual(data[:2], b"BM")
        self.assertEqual(len(data), 54 + 640 * 480 * 3, "24-bit, no padding at 640 px")
        # Bottom-up BGR rows: row 0 of the frame is the file's last row.
        rgb = bytearray()
        for y in range(480):
            row = data[54 + (479 - y) * 640 * 3:54 + (480 - y) * 640 * 3]
            for x in range(640):
                b, g, r = row[x * 3:x * 3 + 3]
                rgb += bytes((r, g, b))
        self.assert_same(Frame(640, 480, rgb), expected, "bmp")

    def test_progress_only_on_a_terminal(self):
        source = self.path("source.png")
        write_picture(source, (64, 48))
        args = [EXE, "render", "picture", "--picture", source, "--text", "ab", "--output", self.path("t.png")]
        master, slave = pty.openpty()
        try:
            done = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave,
                                  env=NO_DISPLAY, timeout=60)
            os.close(slave)
            said = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                said += chunk
        finally:
            os.close(master)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, b"")
        for step in ("载入图片", "绘制", "保存"):
            self.assertIn(step, said.decode())
        status, out, err = textfx(*args[1:])
        self.assertEqual((status, out, err), (0, "", ""), "piped: silent")


class RenderErrorTests(Folder):
    def test_every_bad_input_is_one_line_status_1_and_writes_nothing(self):
        picture = self.path("picture.png")
        write_picture(picture, (40, 30))
        broken = self.path("broken.png")
        with open(picture, "rb") as f:
            data = f.read()
        with open(broken, "wb") as f:
            f.write(data[:len(data) // 2])
        not_picture = self.path("notes.png")
        with open(not_picture, "w") as f:
            f.write("not a picture\n")
        huge = self.path("huge.png")
        write_huge_png_header(huge, 20000, 20000)
        too_long = "x" * 1024
        too_long_pairs = "\U0001F600" * 512  # 512 characters, 1024 units
        out = self.path("out.png")

        def pic(path, *extra):
            return ["picture", "--picture", path, "--text", "ab", *extra]

        with open(self.path("plain"), "w") as f:
            f.write("a file, not a folder\n")
        long_name = "n" * 300 + ".png"
        os.symlink("loop.png", self.path("loop.png"))
        # Each reason as itself, the file named once, in the line's head: the
        # brackets hold only the system's or a library's own words.
        cases = [
            ("missing picture", pic(self.path("nowhere.png")), b"",
             f"无法读取图片 {self.path('nowhere.png')}：找不到这个文件（No such file or directory）"),
            ("picture cut short", pic(broken), b"", f"无法读取图片 {broken}：图片文件不完整，共 30 行，只有前 "),
            ("not a picture", pic(not_picture), b"", f"无法读取图片 {not_picture}：这个文件不是图片，或者已经损坏"),
            # Too large for the memory, or found out as a file cut short, as the machine's memory has it.
            ("too many pixels", pic(huge), b"", f"无法读取图片 {huge}："),
            ("a folder", pic(self.folder), b"", f"无法读取图片 {self.folder}：这是一个文件夹，不是图片文件"),
            ("a device", pic("/dev/null"), b"", "无法读取图片 /dev/null：这是特殊文件（例如设备），不是图片文件"),
            ("a picture in a circle of links", pic(self.path("loop.png")), b"",
             f"无法读取图片 {self.path('loop.png')}：路径中的符号链接太多，或者链接绕成了圈（Too many levels of symbolic links）"),
            ("a picture below a file", pic(self.path("plain/p.png")), b"",
             f"无法读取图片 {self.path('plain/p.png')}：路径中有一段不是文件夹（Not a directory）"),
            ("a picture's name too long", pic(self.path(long_name)), b"",
             "：文件名或路径太长，超出了文件系统的限制（File name too long）"),
            ("unknown extension", ["3d", "--text", "a"], b"", "无法保存 " + self.path("out.xyz") +
             "：不支持以这个扩展名保存图像，请改用 .png、.jpg 等格式\n"),
            ("no extension", ["3d", "--text", "a"], b"", "无法保存 " + self.path("out") +
             "：文件名缺少扩展名（例如 .png 或 .jpg），无法确定图像格式\n"),
            ("an output below a file", ["3d", "--text", "a"], b"",
             f"无法保存 {self.path('plain/out.png')}：路径中有一段不是文件夹（Not a directory）"),
            ("an output's name too long", ["3d", "--text", "a"], b"",
             "：文件名或路径太长，超出了文件系统的限制（File name too long）"),
            ("an output in a circle of links", ["3d", "--text", "a"], b"",
             f"无法保存 {self.path('loop.png')}：路径中的符号链接太多，或者链接绕成了圈（Too many levels of symbolic links）"),
            # There, but a file system that makes no files (for root; others may not write there): no
            # missing folder.
            ("an output in /proc", ["3d", "--text", "a"], b"", "无法保存 /proc/out.png：" +
             ("写入文件失败（No such file or directory）" if os.geteuid() == 0 else "没有写入这个文件或文件夹的权限（Permission denied）")),
            ("empty text", ["3d", "--text", ""], b"", "文字是空的"),
            ("empty stdin", ["3d", "--text", "-"], b"", "文字是空的"),
            ("only a line end", ["3d", "--text", "-"], b"\n", "文字是空的"),
            ("1024 units", ["gradient", "--text", too_long], b"", "文字太长：1024"),
            ("1024 units of pairs", ["gradient", "--text", too_long_pairs], b"", "文字太长：512 个字符"),
            ("1024 units on stdin", ["3d", "--text", "-"], too_long.encode(), "文字太长：1024"),
            ("invalid UTF-8", ["gradient", "--text", b"ab\xffcd"], b"", "不是有效的 UTF-8"),
            ("invalid UTF-8 on stdin", ["gradient", "--text", "-"], b"\xc3\x28", "不是有效的 UTF-8"),
            ("a lone surrogate in UTF-8", ["3d", "--text", b"\xed\xa0\x80"], b"", "不是有效的 UTF-8"),
            ("NUL on stdin", ["3d", "--text", "-"], b"a\0b", "NUL"),
            ("output into a missing folder", ["3d", "--text", "a"], b"",
             f"无法保存 {self.path('no/such/out.png')}：要保存到的文件夹不存在（No such file or directory）"),
            ("a line end in the name", ["3d", "--text", "a"], b"", "no\\nsuch/out.png"),
            ("a line end in the picture's name", pic(self.path("no\nwhere.png")), b"", "no\\nwhere.png"),
            ("a picture's name not UTF-8", pic(os.fsencode(self.path("pic")) + b"\xff.png"), b"",
             "文件名不是有效的 UTF-8：" + self.path("pic") + "\\xFF.png"),
            ("an output name not UTF-8", ["3d", "--text", "a"], b"", "文件名不是有效的 UTF-8：" + self.path("out") + "\\xFF.png"),
        ]
        outputs = {"unknown extension": self.path("out.xyz"), "no extension": self.path("out"),
                   "output into a missing folder": self.path("no/such/out.png"),
                   "an output below a file": self.path("plain/out.png"),
                   "an output's name too long": self.path(long_name),
                   "an output in a circle of links": self.path("loop.png"), "an output in /proc": "/proc/out.png",
                   "a line end in the name": self.path("no\nsuch/out.png"),
                   "an output name not UTF-8": os.fsencode(self.path("out")) + b"\xff.png"}
        before = sorted(os.listdir(self.folder))
        for name, args, stdin, said in cases:
            with self.subTest(name):
                target = outputs.get(name, out)
                status, stdout, err = textfx("render", *args, "--output", target, stdin=stdin)
                self.assertEqual(status, 1, err)
                self.assertEqual(stdout, "")
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("textfx: "), err)
                self.assertIn(said, err)
                named = None
                if err.startswith("textfx: 无法保存 "):
                    named = target
                elif err.startswith("textfx: 无法读取图片 "):
                    named = args[args.index("--picture") + 1]
                if isinstance(named, str) and "\n" not in named:
                    self.assertEqual(err.count(named), 1, "the file is named once: " + err)
                self.assertEqual(sorted(os.listdir(self.folder)), before, "nothing is written")

    def test_standard_input_endless_or_unreadable_is_refused_at_once(self):
        out = self.path("out.png")
        args = [EXE, "render", "3d", "--text", "-", "--output", out]
        zero = open("/dev/zero", "rb")
        folder = os.open(self.folder, os.O_RDONLY)
        self.addCleanup(zero.close)
        self.addCleanup(os.close, folder)
        yes = subprocess.Popen(["yes"], stdout=subprocess.PIPE)
        self.addCleanup(yes.wait)
        self.addCleanup(yes.kill)
        cases = [
            ("/dev/zero", {"stdin": zero}, "文字太长"),
            ("yes", {"stdin": yes.stdout}, "文字太长"),
            ("a folder", {"stdin": folder}, "标准输入是文件夹"),
            ("closed", {"stdin": subprocess.DEVNULL, "preexec_fn": lambda: os.close(0)}, "标准输入已关闭"),
        ]
        for name, given, said in cases:
            with self.subTest(name):
                done = subprocess.run(args, capture_output=True, env=NO_DISPLAY, timeout=60, **given)
                err = done.stderr.decode()
                self.assertEqual(done.returncode, 1, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(said, err)
                self.assertEqual(os.listdir(self.folder), [], "nothing is written")

    def test_a_failed_render_leaves_an_existing_file_as_it_was(self):
        out = self.path("keep.png")
        with open(out, "wb") as f:
            f.write(b"old contents")
        status, _, err = textfx("render", "picture", "--picture", self.path("nowhere.png"), "--text", "a",
                                "--output", out)
        self.assertEqual(status, 1, err)
        status, _, err = textfx("render", "3d", "--text", "x" * 2000, "--output", out)
        self.assertEqual(status, 1, err)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"old contents")
        self.assertEqual(os.listdir(self.folder), ["keep.png"], "no temporary file is left")


def write_plain_picture(path, size):
    """A large PNG made quickly: every row the same gradient, shifted by its row."""
    width, height = size
    row = bytes(channel for x in range(width) for channel in (40 + x * 215 // width, 90, 40 + x % 200))
    Frame(width, height, b"".join(row[(y % 97) * 3:] + row[:(y % 97) * 3] for y in range(height))).save_png(path)


def run_with(args, **streams):
    """The program run with the given streams; its status, stdout and stderr as bytes."""
    done = subprocess.run([EXE, *args], env=NO_DISPLAY, timeout=120, start_new_session=True,
                          **{"stdin": subprocess.DEVNULL, "stdout": subprocess.PIPE, "stderr": subprocess.PIPE,
                             **streams})
    return done.returncode, done.stdout, done.stderr


def read_terminal(master):
    said = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            return said
        if not chunk:
            return said
        said += chunk


def run_on_terminal(args, stream="stderr", **streams):
    """The program with `stream` on a pseudo-terminal: its status, its stderr when that is not the
    terminal, and all the terminal received."""
    master, slave = pty.openpty()
    try:
        with subprocess.Popen([EXE, *args], env=NO_DISPLAY, start_new_session=True,
                              **{"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
                                 "stderr": subprocess.PIPE, **streams, stream: slave}) as process:
            os.close(slave)
            said = read_terminal(master)
            err = process.stderr.read() if process.stderr else b""
            status = process.wait(timeout=120)
    finally:
        os.close(master)
    return status, err, said


class ProgressLineTests(Folder):
    """The picture job's line on a terminal shows the share of rows done."""

    STEP = "textfx: 载入图片、绘制并保存…".encode()

    def test_the_share_of_rows_done_is_redrawn_in_place_and_the_line_ends_clean(self):
        # 4000 x 1200: a few strips of rows, each told as it is written.
        source = self.path("wide.png")
        write_plain_picture(source, (4000, 1200))
        args = ["render", "picture", "-p", source, "-t", "进度", "-o", self.path("out.png")]
        status, err, said = run_on_terminal(args)
        self.assertEqual((status, err), (0, b""), said)
        self.assertTrue(said.startswith(self.STEP), said)
        # The terminal turns the line end into CR LF.
        self.assertTrue(said.endswith(b"\r\n"), said)
        redraws = said[len(self.STEP):-2].split(b"\r")
        self.assertEqual(redraws[0], b"", "nothing but the figures after the step")
        figures = [r[len(self.STEP):] for r in redraws[1:-1]]
        self.assertTrue(figures, said)
        self.assertTrue(all(r.startswith(self.STEP) for r in redraws[1:]), said)
        shares = [int(f.strip().rstrip(b"%")) for f in figures]
        self.assertTrue(all(f == b" %d%%" % n for f, n in zip(figures, shares)), figures)
        self.assertEqual(shares, sorted(set(shares)), "each figure once, growing")
        self.assertTrue(0 <= shares[0] and shares[-1] <= 100, shares)
        # The last redraw writes spaces over the last figure: the step alone stays on the line.
        self.assertEqual(redraws[-1], self.STEP + b" " * len(figures[-1]))
        self.assertEqual(said.count(b"\n"), 1)

    def test_a_failure_starts_a_line_of_its_own_after_the_progress_line(self):
        source = self.path("wide.png")
        write_plain_picture(source, (4000, 600))
        # A full disk: the job fails at its first bytes, after the step is shown.
        full = open("/dev/full", "wb")
        self.addCleanup(full.close)
        args = ["render", "picture", "-p", source, "-t", "进度", "-o", "-", "--format", "png"]
        status, err, said = run_on_terminal(args, stdout=full)
        self.assertEqual(status, 1)
        lines = said.split(b"\r\n")
        self.assertEqual(lines[-1], b"", said)
        self.assertEqual(lines[0].split(b"\r")[-1].rstrip(b" "), self.STEP, said)
        self.assertTrue(lines[1].startswith("textfx: 无法保存 标准输出：".encode()), said)
        self.assertEqual(len(lines), 3, said)

    def test_with_standard_error_a_file_or_a_pipe_nothing_is_said(self):
        source = self.path("wide.png")
        write_plain_picture(source, (4000, 600))
        args = ["render", "picture", "-p", source, "-t", "进度", "-o", self.path("out.png")]
        log = self.path("stderr.log")
        with open(log, "wb") as f:
            status, _, _ = run_with(args, stderr=f)
        self.assertEqual(status, 0)
        with open(log, "rb") as f:
            self.assertEqual(f.read(), b"")
        self.assertEqual(run_with(args), (0, b"", b""))


class StandardStreamTests(Folder):
    """`-` for the picture and the output: the same bytes as files give, through pipes."""

    FORMATS = ("png", "jpg", "bmp", "tif", "webp")

    def file_render(self, *args, name):
        out = self.path(name)
        status, stdout, err = run_with(["render", *args, "-o", out])
        self.assertEqual((status, stdout, err), (0, b"", b""), args)
        with open(out, "rb") as f:
            return f.read()

    def test_standard_output_gets_the_files_bytes_in_every_format(self):
        for fmt in self.FORMATS:
            with self.subTest(fmt=fmt):
                expected = self.file_render("3d", "-t", "流 stream", name=f"file.{fmt}")
                for output in ("-", "/dev/stdout"):
                    status, out, err = run_with(["render", "3d", "-t", "流 stream", "-o", output, "--format", fmt])
                    self.assertEqual((status, err), (0, b""), output)
                    self.assertTrue(out == expected, f"{fmt} to {output}: {len(out)} bytes, not {len(expected)}")
                # Standard output a file already holding bytes, opened to append: the picture follows them.
                target = self.path(f"after.{fmt}")
                with open(target, "wb") as f:
                    f.write(b"before\n")
                with open(target, "ab") as f:
                    status, _, err = run_with(["render", "3d", "-t", "流 stream", "-o", "-", "--format", fmt], stdout=f)
                self.assertEqual((status, err), (0, b""))
                with open(target, "rb") as f:
                    self.assertTrue(f.read() == b"before\n" + expected, f"{fmt} appended")
        self.assertEqual(sorted(os.listdir(self.folder)), sorted([f"file.{f}" for f in self.FORMATS] +
                                                                 [f"after.{f}" for f in self.FORMATS]),
                         "no temporary file is left")

    def test_the_format_option_chooses_the_format_whatever_the_name(self):
        expected = self.file_render("gradient", "-t", "格式", name="named.bmp")
        self.assertEqual(self.file_render("gradient", "-t", "格式", "--format", "BMP", name="picture.data"), expected)
        self.assertEqual(self.file_render("gradient", "-t", "格式", "--format", "bmp", name="really.png"), expected)

    def test_the_quality_changes_the_jpeg_and_the_webp(self):
        for fmt, default in (("jpg", 75), ("webp", None)):
            with self.subTest(fmt=fmt):
                sizes = {}
                pictures = {}
                for quality in (None, 10, 95):
                    extra = [] if quality is None else ["--quality", str(quality)]
                    data = self.file_render("gradient", "-t", "质量 Quality", *extra, name=f"q{quality}.{fmt}")
                    pictures[quality], sizes[quality] = data, len(data)
                self.assertLess(sizes[10], sizes[95], sizes)
                self.assertEqual(len({pictures[None], pictures[10], pictures[95]}), 3)
                if default is not None:
                    self.assertEqual(self.file_render("gradient", "-t", "质量 Quality", "--quality", str(default),
                                                      name=f"default.{fmt}"), pictures[None])
                    self.assertLess(sizes[10], sizes[None])
                    self.assertLess(sizes[None], sizes[95])
                status, out, err = run_with(["render", "gradient", "-t", "质量 Quality", "-o", "-", "--format", fmt,
                                             "--quality", "10"])
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(out, pictures[10])

    def check_picture_through_a_pipe(self, feed, redirect):
        """The picture job from standard input to standard output, in a shell's pipeline, against
        the same job from file to file: a PNG and a JPEG (made by the program) as the picture."""
        write_picture(self.path("source.png"), (301, 157))
        self.file_render("gradient", "-t", "源 source", name="source.jpg")
        for source, size in (("source.png", ["301", "157"]), ("source.jpg", ["640", "480"])):
            with self.subTest(source=source):
                expected = self.file_render("picture", "-p", self.path(source), "-t", "管道 pipe", "-w",
                                            name="expected.png")
                check = ("import hashlib, struct, sys; data = sys.stdin.buffer.read(); "
                         "assert data[:8] == b'\\x89PNG\\r\\n\\x1a\\n' and data[12:16] == b'IHDR', data[:16]; "
                         "print(*struct.unpack('>II', data[16:24]), hashlib.sha256(data).hexdigest())")
                command = (f"{feed.format(source)}{shlex.quote(EXE)} render picture -p - -t '管道 pipe' -w -o - "
                           f"--format png {redirect.format(source)}| python3 -c {shlex.quote(check)}")
                done = subprocess.run(["bash", "-o", "pipefail", "-c", command], capture_output=True,
                                      env=NO_DISPLAY, timeout=120, cwd=self.folder)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertEqual(done.stdout.decode().split(), size + [hashlib.sha256(expected).hexdigest()])

    def test_a_reader_that_leaves_early_ends_the_render_as_it_ends_cat(self):
        # 900 KB of BMP, far more than a pipe holds: the reader leaves before the end.
        for program in (shlex.quote(EXE) + " render menu -o - --format bmp", "cat /dev/zero"):
            with self.subTest(program.split()[0]):
                done = subprocess.run(["bash", "-o", "pipefail", "-c", program + " | head -c 10 > /dev/null"],
                                      capture_output=True, env=NO_DISPLAY, stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual((done.returncode, done.stderr), (128 + signal.SIGPIPE, b""))

    def test_a_picture_from_a_file_on_standard_input_to_a_pipe(self):
        self.check_picture_through_a_pipe("", "< {} ")

    def test_a_picture_through_pipes_in_and_out(self):
        self.check_picture_through_a_pipe("cat {} | ", "")

    def test_streams_that_cannot_be_used_are_refused_in_one_line(self):
        source = self.path("source.png")
        write_picture(source, (40, 30))
        render = ["render", "picture", "-p", "-", "-t", "ab", "-o", "-", "--format", "png"]
        gone_reader = os.pipe()
        os.close(gone_reader[0])
        self.addCleanup(os.close, gone_reader[1])
        not_picture = self.path("notes.txt")
        with open(not_picture, "w") as f:
            f.write("not a picture\n")
        empty = self.path("empty.png")
        open(empty, "wb").close()
        with open(source, "rb") as picture, open(not_picture, "rb") as notes, open(empty, "rb") as nothing, \
                open("/dev/full", "wb") as full:
            cases = [
                ("standard output closed", render, {"stdin": picture, "preexec_fn": lambda: os.close(1)},
                 "标准输出已关闭"),
                ("a full disk", render, {"stdin": picture, "stdout": full},
                 "无法保存 标准输出：磁盘空间不足（No space left on device）"),
                ("a full disk, a whole frame", ["render", "menu", "-o", "-", "--format", "bmp"],
                 {"stdout": full}, "无法保存 标准输出：磁盘空间不足（No space left on device）"),
                ("standard input closed", render[:-4] + ["-o", self.path("o.png")],
                 {"preexec_fn": lambda: os.close(0)}, "无法读取图片 标准输入：标准输入已关闭"),
                ("not a picture on standard input", render[:-4] + ["-o", self.path("o.png")], {"stdin": notes},
                 "无法读取图片 标准输入：这个文件不是图片"),
                ("an empty file on standard input", render[:-4] + ["-o", self.path("o.png")], {"stdin": nothing},
                 "无法读取图片 标准输入：这个文件是空的\n"),
            ]
            for name, args, streams, said in cases:
                with self.subTest(name):
                    picture.seek(0)
                    status, out, err = run_with(args, **streams)
                    err = err.decode()
                    self.assertEqual(status, 1, err)
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertIn(said, err)
                    self.assertNotIn("/proc/self/fd", err, "standard input is named as such, also in the detail")
        # A reader that has gone ends the render as it ends a filter: by SIGPIPE, without a word.
        for name, args in (("a picture", render), ("a whole frame", ["render", "menu", "-o", "-", "--format", "bmp"])):
            with self.subTest("its reader gone, " + name), open(source, "rb") as picture:
                status, out, err = run_with(args, stdin=picture, stdout=gone_reader[1])
                self.assertEqual((status, err), (-signal.SIGPIPE, b""))
        # A terminal on either side.
        with open(source, "rb") as picture:
            status, err, said = run_on_terminal(render, stream="stdout", stdin=picture)
        self.assertEqual((status, said), (1, b""))
        self.assertEqual(len(err.decode().splitlines()), 1, err.decode())
        self.assertIn("标准输出是终端", err.decode())
        status, err, said = run_on_terminal(render[:-4] + ["-o", self.path("o.png")], stream="stdin")
        self.assertEqual(status, 1)
        self.assertEqual(len(err.decode().splitlines()), 1, err.decode())
        self.assertIn("无法读取图片 标准输入：标准输入是终端", err.decode())
        self.assertEqual(sorted(os.listdir(self.folder)), ["empty.png", "notes.txt", "source.png"], "nothing is written")


def write_huge_png_header(path, width, height):
    """A PNG that claims width x height pixels, with a single row of data."""
    import struct
    import zlib

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    data = zlib.compress(b"\0" + b"\x10" * (width * 3))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b""))


class RenderTerminalTests(Folder):
    """A render started from a terminal (its controlling terminal here)
    leaves nothing behind in it."""

    def test_what_is_typed_during_a_render_is_not_shown_and_never_reaches_the_shell(self):
        output = self.path("typed.png")
        program = Program(None, terminal=True, stdin=subprocess.PIPE,
                          args=["render", "gradient", "--text", "-", "--output", output])
        self.addCleanup(program.close)
        self.addCleanup(program.process.stdin.close)
        # The render waits for its text on standard input meanwhile.
        wait_for(lambda: program.terminal_modes()[0] is False, what="the render to turn the echo off")
        program.type_in_terminal(b"echo typed\n")
        self.assertEqual(program.terminal_shows(), b"")
        wait_for(lambda: program.terminal_unread() > 0, what="the line to wait in the terminal")
        program.process.stdin.write("文字\n".encode())
        program.process.stdin.close()
        self.assertEqual(program.wait_exit(60), 0, program.stderr())
        self.assertTrue(os.path.isfile(output))
        self.assertEqual(program.terminal_modes(), (True, True))
        self.assertEqual(program.terminal_unread(), 0)


if __name__ == "__main__":
    unittest.main()
