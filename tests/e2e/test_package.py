# SPDX-License-Identifier: MIT
"""The Debian source package (debian/), built as a buildd builds it: the
upstream tarball made by `make dist` in a copy of the source, then
`dpkg-buildpackage` (source and binary) there as an unprivileged user (when
these tests run as root, as nobody, with no home), so that no unit test in
the build passes only for root. The build runs the unit tests with Debian's
hardened flags and the project's -O3 and says nothing alarming, lintian
finds nothing to warn about in the source or the binary package, the package
holds what the install rules install, depends on the library the program
opens at run time, the program unpacked from it renders like the build and
opens its window from the package's library folder, and the autopkgtests
pass against the unpacked package and fail against broken copies of it. The
set-up script installs what debian/control names. Nothing is installed into
the system."""
import gzip
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from harness.source_copy import SOURCE, copy_source, last_commit_time
from test_install import INSTALLED, MULTIARCH, InstalledProgram

ENV = {k: v for k, v in os.environ.items()
       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "MAKEFLAGS", "MAKELEVEL", "DEB_BUILD_OPTIONS", "SOURCE_DATE_EPOCH")}


# A buildd's environment: no home to write to (debhelper gives the build
# one of its own) and the build's own locale.
BUILDER_ENV = dict(ENV, HOME="/nonexistent", LC_ALL="C.UTF-8")
NOBODY = 65534


def unprivileged(folder):
    """How to run a command as a user who is not root: as nobody when these
    tests run as root (owning `folder`, the build's), as this user otherwise."""
    if os.geteuid() != 0:
        return {}
    # The copies' histories their own, not borrowed from a source nobody
    # may not be able to read.
    for name in os.listdir(folder):
        alternates = os.path.join(folder, name, ".git/objects/info/alternates")
        if os.path.exists(alternates):
            subprocess.run(["git", "repack", "-a", "-d", "-q"], cwd=os.path.join(folder, name), check=True, timeout=120)
            os.remove(alternates)
    above = os.path.dirname(os.path.abspath(folder))
    while True:
        if not os.stat(above).st_mode & 0o001:
            raise RuntimeError(f"nobody cannot reach the build under {above}: set TMPDIR to a folder open to all")
        if above == os.path.dirname(above):
            break
        above = os.path.dirname(above)
    for parent, folders, files in os.walk(folder):
        for name in [parent] + [os.path.join(parent, f) for f in folders + files]:
            os.lchown(name, NOBODY, NOBODY)

    def drop():
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)
    return {"preexec_fn": drop}


def upstream_version():
    """The version of the upstream release: the changelog's, less the Debian revision."""
    version = run("dpkg-parsechangelog", "-l", os.path.join(SOURCE, "debian/changelog"), "-SVersion")
    return version.stdout.decode().strip().rpartition("-")[0]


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


def names(relation, tests=None):
    """The package names in a Depends-like field, alternatives included; with
    `tests` True or False, only the entries marked <!nocheck> or the others."""
    return {re.split(r"[ (\[<]", alternative.strip())[0]
            for part in relation.split(",") if part.strip() and tests in (None, "<!nocheck>" in part)
            for alternative in part.split("|")}


