# SPDX-License-Identifier: MIT
"""`textfx render picture` pinned to 1, 2, 3 and 4 CPUs (taskset) writes the
bytes it writes on one CPU: a photo-sized JPEG with restart markers (decoded
in bands side by side) and the same photo without them, each rendered a few
times on each count."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness.paths import EXE
from harness.pictures import picture_rgb, write_bmp

NO_DISPLAY = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
# 24 bands of rows decoded ahead (a photo of 24 MP), a few hundred strips: the
# size at which a band decoded ahead into a slot already reused shows on 4 CPUs.
WIDTH, HEIGHT = 6000, 4000
CPU_COUNTS = (1, 2, 3, 4)
RUNS = 5


def first_cpus(count):
    """The first `count` of the CPUs this process may run on (all of them where there are fewer)."""
    return sorted(os.sched_getaffinity(0))[:count]


def run(*args, cpus=None):
    pinned = ["taskset", "-c", ",".join(map(str, cpus))] if cpus else []
    done = subprocess.run([*pinned, *args], capture_output=True, env=NO_DISPLAY, start_new_session=True,
                          timeout=300)
    return done.returncode, done.stdout, done.stderr.decode(errors="replace")


class FewCpusTests(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="textfx-cpus-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def render(self, picture, output, cpus):
        status, out, err = run(EXE, "render", "picture", "--picture", picture, "--text", "核心 Cores",
                               "--wrap", "--output", output, cpus=cpus)
        self.assertEqual((status, out, err), (0, b"", ""), f"{picture} on CPUs {cpus}")
        with open(output, "rb") as f:
            return f.read()

    def test_every_cpu_count_writes_the_one_cpu_bytes(self):
        source = self.path("source.bmp")
        write_bmp(source, WIDTH, HEIGHT, picture_rgb(WIDTH, HEIGHT))
        # The photo: a JPEG of the program's own, then with a restart marker every MCU row.
        plain = self.path("plain.jpg")
        self.render(source, plain, None)
        markers = self.path("markers.jpg")
        status, data, err = run("jpegtran", "-restart", "1", plain)
        self.assertEqual((status, err), (0, ""))
        self.assertIn(b"\xff\xd0", data, "jpegtran wrote no restart marker")
        with open(markers, "wb") as f:
            f.write(data)
        for picture in (markers, plain):
            one = self.render(picture, self.path("one.png"), first_cpus(1))
            for count in CPU_COUNTS:
                cpus = first_cpus(count)
                for attempt in range(1, RUNS + 1):
                    with self.subTest(picture=os.path.basename(picture), cpus=len(cpus), run=attempt):
                        got = self.render(picture, self.path("got.png"), cpus)
                        self.assertTrue(got == one, f"{picture} on CPUs {cpus}, run {attempt}: other bytes than on one CPU")


if __name__ == "__main__":
    unittest.main()
