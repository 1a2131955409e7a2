# SPDX-License-Identifier: MIT
"""Reproducible packages: `make deb` run twice on the same commit, in two
copies of the source at different paths and under different umasks, gives the
same package byte for byte, dated by the last commit, its program built with
the Debian package's hardened flags; and `make dist` the same upstream
tarball."""
import hashlib
import io
import os
import re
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
    @classmethod
    def setUpClass(cls):
        if not SOURCE or not shutil.which("cpack"):
            raise RuntimeError("cannot run: TEXTFX_SOURCE or cpack missing")
        cls.work = tempfile.mkdtemp(prefix="textfx-reproducible-")
        try:
            cls.make_debs()
        except BaseException:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise

    @classmethod
    def make_debs(cls):
        # Different paths and lengths, so that no path of the build leaks in
        # unseen, and a desktop's group-writable umask beside the usual one, so
        # that no mode of the build does.
        cls.copies = [copy_source(os.path.join(cls.work, name)) for name in ("one", "second-copy")]
        cls.umasks = (0o022, 0o002)
        cls.env = {k: v for k, v in os.environ.items() if k not in ("SOURCE_DATE_EPOCH", "MAKEFLAGS", "MAKELEVEL")}
        jobs = str(max(1, min(6, os.cpu_count() or 2) // 2))
        builds = [subprocess.Popen(["make", "deb", f"JOBS={jobs}"], cwd=copy, env=cls.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   preexec_fn=lambda mask=mask: os.umask(mask))
                  for copy, mask in zip(cls.copies, cls.umasks)]
        cls.debs, cls.logs = [], []
        for copy, build in zip(cls.copies, builds):
            log = build.communicate(timeout=900)[0].decode(errors="replace")
            if build.returncode != 0:
                raise RuntimeError(f"make deb failed:\n{log[-4000:]}")
            folder = os.path.join(copy, "build-deb", "packages")
            found = [os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".deb")]
            if len(found) != 1:
                raise RuntimeError(f"make deb made {found}")
            cls.debs.append(found[0])
            cls.logs.append(log)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_two_packages_from_one_commit_are_identical(self):
        debs = self.debs
        with open(debs[0], "rb") as a, open(debs[1], "rb") as b:
            same = a.read() == b.read()
        if not same:
            one, two = members(debs[0]), members(debs[1])
            differ = sorted(n for n in one.keys() | two.keys() if one.get(n) != two.get(n))
            outer = [(a, b) for a, b in zip(archive(debs[0]), archive(debs[1])) if a != b]
            self.fail(f"the packages differ; in their files: {differ or 'none'}; in their archive: {outer or 'none'}")

        commit = last_commit_time(self.copies[0])
        times = {mtime for mtime, _, _ in members(debs[0]).values()}
        self.assertEqual(times, {commit}, "every file is dated by the last commit")

    def test_the_quick_package_is_hardened_as_the_debian_one_is(self):
        """The flags dpkg-buildflags gives the Debian build (debian/hardening.mk)
        are the quick build's: every compile has them, and the program shows
        them (PIE, immediate binding, read-only relocations, the stack
        protector and fortified calls)."""
        def debian(name):
            asked = (b"include debian/hardening.mk\nflags:\n\t@DEB_BUILD_MAINT_OPTIONS='$(DEB_BUILD_MAINT_OPTIONS)'"
                     b" DEB_CXXFLAGS_MAINT_APPEND='$(DEB_CXXFLAGS_MAINT_APPEND)' dpkg-buildflags --get " + name + b"\n")
            return subprocess.run(["make", "--no-print-directory", "-s", "-f", "-", "flags"], cwd=SOURCE, input=asked,
                                  capture_output=True, env=self.env, check=True).stdout.decode().split()
        # CMake has no preprocessor's flags: they follow the compiler's, as debhelper passes them.
        wanted = debian(b"CXXFLAGS")
        preprocessor = debian(b"CPPFLAGS")
        self.assertIn("-D_FORTIFY_SOURCE=2", preprocessor)
        self.assertIn("-fstack-protector-strong", wanted)
        self.assertIn("-fstack-clash-protection", wanted)
        with open(os.path.join(self.copies[0], "build-deb", "CMakeCache.txt"), encoding="utf-8") as f:
            cache = f.read()
        flags = re.search(r"^CMAKE_CXX_FLAGS:STRING=(.*)$", cache, re.M).group(1).split()
        prefix_map = [f for f in wanted if f.startswith("-ffile-prefix-map=")]
        self.assertEqual([f for f in flags if not f.startswith("-ffile-prefix-map=")],
                         [f for f in wanted if f not in prefix_map] + preprocessor)
        self.assertIn("CMAKE_EXE_LINKER_FLAGS:STRING=-Wl,-z,relro -Wl,-z,now", cache)
        root = os.path.join(self.work, "unpacked")
        subprocess.run(["dpkg-deb", "-x", self.debs[0], root], check=True)
        exe = os.path.join(root, "usr/bin/textfx")
        read = lambda *args: subprocess.run(["readelf", "--wide", *args, exe], capture_output=True,
                                            check=True).stdout.decode()
        self.assertRegex(read("--dynamic"), r"\(FLAGS\)\s+BIND_NOW")
        self.assertRegex(read("--dynamic"), r"\(FLAGS_1\)\s+Flags:.*\bPIE\b")
        self.assertIn("GNU_RELRO", read("--program-headers"))
        self.assertIn("__stack_chk_fail", read("--dyn-syms"))
        self.assertRegex(read("--dyn-syms"), r"__\w+_chk\b", "fortified calls")

    def test_the_upstream_tarball_is_the_same_from_both_copies(self):
        tarballs = []
        for copy, mask in zip(self.copies, self.umasks):
            done = subprocess.run(["make", "--no-print-directory", "dist"], cwd=copy, env=self.env, capture_output=True,
                                  stdin=subprocess.DEVNULL, preexec_fn=lambda mask=mask: os.umask(mask))
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(os.path.join(copy, done.stdout.decode().split()[-1]), "rb") as f:
                tarballs.append(f.read())
        self.assertEqual(tarballs[0], tarballs[1], "the upstream tarballs differ")


if __name__ == "__main__":
    unittest.main()
