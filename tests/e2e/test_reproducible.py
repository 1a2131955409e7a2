# SPDX-License-Identifier: MIT
"""Reproducible packages: `make deb` run twice on the same commit, in two
copies of the source at different paths and under different umasks, gives the
same package byte for byte, dated by the last commit; and `make dist` the same
upstream tarball."""
import hashlib
import io
import os
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from harness.source_copy import SOURCE, copy_source, last_commit_time


def members(deb):
    """Each file of the package's data, its time, its mode and a digest of its bytes."""
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        return {m.name: (m.mtime, m.mode,
                         hashlib.sha256(tar.extractfile(m).read()).hexdigest() if m.isfile() else None)
                for m in tar.getmembers()}


def archive(deb):
    """The package's own archive members (ar): names, modes, owners, sizes."""
    return subprocess.run(["ar", "tv", deb], capture_output=True, check=True, text=True).stdout.splitlines()


class ReproducibleTests(unittest.TestCase):
    def test_two_packages_from_one_commit_are_identical(self):
        if not SOURCE or not shutil.which("cpack"):
            raise RuntimeError("cannot run: TEXTFX_SOURCE or cpack missing")
        work = tempfile.mkdtemp(prefix="textfx-reproducible-")
        self.addCleanup(shutil.rmtree, work, True)
        # Different paths and lengths, so that no path of the build leaks in
        # unseen, and a desktop's group-writable umask beside the usual one, so
        # that no mode of the build does.
        copies = [copy_source(os.path.join(work, name)) for name in ("one", "second-copy")]
        umasks = (0o022, 0o002)
        env = {k: v for k, v in os.environ.items() if k not in ("SOURCE_DATE_EPOCH", "MAKEFLAGS", "MAKELEVEL")}
        jobs = str(max(1, min(6, os.cpu_count() or 2) // 2))
        builds = [subprocess.Popen(["make", "deb", f"JOBS={jobs}"], cwd=copy, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   preexec_fn=lambda mask=mask: os.umask(mask))
                  for copy, mask in zip(copies, umasks)]
        debs = []
        for copy, build in zip(copies, builds):
            log = build.communicate(timeout=900)[0].decode(errors="replace")
            self.assertEqual(build.returncode, 0, log[-4000:])
            folder = os.path.join(copy, "build-deb", "packages")
            found = [os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".deb")]
            self.assertEqual(len(found), 1, found)
            debs.append(found[0])

        with open(debs[0], "rb") as a, open(debs[1], "rb") as b:
            same = a.read() == b.read()
        if not same:
            one, two = members(debs[0]), members(debs[1])
            differ = sorted(n for n in one.keys() | two.keys() if one.get(n) != two.get(n))
            outer = [(a, b) for a, b in zip(archive(debs[0]), archive(debs[1])) if a != b]
            self.fail(f"the packages differ; in their files: {differ or 'none'}; in their archive: {outer or 'none'}")

        commit = last_commit_time(copies[0])
        times = {mtime for mtime, _, _ in members(debs[0]).values()}
        self.assertEqual(times, {commit}, "every file is dated by the last commit")

        # The upstream tarball too, made in both copies under their umasks.
        tarballs = []
        for copy, mask in zip(copies, umasks):
            done = subprocess.run(["make", "--no-print-directory", "dist"], cwd=copy, env=env, capture_output=True,
                                  stdin=subprocess.DEVNULL, preexec_fn=lambda mask=mask: os.umask(mask))
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(os.path.join(copy, done.stdout.decode().split()[-1]), "rb") as f:
                tarballs.append(f.read())
        self.assertEqual(tarballs[0], tarballs[1], "the upstream tarballs differ")


if __name__ == "__main__":
    unittest.main()
