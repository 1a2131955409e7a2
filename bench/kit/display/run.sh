#!/usr/bin/env bash
# Measures the real window on a private X server (Xvfb with a white root):
#   - frames shown per second while the program's thread draws in a tight loop;
#   - milliseconds from exec to the first frame on screen, textfx beside a
#     bare GTK window, the median of RUNS runs each, taken in turn.
# Usage: bench/kit/display/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-11}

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
textfx=() bare=()
for _ in $(seq "$runs"); do
  textfx+=("$("$build/tests/e2e/xfirstframe" "$build/textfx")")
  bare+=("$("$build/tests/e2e/xfirstframe" "$build/display-bench/bare_window")")
done
echo "== exec to first frame on screen, median of $runs (ms)"
echo "textfx       $(printf '%s\n' "${textfx[@]}" | median)"
echo "bare window  $(printf '%s\n' "${bare[@]}" | median)"
