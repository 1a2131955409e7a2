#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that textfx needs, by purpose:
#   scripts/setup.sh [--list] [build] [test] [bench]
#   build  building and running the program and its Debian package (make build, make run, make deb)
#   test   the tests' stack on top: unit-test libraries, X and Wayland servers, checkers (make test)
#   bench  the benchmarks' extras: Google Benchmark and the peers they are measured against (make bench)
# With no purpose, `build`. Idempotent: asks dpkg first and touches apt only when something is missing.
# --list prints the purposes' packages, one a line (every alternative), and installs nothing.
# Of alternatives (`a | b` in debian/control) any one installed will do; where
# none is, the first is installed.
# What the package build and the installed program need is debian/control's
# (Build-Depends, and the program's Depends and Recommends), read from there;
# the lists below hold only what debian/control does not name.
set -euo pipefail
control=$(dirname "$0")/../debian/control

# The entries of debian/control's FIELD (of the source or the program's
# paragraph), one a line, alternatives joined by `|` (a|b), without
# versions, architectures or substitutions; `debhelper-compat` is
# debhelper's. With a second word, `nocheck` gives only the entries the tests
# need (<!nocheck>), `check` the others.
control_names() {
  awk -v field="$1" -v want="${2:-}" '
    /^[^ \t#]/ { on = (index($0, field ":") == 1); if (on) sub(/^[^:]*:/, "") }
    on && !/^#/ {
      n = split($0, entries, ",")
      for (i = 1; i <= n; i++) {
        entry = entries[i]
        tests = (entry ~ /<!nocheck>/)
        if ((want == "nocheck" && !tests) || (want == "check" && tests)) continue
        gsub(/\([^)]*\)|\[[^]]*\]|<[^>]*>|\$\{[^}]*\}/, "", entry)
        m = split(entry, alternatives, "|")
        line = ""
        for (j = 1; j <= m; j++) {
          name = alternatives[j]
          gsub(/[ \t]/, "", name)
          if (name == "debhelper-compat") name = "debhelper"
          if (name != "") line = line (line == "" ? "" : "|") name
        }
        if (line != "") print line
      }
    }' "$control"
}

build=(
  build-essential
  $(control_names Build-Depends check)
  # make deb (CPack): the libraries' dependencies and the package itself
  dpkg-dev fakeroot file
  # at run time: the faces the program maps "System", "Arial" and "Impact"
  # to, and the picture formats beyond gdk-pixbuf's own
  $(control_names Depends) $(control_names Recommends)
)

test=(
  # the unit tests' libraries and faces (their measured texts take characters
  # of every width from DejaVu's extra faces), as the package build runs them
  googletest $(control_names Build-Depends nocheck)
  # the fuzz targets: libFuzzer under ASan + UBSan
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  # end-to-end tests: X11, its tools, and the X clients they are built with (libX11, XFixes)
  xvfb xauth openbox xdotool wmctrl x11-utils xclip python3 libx11-dev libxfixes-dev
  # ... and under Wayland: sway with its tools, and mutter with what its remote
  # desktop and screen cast need (a session bus, PipeWire, GStreamer)
  sway grim wtype util-linux
  mutter dbus python3-dbus python3-gi pipewire wireplumber
  # ... the user's desktop settings in dconf (set with gsettings), and a plain
  # GTK program's file dialog to compare the program's with
  dconf-service libglib2.0-bin gir1.2-gtk-3.0
  gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # the file dialogs' words read as a screen reader reads them, in English and
  # in a Chinese locale made from its source
  at-spi2-core gir1.2-atspi-2.0 locales
  # the render pinned to few CPUs: taskset (util-linux) and jpegtran's restart markers
  libjpeg-turbo-progs
  # install checks and the Debian package's lint
  desktop-file-utils appstream man-db groff-base lintian
  # the autopkgtests' own tools: the faces fontconfig matches, the window's screenshot
  fontconfig x11-apps
)

bench=(
  libbenchmark-dev
  # the whole picture job beside libvips and ImageMagick, and the JPEG load
  # beside djpeg (libjpeg-turbo-progs, from the test stack)
  libvips-dev imagemagick time
)

list=false
if [[ ${1:-} == --list ]]; then list=true; shift; fi
purposes=("$@")
[[ ${#purposes[@]} -eq 0 ]] && purposes=(build)
packages=()
for purpose in "${purposes[@]}"; do
  case $purpose in
    build) packages+=("${build[@]}") ;;
    test) packages+=("${test[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    *) echo "setup: unknown purpose '$purpose' (build, test or bench)" >&2; exit 2 ;;
  esac
done

if $list; then
  printf '%s\n' "${packages[@]}" | tr '|' '\n' | awk '!seen[$0]++'
  exit 0
fi

# One dpkg query for all of them; a package dpkg has never heard of prints nothing.
mapfile -t names < <(printf '%s\n' "${packages[@]}" | tr '|' '\n' | awk '!seen[$0]++')
installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${names[@]}" 2>/dev/null || true)
missing=()
for entry in "${packages[@]}"; do
  IFS='|' read -r -a alternatives <<<"$entry"
  have=false
  for p in "${alternatives[@]}"; do
    if grep -qxF "$p installed" <<<"$installed"; then have=true; break; fi
  done
  $have || missing+=("${alternatives[0]}")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')

echo "setup: installing ${missing[*]}" >&2
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "setup: need root or sudo to install packages" >&2; exit 1; }
  sudo=(sudo)
fi
# sudo resets the environment: the frontend is given to apt-get through env.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
"${apt[@]}" update -q
"${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