def reject_packages_fonts(config, *packages):
    """A fontconfig configuration, written to `config`: the system's, with
    the font files of `packages` left out, as if they were not installed."""
    listed = run("dpkg", "-L", *packages).stdout.decode().split()
    fonts = [f for f in listed if f.endswith((".ttf", ".ttc", ".otf"))]
    assert fonts, f"no font files in {packages}"
    globs = "".join(f"<glob>{f}</glob>" for f in fonts)
    with open(config, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0"?>\n<fontconfig><include ignore_missing="no">/etc/fonts/fonts.conf</include>'
                f"<selectfont><rejectfont>{globs}</rejectfont></selectfont></fontconfig>\n")
    return config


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
            cls.commit_time = last_commit_time(cls.source)  # while git still trusts the copy's owner
            as_builder = unprivileged(cls.work)
            # The upstream tarball by its Debian name beside the tree, as a
            # sponsor has it from the release.
            done = run("make", "--no-print-directory", "dist", cwd=cls.source, env=BUILDER_ENV, **as_builder)
            if done.returncode != 0:
                raise RuntimeError(f"make dist failed: {(done.stdout + done.stderr).decode(errors='replace')}")
            made = done.stdout.decode().split()[-1]
            cls.orig = os.path.join(cls.work, f"textfx_{upstream_version()}.orig.tar.xz")
            os.rename(os.path.join(cls.source, made), cls.orig)
            shutil.rmtree(os.path.join(cls.source, os.path.dirname(made)))
            env = dict(BUILDER_ENV, DEB_BUILD_OPTIONS=f"parallel={min(8, os.cpu_count() or 1)}")
            done = run("dpkg-buildpackage", "-us", "-uc", cwd=cls.source, env=env, timeout=1500,
                       stdin=subprocess.DEVNULL, **as_builder)
            cls.log = (done.stdout + done.stderr).decode(errors="replace")
            if done.returncode != 0:
                raise RuntimeError(f"dpkg-buildpackage failed:\n{cls.log[-6000:]}")
            made = os.listdir(cls.work)
            cls.deb = os.path.join(cls.work, next(f for f in made if re.fullmatch(r"textfx_.*\.deb", f)))
            cls.changes = os.path.join(cls.work, next(f for f in made if f.endswith(".changes")))
            cls.dsc = os.path.join(cls.work, next(f for f in made if f.endswith(".dsc")))
            cls.debian_tarball = os.path.join(cls.work, next(f for f in made if f.endswith(".debian.tar.xz")))
            cls.build = os.path.join(cls.source, next(f for f in os.listdir(cls.source) if f.startswith("obj-")))
            cls.builder = os.stat(cls.build).st_uid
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
        # The .changes names the source package and the binary ones: lintian
        # checks them all.
        with open(self.changes, encoding="utf-8") as f:
            listed = f.read()
        for made in (self.dsc, self.orig, self.debian_tarball, self.deb):
            self.assertIn(os.path.basename(made), listed)
        done = run("lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", self.changes)
        said = done.stdout.decode()
        self.assertEqual([line for line in said.splitlines() if line[:2] in ("E:", "W:")], [], said)
        self.assertEqual(done.returncode, 0, said + done.stderr.decode())

    def test_the_source_package_is_the_tree_git_has(self):
        tracked = run("git", "ls-files", cwd=SOURCE).stdout.decode().splitlines()
        tracked = {name for name in tracked if os.path.lexists(os.path.join(SOURCE, name))}
        # The upstream tarball: the tree but debian/, under textfx-VERSION/,
        # owned by 0 and dated by the last commit ...
        version = upstream_version()
        with tarfile.open(self.orig) as tar:
            members = [m for m in tar.getmembers() if not m.isdir()]
        self.assertEqual({m.name for m in members}, {f"textfx-{version}/{n}" for n in tracked
                                                     if not n.startswith("debian/")})
        self.assertEqual({(m.uid, m.gid, m.mtime) for m in members}, {(0, 0, self.commit_time)})
        # ... whose version is the program's.
        with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
            self.assertIn(f"project(textfx VERSION {version} ", f.read())
        # The Debian tarball: debian/ (less what dpkg-source leaves out of
        # every source package: git's own files).
        with tarfile.open(self.debian_tarball) as tar:
            packed = {m.name for m in tar.getmembers() if not m.isdir()}
        self.assertEqual(packed, {n for n in tracked if n.startswith("debian/")
                                  and not os.path.basename(n).startswith(".git")})
        # debian/'s own files are files, not links into the tree.
        for name in ("debian/changelog", "debian/copyright", "debian/control"):
            self.assertFalse(os.path.islink(os.path.join(SOURCE, name)), name)

    def test_built_by_a_user_who_is_not_root_with_every_unit_test_run(self):
        self.assertNotEqual(self.builder, 0)
        # The tests that differ by user ran, and none was skipped but for
        # what a build cannot declare (a memory cgroup of its own).
        self.assertRegex(self.log, r"Test +#\d+: PictureSave\.RefusesToReplaceWhatItMayNotWrite \.+ +Passed")
        skipped = set(re.findall(r"^\s*\d+ - (\S+) \(Skipped\)$", self.log, re.M))
        self.assertTrue(skipped <= {"PictureSaveMemory.InAMemoryCgroupEverySaveEndsWellInsteadOfBeingKilled"}, skipped)

    def test_a_passing_build_says_nothing_alarming(self):
        for alarm in ("MEMORY-ERROR", "failed to allocate", "CRITICAL", "Segmentation fault", "core dumped"):
            self.assertNotIn(alarm, self.log)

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

    def test_it_depends_on_the_library_the_program_opens_by_its_soname(self):
        # The SONAME built into the program, the package that holds that
        # library here, and its own dependency line (shlibs) for it.
        with open(os.path.join(self.unpacked(), "usr/bin/textfx"), "rb") as f:
            sonames = set(re.findall(rb"\blibtiff\.so\.[0-9]+\b", f.read()))
        self.assertEqual(len(sonames), 1, sonames)
        soname = sonames.pop().decode()
        owner = run("dpkg-query", "--search", f"/usr/lib/{MULTIARCH}/{soname}").stdout.decode()
        package = owner.partition(": ")[0]
        self.assertTrue(package, owner)
        shlibs = run("dpkg-query", "--control-show", package, "shlibs").stdout.decode().splitlines()
        name, _, number = soname.partition(".so.")
        wanted = [line.split(" ", 2)[2] for line in shlibs if line.startswith(f"{name} {number} ")]
        self.assertEqual(len(wanted), 1, shlibs)
        self.assertIn(wanted[0], [d.strip() for d in self.field("Depends").split(",")])
        # ... and no hand-written line in debian/control says it.
        _, program = paragraphs(os.path.join(SOURCE, "debian/control"))
        self.assertNotIn(package.partition(":")[0], names(program["Depends"]))

    def test_the_package_holds_what_the_install_rules_install(self):
        prefix = tempfile.mkdtemp(prefix="prefix-", dir=self.work)
        done = run("cmake", "--install", self.build, "--prefix", prefix)
        self.assertEqual(done.returncode, 0, done.stderr)
        installed = {os.path.relpath(os.path.join(d, f), prefix) for d, _, fs in os.walk(prefix) for f in fs}
        listing = run("dpkg-deb", "-c", self.deb).stdout.decode().splitlines()
        packaged = {line.split()[5].removeprefix("./usr/") for line in listing if not line.startswith("d")}
        # The changelog under its Debian name, and the package's lintian overrides.
        debian_names = {"share/doc/textfx/changelog.gz": "share/doc/textfx/changelog.Debian.gz"}
        extra = {"share/lintian/overrides/textfx"}
        self.assertEqual(packaged, {debian_names.get(f, f) for f in installed} | extra)
        # ... which are a plain install's, so the quick package's too: the
        # module in the same folder whichever made the package.
        self.assertEqual(installed, INSTALLED)
        self.assertIn(f"lib/{MULTIARCH}/textfx/textfx-gtk.so", packaged)
        self.assertEqual({line.split()[1] for line in listing}, {"root/root"})

    def test_it_names_no_address_or_site_that_does_not_exist(self):
        """The project has no web site, repository or mail address of its
        own: what the package and the README say names only the standards'
        own pages, and its one address (the Maintainer field needs one) is
        of the reserved .invalid domain, which says as much."""
        root = self.unpacked()
        texts = {os.path.relpath(os.path.join(d, f), root): os.path.join(d, f)
                 for d, _, fs in os.walk(root) for f in fs if not f.endswith((".png", ".so")) and f != "textfx"}
        texts.update({name: os.path.join(SOURCE, name) for name in
                      ("README.md", "debian/control", "debian/copyright", "debian/upstream/metadata")})
        for name, path in texts.items():
            with open(path, "rb") as f:
                data = f.read()
            text = (gzip.decompress(data) if name.endswith(".gz") else data).decode()
            with self.subTest(name):
                for host in re.findall(r"https?://([^/\s\"'<>)]+)", text):
                    self.assertIn(host, {"www.debian.org", "www.w3.org"})
                for host in re.findall(r"[\w.+-]+@([\w-]+(?:\.[\w-]+)+)", text):
                    self.assertTrue(host.endswith(".invalid"), host)
        self.assertEqual(self.field("Homepage"), "")

    def test_the_manual_page_names_its_files_where_the_package_puts_them(self):
        root = self.unpacked()
        with gzip.open(os.path.join(root, "usr/share/man/man1/textfx.1.gz"), "rt", encoding="utf-8") as f:
            files = re.findall(r"^\.I (/\S+)$", f.read(), re.M)
        self.assertGreaterEqual(len(files), 2, files)
        for path in files:
            self.assertTrue(os.path.exists(os.path.join(root, path.replace("\\-", "-").lstrip("/"))), path)

    def test_the_unpacked_program_renders_like_the_build_and_opens_its_window(self):
        exe = os.path.join(self.unpacked(), "usr/bin/textfx")
        self.assert_renders_like_the_build(exe)
        self.assert_loads_the_display_only_for_its_window(exe)

    def autopkgtests(self):
        """The tests of debian/tests/control, each with the packages it depends on."""
        found = {}
        for paragraph in paragraphs(os.path.join(self.source, "debian/tests/control")):
            for name in paragraph["Tests"].split():
                found[name] = names(paragraph.get("Depends", "@"))
        return found

    def autopkgtest(self, name, root, **env):
        """Runs the autopkgtest `name` from the source tree, with the program
        unpacked at `root` first on PATH, as autopkgtest runs it."""
        scratch = tempfile.mkdtemp(prefix="autopkgtest-", dir=self.work)
        env = dict(ENV, PATH=os.path.join(root, "usr/bin") + os.pathsep + ENV.get("PATH", ""),
                   AUTOPKGTEST_TMP=scratch, **env)
        done = run(os.path.join(self.source, "debian/tests", name), cwd=self.source, env=env,
                   stdin=subprocess.DEVNULL)
        return done, done.stdout.decode() + done.stderr.decode()

    def test_the_autopkgtests_pass_against_the_unpacked_package(self):
        tests = self.autopkgtests()
        self.assertEqual(set(tests), {"render-effects", "window"})
        self.assertTrue({"xvfb", "xauth"} <= tests["window"], tests["window"])
        root = self.unpacked()
        for name in tests:
            with self.subTest(name):
                done, said = self.autopkgtest(name, root)
                self.assertEqual(done.returncode, 0, said)
                self.assertIn(f"textfx: {root}/usr/bin/textfx", said, "the unpacked program ran")
                self.assertEqual(done.stderr, b"", "autopkgtest fails a test that writes to stderr")

    def test_the_autopkgtests_fail_against_a_broken_package(self):
        """Each way the package can be broken, and the checks of each test
        that must fail on it (None: the test passes, as it needs nothing broken)."""
        module = f"usr/lib/{MULTIARCH}/textfx/textfx-gtk.so"
        breaks = [
            ("the Chinese faces' packages missing", None, ("fonts-arphic-uming", "fonts-wqy-zenhei"),
             {"render-effects": ("System is AR PL UMing CN", "the Chinese characters are glyphs of their own"),
              "window": ("the menu's characters are glyphs of their own",)}),
            ("the 3D text's face missing", None, ("fonts-paratype",),
             {"render-effects": ("Impact is PT Sans Narrow",), "window": None}),
            ("the display module deleted", module, (),
             {"render-effects": None,
              "window": ("the program keeps its window open", "the window titled textfx opens")}),
        ]
        for what, deleted, fonts, failing in breaks:
            root = self.unpacked()
            env = {}
            if deleted:
                os.remove(os.path.join(root, deleted))
            if fonts:
                env["FONTCONFIG_FILE"] = reject_packages_fonts(os.path.join(root, "fonts.conf"), *fonts)
            self.assertEqual(set(failing), set(self.autopkgtests()))
            for name, checks in failing.items():
                with self.subTest(what, test=name):
                    done, said = self.autopkgtest(name, root, **env)
                    if checks is None:
                        self.assertEqual(done.returncode, 0, said)
                        continue
                    self.assertNotEqual(done.returncode, 0, said)
                    failed = [line.removeprefix("FAILED  ") for line in said.splitlines()
                              if line.startswith("FAILED  ")]
                    for check in checks:
                        self.assertTrue(any(line.startswith(check) for line in failed), f"{check!r} failed:\n{said}")


