#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that textfx needs, by purpose:
#   scripts/setup.sh [build] [test] [bench]
#   build  building and running the program and its Debian package (make build, make run, make deb)
#   test   the tests' stack on top: unit-test libraries, X and Wayland servers, checkers (make test)
#   bench  the benchmarks' extras: Google Benchmark and the peers they are measured against (make bench)
# With no purpose, `build`. Idempotent: asks dpkg first and touches apt only when something is missing.
set -euo pipefail

build=(
  build-essential cmake pkg-config
  libgtk-3-dev libfreetype-dev libfontconfig-dev libgdk-pixbuf-2.0-dev
  libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev libtiff-dev
  zlib1g-dev libdeflate-dev libgomp1 libtbb-dev
  # the icon's PNG sizes, drawn at build time
  librsvg2-bin
  # make deb (CPack): the libraries' dependencies and the package itself
  dpkg-dev fakeroot file
  # at run time: the faces the program maps "System", "Arial" and "Impact" to
  fonts-arphic-uming fonts-wqy-zenhei fonts-liberation fonts-liberation2 fonts-paratype
  # ... and the picture formats beyond gdk-pixbuf's own
  webp-pixbuf-loader librsvg2-common libavif-gdk-pixbuf heif-gdk-pixbuf
)

test=(
  # unit tests; their measured texts take characters of every width from DejaVu's extra faces
  googletest libgtest-dev libgmock-dev fonts-dejavu-extra
  # the PNG writer's deflate read back by a third inflater
  libisal-dev
  # the fuzz targets: libFuzzer under ASan + UBSan
  clang-14 libfuzzer-14-dev libclang-rt-14-dev libomp-14-dev
  # end-to-end tests: X11, its tools, and the X clients they are built with (libX11, XFixes)
  xvfb xauth openbox xdotool wmctrl x11-utils xclip python3 libx11-dev libxfixes-dev
  # ... and under Wayland: sway with its tools, and mutter with what its remote
  # desktop and screen cast need (a session bus, PipeWire, GStreamer)
  sway grim wtype util-linux
  mutter dbus python3-dbus python3-gi pipewire wireplumber
  gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # install checks and the Debian source package's build
  desktop-file-utils appstream man-db groff-base lintian debhelper
)

bench=(
  libbenchmark-dev
  # the whole picture job beside libvips and ImageMagick, and the JPEG load beside djpeg
  libvips-dev imagemagick time libjpeg-turbo-progs
)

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

# One dpkg query for all of them; a package dpkg has never heard of prints nothing.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p installed" <<<"$installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "setup: need root or sudo to install packages" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
