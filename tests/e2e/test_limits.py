# SPDX-License-Identifier: MIT
"""`textfx render picture` under limits on memory and threads: at every step
of a ladder of address-space limits, and in a pids cgroup allowing 1 to 8
tasks, the render either succeeds or fails with one line and status 1; it
never aborts, never leaves a temporary file, and a limit it succeeds under
it succeeds under at every larger one. The window, in a pids cgroup too,
either shows or says in one line why it cannot."""
import os
import resource
import shutil
import subprocess
import tempfile
import unittest

from harness.frames import Frame
from harness.pictures import picture_rgb, write_bmp
from harness.waiting import stop, wait_for
from harness.xvfb import Xvfb
from harness.paths import EXE

NO_DISPLAY = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
MB = 1 << 20
# From the least the program starts in (the libraries it links take about 25 MB
# of address space) to far above the job's need.
ADDRESS_SPACE_MB = [32, 48, 64, 96, 128, 160, 192, 256, 320, 384, 512, 768, 1024, 1536, 2048, 4096]


def pids_controller():
    """A folder where a pids cgroup can be made (v2 or v1), or the reason there is none."""
    candidates = []
    for root in ("/sys/fs/cgroup", "/sys/fs/cgroup/unified"):
        try:
            with open(os.path.join(root, "cgroup.controllers")) as f:
                if "pids" in f.read().split():
                    candidates.append(root)
        except OSError:
            pass
    candidates.append("/sys/fs/cgroup/pids")
    for root in candidates:
        if os.path.isfile(os.path.join(root, "cgroup.procs")) and os.access(root, os.W_OK):
            probe = os.path.join(root, f"textfx-probe-{os.getpid()}")
            try:
                os.mkdir(probe)
            except OSError:
                continue
            usable = os.path.isfile(os.path.join(probe, "pids.max"))
            os.rmdir(probe)
            if usable:
                return root, None
    return None, "no writable pids cgroup here"


def memory_group():
    """A new memory cgroup below this process's own (v2, else v1) and the name
    of its limit file, or None and the reason there is none."""
    try:
        with open("/proc/self/cgroup") as f:
            lines = [line.rstrip("\n").split(":", 2) for line in f]
    except OSError:
        return None, None, "no /proc/self/cgroup"
    places = []
    for _, controllers, path in lines:
        if controllers == "":
            for root in ("/sys/fs/cgroup", "/sys/fs/cgroup/unified"):
                places.append((root + path, "memory.max"))
        elif "memory" in controllers.split(","):
            places.append(("/sys/fs/cgroup/memory" + path, "memory.limit_in_bytes"))
    for parent, limit in places:
        group = os.path.join(parent, f"textfx-limits-{os.getpid()}")
        try:
            os.mkdir(group)
        except OSError:
            continue
        if os.path.isfile(os.path.join(group, limit)):
            return group, limit, None
        os.rmdir(group)
    return None, None, "no memory cgroup can be made here"


def joining(group):
    """A preexec function that moves the child into `group`."""
    def join(procs=os.path.join(group, "cgroup.procs")):
        with open(procs, "w") as f:
            f.write(str(os.getpid()))
    return join


