#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What `textfx render picture` takes to read a 96 MP picture in the formats
# the strip readers and their checks are about: a BMP and a TIFF (written by
# textfx itself from the photo), the photo made progressive (jpegtran), the
# photo cut off at 95 % of its bytes, and the baseline photo; each from the
# file and through a pipe (standard input), with the memory free and in a
# 256 MB memory cgroup (a child of this shell's own, v2 or v1, when one can
# be made; else that column is left out). Each run under /usr/bin/time: exit
# status (137: killed), wall time, peak memory, and whether a temporary file
# was left behind.
#
#   bash bench/picture_readers.sh [BUILD]   (BUILD: the build folder, build/)
#
# TEXTFX_BEFORE=path/to/textfx adds an earlier build, run beside this one.
# The photo is bench/picture_job.sh's (made by it into BUILD/bench-data).
set -uo pipefail

build=${1:-build}
photo=$build/bench-data/photo-12000x8000.jpg
[[ -s $photo ]] || { echo "picture_readers: $photo is missing (bash bench/picture_job.sh makes it)" >&2; exit 1; }
for tool in jpegtran /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "picture_readers: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
cgroup=
cleanup() {
  [[ -n $cgroup ]] && rmdir "$cgroup" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A child of this shell's memory cgroup, limited to 256 MB.
make_cgroup() {
  local line path
  while IFS= read -r line; do
    path=${line#*:*:}
    if [[ $line == 0::* && -e /sys/fs/cgroup/cgroup.controllers ]]; then
      cgroup=/sys/fs/cgroup${path%/}/textfx-readers-$$
      mkdir "$cgroup" 2>/dev/null && echo $((256 << 20)) >"$cgroup/memory.max" 2>/dev/null && return 0
    elif [[ $line == *:memory:* ]]; then
      cgroup=/sys/fs/cgroup/memory${path%/}/textfx-readers-$$
      mkdir "$cgroup" 2>/dev/null && echo $((256 << 20)) >"$cgroup/memory.limit_in_bytes" 2>/dev/null && return 0
    fi
    [[ -n $cgroup ]] && rmdir "$cgroup" 2>/dev/null
    cgroup=
  done </proc/self/cgroup
  return 1
}
make_cgroup || echo "picture_readers: no memory cgroup can be made here; the 256 MB column is left out" >&2

exe=$(realpath "$build/textfx")
echo "picture_readers: making the pictures" >&2
cp "$photo" "$work/baseline.jpg"
jpegtran -progressive "$work/baseline.jpg" >"$work/progressive.jpg"
head -c $(($(stat -c %s "$work/baseline.jpg") * 95 / 100)) "$work/baseline.jpg" >"$work/cut-off.jpg"
"$exe" render picture --picture "$work/baseline.jpg" --text 图 --output "$work/picture.bmp"
"$exe" render picture --picture "$work/baseline.jpg" --text 图 --output "$work/picture.tif"
mkdir "$work/out"

# One run: status, seconds, peak KB, temporary files left.
run() {
  local program=$1 input=$2 how=$3 limit=$4 figures
  rm -f "$work/out/"* "$work/out/".textfx-save-* 2>/dev/null
  figures=$(
    [[ $limit == 256M ]] && echo $BASHPID >"$cgroup/cgroup.procs"
    if [[ $how == pipe ]]; then
      cat "$input" | /usr/bin/time -f '%x %e %M' -o "$work/time" "$program" render picture --picture /dev/stdin \
        --text 图文 --output "$work/out/o.png" 2>/dev/null
    else
      /usr/bin/time -f '%x %e %M' -o "$work/time" "$program" render picture --picture "$input" --text 图文 \
        --output "$work/out/o.png" 2>/dev/null
    fi
    tail -1 "$work/time"
    grep -q 'terminated by signal' "$work/time" && echo killed
  )
  read -r status seconds kb <<<"${figures%%$'\n'*}"
  [[ $figures == *killed* ]] && status=137
  printf '%-16s %-5s %-6s %-8s %6s %7s s %8s MB  %s\n' "$(basename "$input")" "$how" "$limit" "$5" "$status" \
    "$seconds" "$((kb / 1024))" "$(ls -A "$work/out" | grep -c '^\.textfx-save' || true) left"
}

printf '%-16s %-5s %-6s %-8s %6s %9s %11s  %s\n' picture from memory build status time peak temporary
for input in picture.bmp picture.tif progressive.jpg cut-off.jpg baseline.jpg; do
  for how in file pipe; do
    for limit in free ${cgroup:+256M}; do
      [[ -n ${TEXTFX_BEFORE:-} ]] && run "$TEXTFX_BEFORE" "$work/$input" "$how" "$limit" before
      run "$exe" "$work/$input" "$how" "$limit" this
    done
  done
done
