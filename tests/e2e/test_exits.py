# SPDX-License-Identifier: MIT
"""Ways out of a save: a file that outgrows its size limit, a process killed
in the middle of writing, and the reasons told for outputs that cannot be
written. Whatever happens, the folder holds what it held before or the new
picture, never a part of one."""
import os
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

    def render(self, *args, **given):
        done = subprocess.run([EXE, "render", *args], capture_output=True, env=NO_DISPLAY, stdin=subprocess.DEVNULL,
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
        picture = self.path("picture.png")
        write_picture(picture, (320, 240))
        out, log, script = (self.path(n) for n in ("out.bmp", "log.txt", "script.txt"))
        with open(script, "w", encoding="utf-8") as f:
            f.write("\n".join(["key 50", "answer ok", f"file {picture}", "text 文字", "answer cancel",
                               "answer ok", "answer ok", f"file {out}", f"log {log}"]) + "\n")
        # The log's lines are far below the limit; the picture saved is not.
        done = subprocess.run([HEADLESS_EXE], env=dict(NO_DISPLAY, TEXTFX_SCRIPT=script), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120, preexec_fn=size_limit(self.LIMIT))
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


if __name__ == "__main__":
    unittest.main()
