#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing textfx need.
# Idempotent: asks dpkg first and touches apt only when something is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config
  libgtk-3-dev libfreetype-dev libfontconfig-dev libgdk-pixbuf-2.0-dev libx11-dev
  libjpeg62-turbo-dev libturbojpeg0-dev
  zlib1g-dev libgomp1 libpng-dev
  libxfixes-dev  # the end-to-end tests' cursor reader
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the faces the program maps "System", "Arial" and "Impact" to
  fonts-arphic-uming fonts-wqy-zenhei fonts-liberation fonts-liberation2 fonts-paratype
  # picture formats beyond gdk-pixbuf's own
  webp-pixbuf-loader librsvg2-common libavif-gdk-pixbuf heif-gdk-pixbuf
  # end-to-end tests and benchmarks
  xvfb xauth openbox xdotool wmctrl x11-utils xclip python3 libjpeg-turbo-progs
  libvips-dev imagemagick time
  # ... and under Wayland: sway with its tools, and mutter with what its remote
  # desktop and screen cast need (a session bus, PipeWire, GStreamer)
  sway grim wtype util-linux
  mutter dbus python3-dbus python3-gi pipewire wireplumber
  gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # the icon's PNG sizes, install checks and the Debian package
  librsvg2-bin desktop-file-utils appstream man-db groff-base lintian dpkg-dev fakeroot file
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [[ $status == installed ]] || missing+=("$p")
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
