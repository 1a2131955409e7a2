#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A small job as a batch user sees it: `textfx render gradient --text Hello`
# into a 640 x 480 PNG, beside ImageMagick drawing the same line on a
# 640 x 480 canvas into a PNG. Each program is started as a whole process,
# pinned to the same cores, in turn, median of $RUNS (20): wall time and
# textfx's ratio, and the libraries each textfx run loads.
#
#   bash bench/small_job.sh [BUILD]    (BUILD: the build folder, build/)
#
# CPUS=2,3 pins to those cores (default: every core this shell may use).
# TEXTFX_BEFORE=path/to/textfx adds that program as another row (an earlier
# build, for before-and-after figures from one run).
set -euo pipefail

build=${1:-build}
runs=${RUNS:-20}
cpus=${CPUS:-$(taskset -pc $$ | awk -F': ' '{print $2}')}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in convert-im6.q16 taskset; do
  command -v "$tool" >/dev/null || { echo "small_job: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

names=(textfx)
commands=("$(realpath "$build/textfx") render gradient --text Hello --output $work/textfx.png")
if [[ -n ${TEXTFX_BEFORE:-} ]]; then
  names+=(textfx-before)
  commands+=("$(realpath "$TEXTFX_BEFORE") render gradient --text Hello --output $work/textfx-before.png")
fi
# One line of text in a 16 px face, black on white, written as PNG (on some
# machines the `convert` on PATH is not ImageMagick's).
names+=(imagemagick)
commands+=("convert-im6.q16 -size 640x480 xc:white -font DejaVu-Sans -pointsize 16 -fill black -annotate +0+16 Hello $work/imagemagick.png")

# Wall time of one run in seconds, from bash's microsecond clock.
timed() {
  local start=$EPOCHREALTIME
  taskset -c "$cpus" "$@" </dev/null >"$work/out.txt" 2>&1 || { echo "small_job: $* failed:" >&2; cat "$work/out.txt" >&2; exit 1; }
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f", b - a}'
}

declare -A walls
for i in "${!names[@]}"; do read -r -a argv <<<"${commands[$i]}"; timed "${argv[@]}" >/dev/null; done  # warm-up
for ((run = 1; run <= runs; ++run)); do
  for i in "${!names[@]}"; do
    read -r -a argv <<<"${commands[$i]}"
    walls[${names[$i]}]+="$(timed "${argv[@]}") "
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
declare -A wall
for name in "${names[@]}"; do wall[$name]=$(median <<<"${walls[$name]}"); done

libraries() { LD_DEBUG=libs "$@" </dev/null 2>&1 >/dev/null | grep -c 'calling init:' || true; }

echo "small job: render gradient \"Hello\", 640 x 480 PNG; median of $runs, in turn, pinned to cores $cpus"
printf '%-14s %9s %10s %10s\n' program "wall ms" "textfx x" libraries
for i in "${!names[@]}"; do
  name=${names[$i]}
  read -r -a argv <<<"${commands[$i]}"
  loaded=-
  [[ $name == textfx* ]] && loaded=$(libraries "${argv[@]}")
  printf '%-14s %9.1f %10s %10s\n' "$name" "$(awk -v w="${wall[$name]}" 'BEGIN {print w * 1000}')" \
    "$(awk -v a="${wall[textfx]}" -v b="${wall[$name]}" 'BEGIN {printf "%.3f", a / b}')" "$loaded"
done