class SetUpTests(unittest.TestCase):
    """scripts/setup.sh installs what debian/control names: the build's and
    the program's packages for building, the tests' (<!nocheck>) and the
    autopkgtests' for testing; and each of them is a package dpkg has."""

    def listed(self, *purposes):
        done = run("bash", os.path.join(SOURCE, "scripts/setup.sh"), "--list", *purposes)
        self.assertEqual(done.returncode, 0, done.stderr)
        return set(done.stdout.decode().split())

    def test_the_set_up_installs_what_debian_control_names(self):
        source, program = paragraphs(os.path.join(SOURCE, "debian/control"))
        build, test = self.listed("build"), self.listed("test")
        for name in names(source["Build-Depends"], tests=False):
            self.assertIn({"debhelper-compat": "debhelper"}.get(name, name), build)
        for name in names(program["Depends"]) | names(program["Recommends"]):
            if not name.startswith("$"):
                self.assertIn(name, build)
        self.assertTrue(names(source["Build-Depends"], tests=True) <= test)
        for paragraph in paragraphs(os.path.join(SOURCE, "debian/tests/control")):
            self.assertTrue(names(paragraph["Depends"]) - {"@"} <= test, paragraph)
        everything = sorted(self.listed("build", "test", "bench"))
        known = run("dpkg-query", "-W", "-f", "${Package}\\n", *everything).stdout.decode().split()
        self.assertEqual(sorted(set(everything) - set(known)), [], "names dpkg has no package of")


if __name__ == "__main__":
    unittest.main()
