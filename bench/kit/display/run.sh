#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the real window on a private X server (Xvfb with a white root):
#   - frames shown per second while the program's thread draws in a tight loop;
#   - milliseconds from exec to the first frame on screen, textfx beside a
#     bare GTK window, the median of RUNS runs each, taken in turn, and
#     textfx's ratio to the bare window;
#   - where valgrind is installed, the instructions from exec to a refused
#     display connection (a display nobody serves): the loading before the
#     toolkit starts, counted as a busy machine cannot change it.
# Usage: bench/kit/display/run.sh [BUILD_DIR] [RUNS]
# CPUS=2,3 runs both programs on those cores (default: every core this shell
# may use). TEXTFX_BEFORE=path/to/textfx adds an earlier build, taken in turn
# with the others.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-11}
cpus=${CPUS:-$(taskset -pc $$ | awk -F': ' '{print $2}')}

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -wr -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true' EXIT
read -r -u "$fd" number
export DISPLAY=":$number" GDK_BACKEND=x11 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY

echo "== frames shown while the program's thread draws (3 s each)"
for _ in 1 2 3; do "$build/display-bench/present_rate" 3; done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
textfx=() bare=() before=()
for _ in $(seq "$runs"); do
  textfx+=("$(taskset -c "$cpus" "$build/tests/e2e/xfirstframe" "$build/textfx")")
  bare+=("$(taskset -c "$cpus" "$build/tests/e2e/xfirstframe" "$build/display-bench/bare_window")")
  if [[ -n ${TEXTFX_BEFORE:-} ]]; then
    before+=("$(taskset -c "$cpus" "$build/tests/e2e/xfirstframe" "$TEXTFX_BEFORE")")
  fi
done
textfxMedian=$(printf '%s\n' "${textfx[@]}" | median)
bareMedian=$(printf '%s\n' "${bare[@]}" | median)
echo "== exec to first frame on screen, median of $runs, on cores $cpus (ms)"
echo "textfx       $textfxMedian"
echo "bare window  $bareMedian"
echo "textfx x     $(awk -v a="$textfxMedian" -v b="$bareMedian" 'BEGIN {printf "%.3f", a / b}')"
if [[ -n ${TEXTFX_BEFORE:-} ]]; then
  beforeMedian=$(printf '%s\n' "${before[@]}" | median)
  echo "before       $beforeMedian (textfx x $(awk -v a="$textfxMedian" -v b="$beforeMedian" 'BEGIN {printf "%.3f", a / b}'))"
fi

if command -v valgrind >/dev/null; then
  unused=$(for n in $(seq 99 199); do [[ -e /tmp/.X11-unix/X$n ]] || { echo "$n"; break; }; done)
  # Both programs end with status 1 there.
  instructions() {
    { DISPLAY=":$unused" valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null || true; } |
      awk '/Collected/ { print $4 }'
  }
  textfxCount=$(instructions "$build/textfx")
  bareCount=$(instructions "$build/display-bench/bare_window")
  echo "== instructions from exec to a refused display connection (millions)"
  echo "textfx       $(awk -v a="$textfxCount" 'BEGIN {printf "%.1f", a / 1e6}')"
  echo "bare window  $(awk -v a="$bareCount" 'BEGIN {printf "%.1f", a / 1e6}')"
  echo "textfx x     $(awk -v a="$textfxCount" -v b="$bareCount" 'BEGIN {printf "%.3f", a / b}')"
  if [[ -n ${TEXTFX_BEFORE:-} ]]; then
    beforeCount=$(instructions "$TEXTFX_BEFORE")
    echo "before       $(awk -v a="$beforeCount" 'BEGIN {printf "%.1f", a / 1e6}') (textfx x $(awk -v a="$textfxCount" -v b="$beforeCount" 'BEGIN {printf "%.3f", a / b}'))"
  fi
fi
