# SPDX-License-Identifier: MIT
"""Ways out of a save: a file that outgrows its size limit, a process killed
in the middle of writing, and the reasons told for outputs that cannot be
written. Whatever happens, the folder holds what it held before or the new
picture, never a part of one."""
import os
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness.frames import Frame
from harness.paths import EXE, HEADLESS_EXE
from harness.waiting import wait_for

NO_DISPLAY = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


def write_picture(path, size):
    """A PNG of colours that change from pixel to pixel, none black."""
    width, height = size
    rgb = bytes(channel for y in range(height) for x in range(width)
                for channel in (40 + x * 215 // width, 40 + y * 215 // height, 40 + (x * 7 + y * 13) % 215))
    Frame(width, height, rgb).save_png(path)


def size_limit(limit):
    """For preexec_fn: files may grow to `limit` bytes (ulimit -f)."""
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="textfx-exits-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def render(self, *args, env=NO_DISPLAY, **given):
        done = subprocess.run([EXE, "render", *args], capture_output=True, env=env, stdin=subprocess.DEVNULL,
                              start_new_session=True, timeout=120, **given)
        return done.returncode, done.stderr.decode(errors="replace")


class SizeLimitTests(Folder):
    """A file size limit ends the write with a reason, not the program with
    SIGXFSZ and a half-written file beside the target."""

    LIMIT = 1000

    def test_render_tells_the_limit_and_leaves_nothing(self):
        picture = self.path("picture.png")
        write_picture(picture, (320, 240))
        jobs = {f"{effect} {ext}": args + ["--output", self.path("out." + ext)]
                for ext in ("png", "jpg", "bmp", "tif", "webp")
                for effect, args in (("gradient", ["gradient", "--text", "文字 text"]),
                                     ("picture", ["picture", "--picture", picture, "--text", "文字"]))}
        for name, args in jobs.items():
            with self.subTest(name):
                status, err = self.render(*args, preexec_fn=size_limit(self.LIMIT))
                self.assertEqual(status, 1, err)
                self.assertIn("文件超出了大小限制", err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertEqual(os.listdir(self.folder), ["picture.png"])

    def test_the_windows_save_tells_the_limit_and_leaves_nothing(self):
        # The window holds a copy of the picture file, which the limit counts
        # too: one colour, a few hundred bytes of PNG, for a BMP of 230 KB.
        picture = self.path("picture.png")
        Frame(320, 240, bytes((200, 120, 60)) * (320 * 240)).save_png(picture)
        limit = 20000
        self.assertLess(os.path.getsize(picture), limit)
        out, log, script = (self.path(n) for n in ("out.bmp", "log.txt", "script.txt"))
        with open(script, "w", encoding="utf-8") as f:
            f.write("\n".join(["key 50", "answer ok", f"file {picture}", "text 文字", "answer cancel",
                               "answer ok", "answer ok", f"file {out}", f"log {log}"]) + "\n")
        # The log's lines are far below the limit; the picture saved is not.
        done = subprocess.run([HEADLESS_EXE], env=dict(NO_DISPLAY, TEXTFX_SCRIPT=script), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120, preexec_fn=size_limit(limit))
        with open(log, encoding="utf-8") as f:
            said = f.read()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("idle", said)
        self.assertIn("文件超出了大小限制", said)
        self.assertFalse(os.path.exists(out))
        self.assertEqual([n for n in os.listdir(self.folder) if n.startswith(".")], [])


def write_large_picture(path, size):
    """A PNG of `size` with fine detail, made quickly: one long row of bytes
    shifted from row to row."""
    import struct
    import zlib
    width, height = size
    base = bytes((i * 37 + (i // 3) * 11) % 200 + 40 for i in range(width * 3 + 3 * 97))
    raw = b"".join(b"\0" + base[3 * (y % 97):3 * (y % 97) + width * 3] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


class KillTests(Folder):
    """A save killed where no clean-up can run (SIGKILL, as the OOM killer
    sends) leaves the old file as it was and nothing beside it."""

    @classmethod
    def setUpClass(cls):
        cls.pictures = tempfile.mkdtemp(prefix="textfx-exits-pictures-")
        cls.picture = os.path.join(cls.pictures, "large.png")
        write_large_picture(cls.picture, (4000, 3000))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.pictures, True)

    def open_in_folder(self, pid):
        """The files of the folder that process `pid` has open (a nameless one as "#inode (deleted)")."""
        names = []
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                try:
                    target = os.readlink(f"/proc/{pid}/fd/{fd}")
                except FileNotFoundError:
                    continue
                if target.startswith(self.folder + "/"):
                    names.append(target)
        except FileNotFoundError:
            pass
        return names

    def test_a_kill_during_the_save_leaves_the_old_file_alone(self):
        # PNG is written as the rows come, over the whole job; WebP at the end
        # of a whole-picture save.
        for ext in ("png", "webp"):
            with self.subTest(ext):
                out = self.path("out." + ext)
                with open(out, "wb") as f:
                    f.write(b"old contents")
                job = subprocess.Popen([EXE, "render", "picture", "--picture", self.picture, "--text", "文字",
                                        "--output", out], env=NO_DISPLAY, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
                try:
                    wait_for(lambda: self.open_in_folder(job.pid) or job.poll() is not None, timeout=60, interval=0.002,
                             what="the save to begin")
                    job.send_signal(signal.SIGKILL)
                finally:
                    job.kill()
                    job.wait()
                self.assertEqual(job.returncode, -signal.SIGKILL, "killed during the save, not after it")
                self.assertEqual(os.listdir(self.folder), ["out." + ext])
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"old contents")
                os.remove(out)


def loaders_cache_without(formats, path):
    """A copy of gdk-pixbuf's loaders cache without the loaders whose entries name any of `formats`."""
    cache = subprocess.run(["pkg-config", "--variable=gdk_pixbuf_cache_file", "gdk-pixbuf-2.0"],
                           capture_output=True, text=True, check=True).stdout.strip()
    with open(cache) as f:
        entries = f.read().split("\n\n")
    kept = [e for e in entries if not any(f'"{name}"' in e for name in formats)]
    assert len(kept) == len(entries) - len(formats), "each format has its loader in the cache"
    with open(path, "w") as f:
        f.write("\n\n".join(kept))


def own_file_system(folder, argv, options="", old_file=None):
    """`argv` run where `folder` is a file system of its own, in a user and mount namespace of its
    own (no root needed): a tmpfs mounted with `options` ("size=64k"; "ro" makes the mount
    read-only once `old_file` is put in it). Returns the command, to be run as any other."""
    read_only = "ro" if "ro" in options.split(",") else ""
    sizes = ",".join(o for o in options.split(",") if o and o != "ro") or "size=50%"
    script = ('mount -t tmpfs -o "$2" none "$1" && { [ -z "$4" ] || echo old > "$1/$4"; } && '
              '{ [ -z "$3" ] || mount -o remount,bind,ro "$1"; } && shift 4 && exec "$@"')
    return ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script, "sh", folder, sizes, read_only,
            old_file or "", *argv]


def own_file_systems_allowed():
    """Whether this system lets a process make a user namespace (and so a file system of its own)."""
    return subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "true"], capture_output=True).returncode == 0


class ReasonTests(Folder):
    """Each output or picture that cannot be used is told for what it is, in
    Chinese, and nothing is written."""

    def test_outputs_that_cannot_be_written_say_why(self):
        picture = self.path("picture.png")
        wide, high = self.path("wide.png"), self.path("high.png")
        write_large_picture(wide, (65501, 2))
        write_large_picture(high, (2, 16384))
        os.mkdir(self.path("folder"))
        os.symlink("nowhere/x.png", self.path("dangling.png"))
        write_picture(picture, (40, 30))
        cases = [
            ("a folder", ["3d", "--text", "a"], "folder", "这是一个文件夹"),
            ("a folder named like a file", ["3d", "--text", "a"], "folder/", "这是一个文件夹"),
            ("an ICO of 640 x 480", ["3d", "--text", "a"], "x.ico", "ICO 图像的宽和高最多 256 像素"),
            ("a CUR of 640 x 480", ["gradient", "--text", "a"], "x.cur", "ICO 图像的宽和高最多 256 像素"),
            ("a JPEG 65501 wide", ["picture", "--picture", wide, "--text", "a"], "x.jpg", "最多 65500 像素"),
            ("a WebP 16384 high", ["picture", "--picture", high, "--text", "a"], "x.webp", "最多 16383 像素"),
        ]
        before = sorted(os.listdir(self.folder))
        for name, args, output, said in cases:
            with self.subTest(name):
                status, err = self.render(*args, "--output", self.path(output))
                self.assertEqual(status, 1, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(said, err)
                self.assertNotIn("原有文件保持不变", err)
                self.assertEqual(sorted(os.listdir(self.folder)), before, "nothing is written")
                self.assertEqual(os.listdir(self.path("folder")), [])
        with self.subTest("a link that leads nowhere"):
            status, err = self.render("3d", "--text", "a", "--output", self.path("dangling.png"))
            self.assertEqual(status, 1, err)
            self.assertNotIn("原有文件保持不变", err, "there was no file to keep")
            self.assertEqual(sorted(os.listdir(self.folder)), before)

    def test_the_file_systems_own_reasons_are_told_as_themselves(self):
        if not own_file_systems_allowed():
            self.skipTest("this system allows no user namespace, so no read-only or full file system without root")
        place = self.path("place")
        os.mkdir(place)
        out = os.path.join(place, "out.png")
        menu = ["render", "menu", "--format", "bmp", "--output"]  # 900 KB
        cases = [
            ("read-only", "ro", None, [EXE, *menu, out], {},
             f"textfx: 无法保存 {out}：这里的文件系统是只读的，不能写入（Read-only file system）\n"),
            ("read-only, over a file", "ro", "out.png", [EXE, *menu, out], {},
             f"textfx: 无法保存 {out}：这里的文件系统是只读的，不能写入，原有文件保持不变（Read-only file system）\n"),
            ("full", "size=64k", None, [EXE, *menu, out], {},
             f"textfx: 无法保存 {out}：磁盘空间不足（No space left on device）\n"),
            ("full, over a file", "size=64k", "out.png", [EXE, *menu, out], {},
             f"textfx: 无法保存 {out}：磁盘空间不足，原有文件保持不变（No space left on device）\n"),
            # A BMP to a pipe goes through a temporary file first.
            ("a full temporary folder", "size=64k", None, [EXE, *menu, "-"], {"TMPDIR": place},
             f"textfx: 无法保存 标准输出：临时文件夹 {place} 无法使用：磁盘空间不足（No space left on device）\n"),
        ]
        for name, options, old, argv, env, said in cases:
            with self.subTest(name):
                done = subprocess.run(own_file_system(place, argv, options, old), capture_output=True,
                                      env=dict(NO_DISPLAY, **env), stdin=subprocess.DEVNULL, timeout=120)
                self.assertEqual((done.returncode, done.stderr.decode()), (1, said))
                self.assertEqual(done.stdout, b"")
        # The window says it too.
        log, script = self.path("log.txt"), self.path("script.txt")
        picture = self.path("picture.png")
        write_picture(picture, (40, 30))
        with open(script, "w", encoding="utf-8") as f:
            f.write("\n".join(["key 50", "answer ok", f"file {picture}", "text 文字", "answer cancel",
                               "answer ok", "answer ok", f"file {out}", "answer ok", "answer cancel",
                               f"log {log}"]) + "\n")
        done = subprocess.run(own_file_system(place, [HEADLESS_EXE], "ro"), env=dict(NO_DISPLAY, TEXTFX_SCRIPT=script),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(log, encoding="utf-8") as f:
            self.assertIn("message 提示 ok 图像没有保存：这里的文件系统是只读的，不能写入。", f.read())

    def test_a_folder_that_may_not_be_written_is_told_so(self):
        locked = self.path("locked")
        os.mkdir(locked, 0o555)
        out = os.path.join(locked, "out.png")
        # Root may write anywhere: the program runs as nobody then.
        become = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
        os.chmod(self.folder, 0o755)
        done = subprocess.run([*become, EXE, "render", "3d", "--text", "a", "--output", out], capture_output=True,
                              env=NO_DISPLAY, stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual((done.returncode, done.stderr.decode()),
                         (1, f"textfx: 无法保存 {out}：没有写入这个文件或文件夹的权限（Permission denied）\n"))
        self.assertEqual(os.listdir(locked), [])

    def test_a_picture_whose_loader_is_missing_names_the_package_that_adds_it(self):
        webp, avif, heif = self.path("p.webp"), self.path("p.avif"), self.path("p.heic")
        for made in (webp, avif):
            status, err = self.render("3d", "--text", "图", "--output", made)
            self.assertEqual(status, 0, err)
        with open(heif, "wb") as f:  # the file type box of a HEIC file, and what follows cut off
            f.write(b"\0\0\0\x18ftypheic\0\0\0\0mif1heic\0\0\0\x08meta")
        cache = self.path("loaders.cache")
        loaders_cache_without(["webp", "avif", "heif"], cache)
        out = self.path("out.png")
        cases = [(webp, "WebP", "webp-pixbuf-loader"), (avif, "AVIF", "libavif-gdk-pixbuf"),
                 (heif, "HEIF", "heif-gdk-pixbuf")]
        for picture, format, package in cases:
            with self.subTest(format):
                status, err = self.render("picture", "--picture", picture, "--text", "a", "--output", out,
                                          env=dict(NO_DISPLAY, GDK_PIXBUF_MODULE_FILE=cache))
                self.assertEqual(status, 1, err)
                self.assertIn(f"无法读取图片 {picture}：这是 {format} 图片，这台电脑上无法读取：请安装软件包 {package}", err)
                self.assertFalse(os.path.exists(out))
        # With the loaders, the same files are read (or, the cut-off one, told as damaged).
        for picture in (webp, avif):
            status, err = self.render("picture", "--picture", picture, "--text", "a", "--output", out)
            self.assertEqual(status, 0, err)
        status, err = self.render("picture", "--picture", heif, "--text", "a", "--output", out)
        self.assertIn("不是图片，或者已经损坏", err)


def write_noise(path, size):
    """A PNG of random pixels, the hardest picture for an encoder."""
    import struct
    import zlib
    width, height = size
    raw = b"".join(b"\0" + os.urandom(width * 3) for _ in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


class WholePictureSaveTests(Folder):
    """A save that needs the whole picture (WebP) begins only where its
    expected need fits, and that need is not less than it takes."""

    SIZE = (3000, 2000)
    DENSE = "鬱" * 300  # wrapped: ink all over the picture, many edges to code

    def expected_need(self, picture, output):
        """The need the program expects, in bytes: from its refusal with memory for the picture alone."""
        pixels = self.SIZE[0] * self.SIZE[1]
        status, err = self.render("picture", "--picture", picture, "--text", "a", "--output", output,
                                  env=dict(NO_DISPLAY, TEXTFX_AVAILABLE_MEMORY=str(6 * pixels)))
        self.assertEqual(status, 1, err)
        need = re.search("图像太大，保存它需要约 ([0-9]+) MB 内存，这台电脑只有 [0-9]+ MB 可用", err)
        self.assertTrue(need, err)
        self.assertEqual(os.listdir(self.folder), ["noise.png"], "refused before any file was made")
        return int(need.group(1)) << 20

    def test_the_expected_need_covers_a_measured_save(self):
        picture, output = self.path("noise.png"), self.path("out.webp")
        write_noise(picture, self.SIZE)
        need = self.expected_need(picture, output)
        job = subprocess.Popen([EXE, "render", "picture", "--picture", picture, "--text", self.DENSE, "--wrap",
                                "--output", output], env=NO_DISPLAY, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(job.stderr.close)

        def resident_at_save():
            # Once the save's file is open, the picture and what the job holds are in memory.
            try:
                for fd in os.listdir(f"/proc/{job.pid}/fd"):
                    if os.readlink(f"/proc/{job.pid}/fd/{fd}").startswith(output.rsplit("/", 1)[0] + "/#") or \
                            ".textfx-save-" in os.readlink(f"/proc/{job.pid}/fd/{fd}"):
                        # The peak from here on: the load's own may have been higher.
                        with open(f"/proc/{job.pid}/clear_refs", "w") as f:
                            f.write("5")
                        with open(f"/proc/{job.pid}/status") as f:
                            return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:")) * 1024
            except (FileNotFoundError, ProcessLookupError):
                pass
            return None
        before = wait_for(resident_at_save, timeout=60, interval=0.001, what="the save to begin")
        _, status, usage = os.wait4(job.pid, 0)
        job.returncode = status
        self.assertEqual(status, 0, job.stderr.read())
        took = usage.ru_maxrss * 1024 - before
        self.assertLessEqual(took, need, f"the save took {took >> 20} MB above the picture, {need >> 20} MB expected")
        self.assertTrue(os.path.getsize(output) > 0)


class WindowTests(Folder):
    """A window that cannot open says why in Chinese, the system's or the
    toolkit's words in brackets, in one line, with status 1."""

    def test_each_reason_the_window_cannot_open(self):
        unused = next(n for n in range(99, 200) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
        alone = self.path("textfx")  # the program without its display module beside it
        shutil.copy(EXE, alone)
        broken = os.path.join(self.folder, "broken")
        os.mkdir(broken)
        shutil.copy(EXE, broken)
        with open(os.path.join(broken, "textfx-gtk.so"), "w") as f:
            f.write("not a module\n")
        cases = [
            ("no display", EXE, {}, "找不到显示窗口的图形界面：DISPLAY 和 WAYLAND_DISPLAY 都没有设置\n"),
            ("a display nobody serves", EXE, {"DISPLAY": f":{unused}", "GDK_BACKEND": "x11"},
             f"无法连接到图形界面 :{unused}"),
            ("the module missing", alone, {"DISPLAY": f":{unused}"},
             f"缺少程序的显示模块 {self.folder}/../lib/"),  # where an installed program has it
            ("the module broken", os.path.join(broken, "textfx"), {"DISPLAY": f":{unused}"},
             f"程序的显示模块 {broken}/textfx-gtk.so 无法载入，它已经损坏或者不属于这个版本（"),
        ]
        for name, program, env, said in cases:
            with self.subTest(name):
                done = subprocess.run([program], env=dict(NO_DISPLAY, **env), stdin=subprocess.DEVNULL,
                                      capture_output=True, start_new_session=True, timeout=60)
                err = done.stderr.decode(errors="replace")
                lines = err.splitlines()
                self.assertEqual(done.returncode, 1, lines)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(err.startswith("textfx: 无法打开窗口：" + said), lines)
                self.assertNotRegex(err, "[a-z]{3,} [a-z]{3,} [a-z]{3,}（", "no English of the program's own")


if __name__ == "__main__":
    unittest.main()
