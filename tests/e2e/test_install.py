# SPDX-License-Identifier: MIT
"""Installing: `cmake --install` into a temporary prefix gives files that the
desktop's own checkers accept, and the program installed there (or unpacked
from the Debian package) renders what the build's headless twin renders.
Nothing is installed into the system: the package is only unpacked."""
import io
import os
import re
import shutil
import struct
import subprocess
import tarfile
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from harness.cases import HeadlessTwin
from harness.frames import read_png
from harness.program import Program
from harness.xvfb import Xvfb

BUILD = os.environ.get("TEXTFX_BUILD", "")
VERSION = os.environ.get("TEXTFX_VERSION", "")
APP_ID = "org.textfx.Textfx"
# The display module's folder: the multiarch library folder, for a plain
# install as in both Debian packages.
MULTIARCH = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True,
                           text=True).stdout.strip()
ICON_SIZES = (16, 32, 48, 64, 128, 256)
NO_DISPLAY = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}

INSTALLED = {
    "bin/textfx",
    f"lib/{MULTIARCH}/textfx/textfx-gtk.so",
    f"share/applications/{APP_ID}.desktop",
    f"share/metainfo/{APP_ID}.metainfo.xml",
    f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
    *(f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES),
    "share/man/man1/textfx.1.gz",
    "share/doc/textfx/copyright",
    "share/doc/textfx/changelog.gz",
}


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, timeout=300, env=kw.pop("env", NO_DISPLAY), **kw)


def require(*tools):
    missing = [t for t in tools if not shutil.which(t)]
    if missing or not BUILD:
        raise RuntimeError(f"cannot run the install tests, missing: {missing or 'TEXTFX_BUILD'}")


def files_under(root):
    return {os.path.relpath(os.path.join(d, f), root) for d, _, names in os.walk(root) for f in names}


def copyright_paragraphs():
    """debian/copyright's paragraphs, each a dict of its fields (a field's
    continuation lines joined)."""
    found, fields, name = [], {}, None
    with open(os.path.join(os.environ.get("TEXTFX_SOURCE", ""), "debian/copyright"), encoding="utf-8") as f:
        for line in f.read().splitlines() + [""]:
            if not line.strip():
                if fields:
                    found.append(fields)
                fields, name = {}, None
            elif line[0] in " \t" and name:
                fields[name] += "\n" + line.strip()
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
    return found


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


class InstalledProgram(HeadlessTwin, unittest.TestCase):
    """Renders with an installed copy, from a folder of its own, and compares
    with the build's headless twin."""

    def assert_renders_like_the_build(self, exe):
        work = tempfile.mkdtemp(prefix="textfx-installed-run-")
        self.addCleanup(shutil.rmtree, work, True)
        for effect, key, text in (("3d", "3", "Impact 3D 文字"), ("gradient", "1", "Arial? System 字")):
            done = run(exe, "render", effect, "--text", text, "--output", "out.png", cwd=work,
                       stdin=subprocess.DEVNULL)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(read_png(os.path.join(work, "out.png")).differences(self.headless.after(key, text)), [],
                             f"{exe} {effect}: the fonts the rules name are found")
        done = run(exe, "--version")
        self.assertEqual(done.stdout.decode(), f"textfx {VERSION}\n")

    def assert_loads_the_display_only_for_its_window(self, exe):
        """`render` loads none of the display stack; the window finds the
        display module where this copy was put and shows the menu. Bound at
        once (LD_BIND_NOW), so that a name the module needs from the program
        and does not find fails the start instead of a later call."""
        work = tempfile.mkdtemp(prefix="textfx-installed-libs-")
        self.addCleanup(shutil.rmtree, work, True)
        done = run(exe, "render", "gradient", "--text", "Hi", "--output", "out.png", cwd=work,
                   stdin=subprocess.DEVNULL, env=dict(NO_DISPLAY, LD_DEBUG="libs"))
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        loaded = done.stderr.decode(errors="replace")
        self.assertIn("libfontconfig", loaded, "LD_DEBUG lists what is loaded")
        for library in ("textfx-gtk.so", "libgtk-3", "libgdk-3", "libX11", "libwayland-client", "libcairo"):
            self.assertNotIn(library, loaded)
        with Xvfb() as display, Program(display, exe=exe, cwd=work, env={"LD_BIND_NOW": "1"}) as program:
            display.wait_frame(program.window(), self.headless.menu())


