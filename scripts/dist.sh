#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The upstream tarball: scripts/dist.sh FOLDER writes FOLDER/textfx-VERSION.tar.xz
# of the files of the tree that git does not ignore (tracked or new, as they
# are on disk), under textfx-VERSION/, but for debian/. Reproducible: the names sorted, every
# file dated by the last commit (SOURCE_DATE_EPOCH when given), owned by 0,
# its mode rw-r--r-- or rwxr-xr-x whatever the umask, one xz thread.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: scripts/dist.sh FOLDER}
version=$(sed -n 's/^project(textfx VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "dist: no version in CMakeLists.txt" >&2; exit 1; }
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
mkdir -p "$out"
tarball=$out/textfx-$version.tar.xz
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' name; do
    # A file deleted but not yet committed is left out, and so is debian/:
    # the Debian source package carries it beside the tarball.
    [[ $name == debian/* ]] && continue
    if [[ -e $name || -L $name ]]; then printf '%s\0' "$name"; fi
  done |
  LC_ALL=C sort -z -u |
  tar --create --format=gnu --no-recursion --null \
      --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --mode='u+rw,go=rX,go-w' \
      --transform="s,^,textfx-$version/,S" --files-from=- |
  xz --threads=1 -6 >"$tarball.part"
mv "$tarball.part" "$tarball"
echo "$tarball"
