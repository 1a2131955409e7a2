# SPDX-License-Identifier: MIT
"""The Debian source package (debian/), built as a packager builds it:
`dpkg-buildpackage -b` in a copy of the source. The build runs the unit tests
with Debian's hardened flags and the project's -O3, lintian finds nothing to
warn about, the package holds what the install rules install, the program
unpacked from it renders like the build and opens its window from the
package's library folder, and the autopkgtest passes against the unpacked
package. Nothing is installed into the system."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness.source_copy import copy_source
from test_install import InstalledProgram

ENV = {k: v for k, v in os.environ.items()
       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "MAKEFLAGS", "MAKELEVEL", "DEB_BUILD_OPTIONS", "SOURCE_DATE_EPOCH")}


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, timeout=kw.pop("timeout", 300),
                          env=kw.pop("env", ENV), **kw)


def paragraphs(path):
    """The fields of each paragraph of a Debian control file (deb822)."""
    found, fields, name = [], {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines() + [""]:
            if line.startswith("#"):
                continue
            if not line.strip():
                if fields:
                    found.append(fields)
                fields, name = {}, None
            elif line[0] in " \t" and name:
                fields[name] += " " + line.strip()
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
    return found


def names(relation):
    """The package names in a Depends-like field, alternatives included."""
    return {re.split(r"[ (\[<]", alternative.strip())[0]
            for part in relation.split(",") if part.strip() for alternative in part.split("|")}


class DebianPackageTests(InstalledProgram):
    @classmethod
    def setUpClass(cls):
        missing = [t for t in ("dpkg-buildpackage", "dh", "lintian", "readelf") if not shutil.which(t)]
        if missing or not os.environ.get("TEXTFX_SOURCE"):
            raise RuntimeError(f"cannot run the package tests, missing: {missing or 'TEXTFX_SOURCE'}")
        super().setUpClass()
        cls.work = tempfile.mkdtemp(prefix="textfx-debian-")
        try:
            cls.source = copy_source(os.path.join(cls.work, "textfx"))
            env = dict(ENV, DEB_BUILD_OPTIONS=f"parallel={os.cpu_count() or 1}")
            done = run("dpkg-buildpackage", "-b", "-us", "-uc", cwd=cls.source, env=env, timeout=1500,
                       stdin=subprocess.DEVNULL)
            cls.log = (done.stdout + done.stderr).decode(errors="replace")
            if done.returncode != 0:
                raise RuntimeError(f"dpkg-buildpackage failed:\n{cls.log[-6000:]}")
            made = os.listdir(cls.work)
            cls.deb = os.path.join(cls.work, next(f for f in made if re.fullmatch(r"textfx_.*\.deb", f)))
            cls.changes = os.path.join(cls.work, next(f for f in made if f.endswith(".changes")))
            cls.build = os.path.join(cls.source, next(f for f in os.listdir(cls.source) if f.startswith("obj-")))
        except BaseException:
            shutil.rmtree(cls.work, ignore_errors=True)
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)
        super().tearDownClass()

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.decode().strip()

    def unpacked(self):
        root = tempfile.mkdtemp(prefix="root-", dir=self.work)
        done = run("dpkg-deb", "-x", self.deb, root)
        self.assertEqual(done.returncode, 0, done.stderr)
        return root

    def test_lintian_finds_no_errors_or_warnings(self):
        done = run("lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", self.changes)
        said = done.stdout.decode()
        self.assertEqual([line for line in said.splitlines() if line[:2] in ("E:", "W:")], [], said)
        self.assertEqual(done.returncode, 0, said + done.stderr.decode())

    def test_built_with_debians_hardening_and_the_projects_O3(self):
        compiles = [line for line in self.log.splitlines()
                    if re.match(r"/usr/bin/(c\+\+|cc|g\+\+|gcc)\s", line) and " -c " in line]
        self.assertGreater(len(compiles), 10, "the compiler's command lines are in the log")
        for line in compiles:
            flags = line.split()
            for flag in ("-fstack-protector-strong", "-D_FORTIFY_SOURCE=2", "-fstack-clash-protection",
                         "-Werror=format-security"):
                self.assertIn(flag, flags, line)
            self.assertEqual([f for f in flags if re.fullmatch(r"-O[0-3sg]?", f)][-1], "-O3", line)
        exe = os.path.join(self.unpacked(), "usr/bin/textfx")
        dynamic = run("readelf", "--dynamic", "--wide", exe).stdout.decode()
        self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW")
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.*\bPIE\b")
        self.assertIn("GNU_RELRO", run("readelf", "--program-headers", "--wide", exe).stdout.decode())
        symbols = run("readelf", "--dyn-syms", "--wide", exe).stdout.decode()
        self.assertIn("__stack_chk_fail", symbols)
        self.assertRegex(symbols, r"__\w+_chk\b", "fortified calls")

    def test_the_unit_tests_ran_in_the_build_and_no_end_to_end_test(self):
        passed = re.findall(r"100% tests passed, 0 tests failed out of (\d+)", self.log)
        self.assertEqual(len(passed), 1, "one test run in the build")
        self.assertGreater(int(passed[0]), 50)
        self.assertNotRegex(self.log, r"Test +#\d+: e2e\.")

    def test_the_fonts_are_dependencies_and_the_loaders_recommended(self):
        depends, recommends = names(self.field("Depends")), names(self.field("Recommends"))
        for library in ("libc6", "libgtk-3-0", "libgdk-pixbuf-2.0-0", "libfreetype6", "libfontconfig1"):
            self.assertIn(library, depends)
        for font in ("fonts-arphic-uming", "fonts-wqy-zenhei", "fonts-liberation2", "fonts-paratype"):
            self.assertIn(font, depends)
        loaders = {"webp-pixbuf-loader", "libavif-gdk-pixbuf", "heif-gdk-pixbuf"}
        self.assertEqual(loaders & depends, set())
        self.assertEqual(loaders & recommends, loaders)

    def test_the_package_holds_what_the_install_rules_install(self):
        prefix = tempfile.mkdtemp(prefix="prefix-", dir=self.work)
        done = run("cmake", "--install", self.build, "--prefix", prefix)
        self.assertEqual(done.returncode, 0, done.stderr)
        installed = {os.path.relpath(os.path.join(d, f), prefix) for d, _, fs in os.walk(prefix) for f in fs}
        listing = run("dpkg-deb", "-c", self.deb).stdout.decode().splitlines()
        packaged = {line.split()[5].removeprefix("./usr/") for line in listing if not line.startswith("d")}
        self.assertEqual(packaged, installed)
        self.assertEqual({line.split()[1] for line in listing}, {"root/root"})

    def test_the_unpacked_program_renders_like_the_build_and_opens_its_window(self):
        exe = os.path.join(self.unpacked(), "usr/bin/textfx")
        self.assert_renders_like_the_build(exe)
        self.assert_loads_the_display_only_for_its_window(exe)

    def test_the_autopkgtest_passes_against_the_unpacked_package(self):
        tests = [t for p in paragraphs(os.path.join(self.source, "debian/tests/control")) for t in p["Tests"].split()]
        self.assertTrue(tests)
        root = self.unpacked()
        for name in tests:
            with self.subTest(name):
                scratch = tempfile.mkdtemp(prefix="autopkgtest-", dir=self.work)
                env = dict(ENV, PATH=os.path.join(root, "usr/bin") + os.pathsep + ENV.get("PATH", ""),
                           AUTOPKGTEST_TMP=scratch)
                done = run(os.path.join(self.source, "debian/tests", name), cwd=self.source, env=env,
                           stdin=subprocess.DEVNULL)
                said = done.stdout.decode() + done.stderr.decode()
                self.assertEqual(done.returncode, 0, said)
                self.assertIn(f"textfx: {root}/usr/bin/textfx", said, "the unpacked program ran")
                self.assertEqual(done.stderr, b"", "autopkgtest fails a test that writes to stderr")


if __name__ == "__main__":
    unittest.main()