class InstallTests(InstalledProgram):
    @classmethod
    def setUpClass(cls):
        require("cmake", "desktop-file-validate", "appstreamcli", "man")
        super().setUpClass()
        cls.prefix = tempfile.mkdtemp(prefix="textfx-prefix-")
        done = run("cmake", "--install", BUILD, "--prefix", cls.prefix)
        if done.returncode != 0:
            raise RuntimeError(done.stderr.decode())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)
        super().tearDownClass()

    def path(self, name):
        return os.path.join(self.prefix, name)

    def test_the_files_and_nothing_else(self):
        self.assertEqual(files_under(self.prefix), INSTALLED)
        self.assertTrue(os.access(self.path("bin/textfx"), os.X_OK))

    def test_the_desktop_entry_validates_and_names_the_icon_and_program(self):
        entry = self.path(f"share/applications/{APP_ID}.desktop")
        done = run("desktop-file-validate", entry)
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, b""))
        with open(entry, encoding="utf-8") as f:
            lines = set(f.read().splitlines())
        self.assertTrue({"Exec=textfx", f"Icon={APP_ID}", "Type=Application"} <= lines, lines)

    def test_the_metainfo_validates(self):
        metainfo = self.path(f"share/metainfo/{APP_ID}.metainfo.xml")
        done = run("appstreamcli", "validate", "--no-net", metainfo)
        self.assertEqual(done.returncode, 0, done.stdout.decode() + done.stderr.decode())
        root = ElementTree.parse(metainfo).getroot()
        self.assertEqual(root.findtext("id"), APP_ID)
        self.assertEqual(root.find("launchable").text, f"{APP_ID}.desktop")
        self.assertEqual(root.find("releases/release").get("version"), VERSION)
        # The project has no site to serve a home page or screenshots from,
        # so the metainfo names none rather than one that does not exist.
        self.assertEqual([e.tag for e in root.iter() if e.tag in ("url", "screenshots", "image")], [])
        # debian/copyright gives the metainfo's own file the licence its
        # metadata_license names, and every licence it uses its text.
        paragraphs = copyright_paragraphs()
        stanzas = [p for p in paragraphs if "data/textfx.metainfo.xml.in" in p.get("Files", "").split()]
        self.assertEqual([p["License"] for p in stanzas], [root.findtext("metadata_license")])
        texts = {p["License"].split("\n")[0] for p in paragraphs if "Files" not in p and "License" in p}
        used = {p["License"] for p in paragraphs if "Files" in p}
        self.assertTrue(used <= texts, f"licences without their text: {used - texts}")

    def test_the_manual_page_renders_without_warnings(self):
        done = run("man", "--warnings", "-l", self.path("share/man/man1/textfx.1.gz"),
                   env=dict(NO_DISPLAY, MANWIDTH="80", MAN_KEEP_FORMATTING="", PAGER="cat"))
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        text = done.stdout.decode()
        for part in ("NAME", "SYNOPSIS", "textfx render", "--output", "EXIT STATUS", VERSION):
            self.assertIn(part, text)
        # The sections in the order of man-pages(7), and EXAMPLES holding
        # command lines only.
        order = ["NAME", "SYNOPSIS", "CONFIGURATION", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "RETURN VALUE",
                 "ERRORS", "ENVIRONMENT", "FILES", "ATTRIBUTES", "VERSIONS", "STANDARDS", "HISTORY", "NOTES",
                 "CAVEATS", "BUGS", "EXAMPLES", "AUTHORS", "REPORTING BUGS", "COPYRIGHT", "SEE ALSO"]
        sections, body = [], {}
        for line in text.splitlines()[1:-1]:  # between the header and the footer
            if line and not line[0].isspace():
                sections.append(line.strip())
                body[sections[-1]] = []
            elif line.strip() and sections:
                body[sections[-1]].append(line.strip())
        self.assertTrue(set(sections) <= set(order), sections)
        self.assertEqual(sections, sorted(sections, key=order.index))
        self.assertTrue(body["EXAMPLES"] and all(line.startswith(("textfx ", "echo ")) for line in body["EXAMPLES"]),
                        body["EXAMPLES"])
        # FILES names them where this build installs them: its prefix's.
        with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
            prefix = re.search(r"^CMAKE_INSTALL_PREFIX:PATH=(.*)$", f.read(), re.M).group(1)
        files = " ".join(body["FILES"])
        for name in (f"lib/{MULTIARCH}/textfx/textfx-gtk.so", f"share/applications/{APP_ID}.desktop"):
            self.assertIn(f"{prefix}/{name}", files)

    def test_the_icons(self):
        for n in ICON_SIZES:
            self.assertEqual(png_size(self.path(f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png")), (n, n))
        svg = ElementTree.parse(self.path(f"share/icons/hicolor/scalable/apps/{APP_ID}.svg")).getroot()
        self.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")
        self.assertEqual((svg.get("width"), svg.get("height")), ("256", "256"))
        big = read_png(self.path(f"share/icons/hicolor/256x256/apps/{APP_ID}.png"))
        self.assertGreater(len({big.pixel(x, y) for x in range(0, 256, 8) for y in range(0, 256, 8)}), 8,
                           "a drawing, not a blank square")

    def test_the_installed_program_runs_from_anywhere(self):
        self.assert_renders_like_the_build(self.path("bin/textfx"))
        self.assert_loads_the_display_only_for_its_window(self.path("bin/textfx"))


class PackageTests(InstalledProgram):
    @classmethod
    def setUpClass(cls):
        require("cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian")
        super().setUpClass()
        cls.folder = tempfile.mkdtemp(prefix="textfx-deb-")
        # Made under the group-writable umask many desktops give their users:
        # the package's modes must not follow it.
        done = run("cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", cls.folder,
                   preexec_fn=lambda: os.umask(0o002))
        debs = [f for f in os.listdir(cls.folder) if f.endswith(".deb")]
        if done.returncode != 0 or len(debs) != 1:
            shutil.rmtree(cls.folder, ignore_errors=True)
            raise RuntimeError(f"cpack made {debs}: {done.stdout.decode()} {done.stderr.decode()}")
        cls.deb = os.path.join(cls.folder, debs[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)
        super().tearDownClass()

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.decode().strip()

    def test_the_package_holds_the_installed_files_under_usr(self):
        self.assertEqual(os.path.basename(self.deb), f"textfx_{VERSION}_{self.field('Architecture')}.deb")
        self.assertEqual((self.field("Package"), self.field("Version")), ("textfx", VERSION))
        listing = run("dpkg-deb", "-c", self.deb).stdout.decode().splitlines()
        files = {line.split()[-1].removeprefix("./") for line in listing if not line.startswith("d")}
        self.assertEqual(files, {"usr/" + f for f in INSTALLED})
        owners = {line.split()[1] for line in listing}
        self.assertEqual(owners, {"root/root"})

    def names(self, field):
        return {alternative.split()[0] for d in self.field(field).split(",") if d.strip()
                for alternative in d.split("|")}

    def test_the_dependencies_come_from_the_binary_and_name_the_fonts_and_loaders(self):
        depends, recommends = self.names("Depends"), self.names("Recommends")
        # Computed from the binary by dpkg-shlibdeps:
        for library in ("libc6", "libgtk-3-0", "libgdk-pixbuf-2.0-0", "libfreetype6", "libfontconfig1"):
            self.assertIn(library, depends)
        # What nothing links against, as debian/control lists it: the faces
        # the font rules map to and the icon's SVG loader are needed, the
        # loaders of the other formats the README lists are recommended.
        for package in ("fonts-arphic-uming", "fonts-wqy-zenhei", "fonts-liberation2", "fonts-paratype",
                        "librsvg2-common"):
            self.assertIn(package, depends)
        loaders = {"webp-pixbuf-loader", "libavif-gdk-pixbuf", "heif-gdk-pixbuf"}
        self.assertEqual((loaders & depends, loaders & recommends), (set(), loaders))

    def test_the_modes_are_debians_and_there_are_no_maintainer_scripts(self):
        listing = run("dpkg-deb", "-c", self.deb).stdout.decode().splitlines()
        modes = {line.split()[-1]: line.split()[0] for line in listing}
        expected = {name: "drwxr-xr-x" if name.endswith("/") else
                    "-rwxr-xr-x" if name == "./usr/bin/textfx" else "-rw-r--r--" for name in modes}
        self.assertEqual(modes, expected)
        # The module is the program's own, not a library: nothing for ldconfig.
        control = run("dpkg-deb", "--ctrl-tarfile", self.deb).stdout
        with tarfile.open(fileobj=io.BytesIO(control)) as tar:
            members = {m.name.removeprefix("./") for m in tar.getmembers() if m.isfile()}
        self.assertEqual(members, {"control", "md5sums"})

    def test_lintian_finds_no_errors_or_warnings(self):
        # Its changelog is the Debian package's first, which closes no ITP
        # bug: the project has no public home for one to point at yet (the
        # full package overrides the same warning, saying so).
        done = run("lintian", "--tag-display-limit", "0", "--fail-on", "error,warning",
                   "--suppress-tags", "initial-upload-closes-no-bugs", self.deb)
        said = done.stdout.decode() + done.stderr.decode()
        self.assertEqual([line for line in said.splitlines() if line[:2] in ("E:", "W:")], [], said)
        self.assertEqual(done.returncode, 0, said)

    def test_the_unpacked_program_renders_like_the_build(self):
        root = tempfile.mkdtemp(prefix="textfx-unpacked-")
        self.addCleanup(shutil.rmtree, root, True)
        done = run("dpkg-deb", "-x", self.deb, root)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_renders_like_the_build(os.path.join(root, "usr/bin/textfx"))
        self.assert_loads_the_display_only_for_its_window(os.path.join(root, "usr/bin/textfx"))


if __name__ == "__main__":
    unittest.main()