class Limits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="textfx-limits-")
        # A PNG is read a strip at a time; a BMP is loaded whole.
        width, height = 1600, 1200
        rgb = picture_rgb(width, height)
        cls.pictures = [os.path.join(cls.folder, name) for name in ("picture.png", "picture.bmp")]
        Frame(width, height, rgb).save_png(cls.pictures[0])
        write_bmp(cls.pictures[1], width, height, rgb)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    def render(self, picture, output, preexec):
        done = subprocess.run([EXE, "render", "picture", "--picture", picture, "--text", "Hello 文字",
                               "--output", output], capture_output=True, env=NO_DISPLAY, timeout=120,
                              preexec_fn=preexec, start_new_session=True)
        return done.returncode, done.stderr.decode(errors="replace")

    def check_run(self, label, output, status, err):
        """One run's outcome: 0, or 1 with one line; nothing left beside the output."""
        self.assertIn(status, (0, 1), f"{label}: status {status}, {err!r}")
        if status == 0:
            self.assertTrue(os.path.getsize(output) > 0, label)
        else:
            lines = err.splitlines()
            self.assertEqual(len(lines), 1, f"{label}: {err!r}")
            self.assertTrue(lines[0].startswith("textfx: "), f"{label}: {err!r}")
            self.assertFalse(os.path.exists(output), label)
        left = [name for name in os.listdir(self.folder) if name.startswith(".textfx-save-")]
        self.assertEqual(left, [], f"{label}: a temporary file was left")

    def check_ladder(self, outcomes):
        """Monotonic, and the most generous limit succeeds (so the ladder shows something)."""
        self.assertEqual(outcomes[-1][1], 0, outcomes)
        first = next(i for i, (_, status) in enumerate(outcomes) if status == 0)
        self.assertTrue(all(status == 0 for _, status in outcomes[first:]),
                        f"failed under a larger limit than one it succeeded under: {outcomes}")

    def test_an_address_space_limit_never_aborts_and_more_room_never_fails(self):
        for picture in self.pictures:
            outcomes = []
            for mb in ADDRESS_SPACE_MB:
                output = os.path.join(self.folder, f"as-{mb}.png")

                def cap(limit=mb * MB):
                    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

                status, err = self.render(picture, output, cap)
                self.check_run(f"{picture}, {mb} MB", output, status, err)
                outcomes.append((mb, status))
                if os.path.exists(output):
                    os.unlink(output)
            self.check_ladder(outcomes)
            # The job's own need is far below the top of the ladder: a refusal only near the bottom.
            self.assertEqual(dict(outcomes)[512], 0, (picture, outcomes))

    def test_a_pids_cgroup_of_one_to_eight_tasks_never_aborts(self):
        root, why = pids_controller()
        if not root:
            self.skipTest(why)
        group = os.path.join(root, f"textfx-limits-{os.getpid()}")
        os.mkdir(group)
        self.addCleanup(os.rmdir, group)
        outcomes = {picture: [] for picture in self.pictures}
        for tasks in range(1, 9):
            with open(os.path.join(group, "pids.max"), "w") as f:
                f.write(str(tasks))
            output = os.path.join(self.folder, f"pids-{tasks}.png")
            for picture in self.pictures:
                status, err = self.render(picture, output, joining(group))
                self.check_run(f"{picture}, pids.max {tasks}", output, status, err)
                outcomes[picture].append((tasks, status))
                if os.path.exists(output):
                    os.unlink(output)
        for ladder in outcomes.values():
            self.check_ladder(ladder)

    def test_the_window_in_a_pids_cgroup_shows_or_says_why_it_cannot(self):
        root, why = pids_controller()
        if not root:
            self.skipTest(why)
        group = os.path.join(root, f"textfx-window-{os.getpid()}")
        os.mkdir(group)
        self.addCleanup(os.rmdir, group)
        screen = Xvfb()
        self.addCleanup(screen.close)
        outcomes = []
        for tasks in range(1, 9):
            with open(os.path.join(group, "pids.max"), "w") as f:
                f.write(str(tasks))
            with tempfile.TemporaryFile() as errors:
                program = subprocess.Popen([EXE], env=screen.env, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=errors, cwd=self.folder,
                                           preexec_fn=joining(group), start_new_session=True)
                try:
                    shown = wait_for(lambda: program.poll() is not None or screen.windows(program.pid),
                                     timeout=60, what=f"the window or the end, pids.max {tasks}")
                    status = program.poll()
                    if status is None:
                        outcomes.append((tasks, "shown"))
                        continue
                finally:
                    stop(program)
                errors.seek(0)
                err = errors.read().decode(errors="replace")
            label = f"pids.max {tasks}: {shown!r}"
            self.assertEqual(status, 1, f"{label}: status {status}, {err!r}")
            lines = err.splitlines()
            self.assertEqual(len(lines), 1, f"{label}: {err!r}")
            self.assertTrue(lines[0].startswith("textfx: 无法打开窗口："), f"{label}: {err!r}")
            outcomes.append((tasks, "refused"))
        # One task is the program's own thread alone: the window's cannot be made.
        self.assertEqual(outcomes[0], (1, "refused"), outcomes)
        self.assertIn((8, "shown"), outcomes, outcomes)

    def test_a_memory_cgroup_never_kills_the_render_and_more_memory_never_fails(self):
        group, limit, why = memory_group()
        if not group:
            self.skipTest(why)
        self.addCleanup(os.rmdir, group)
        for picture in self.pictures:
            outcomes = []
            # From twice what the program takes to start (its libraries and
            # fonts, about 14 MB resident: below that any program is killed).
            for mb in (32, 48, 64, 96, 128, 256, 512):
                with open(os.path.join(group, limit), "w") as f:
                    f.write(str(mb * MB))
                output = os.path.join(self.folder, f"memory-{mb}.png")
                status, err = self.render(picture, output, joining(group))
                self.check_run(f"{picture}, {mb} MB of memory", output, status, err)
                outcomes.append((mb, status))
                if os.path.exists(output):
                    os.unlink(output)
            self.check_ladder(outcomes)


if __name__ == "__main__":
    unittest.main()
