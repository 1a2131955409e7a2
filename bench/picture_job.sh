#!/usr/bin/env bash
# The whole picture job (key 2: a 6000 x 4000 photo JPEG, the text "Hello",
# no wrapping, the result saved as PNG) run by textfx-headless, beside the
# same job as one libvips pipeline and in ImageMagick. Runs interleaved,
# median of $RUNS (5), each under /usr/bin/time -v: wall time, peak memory,
# the file's size, and textfx's ratios to each peer. Every peer tiles the ink
# cell textfx draws, and the results are checked to be the same pixels.
#
#   bash bench/picture_job.sh [BUILD]    (BUILD: the build folder, build/)
#
# TEXTFX_BEFORE=path/to/textfx-headless adds that program as another row
# (an earlier build, for before-and-after figures from one run).
set -euo pipefail

build=${1:-build}
runs=${RUNS:-5}
text=Hello
data=$build/bench-data
photo=$data/photo-6000x4000.jpg
cell=$data/cell-$text.png
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in convert compare /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "picture_job: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

# A photo-like picture, made once: a plasma fractal scaled up with Gaussian
# noise, quality 90 (10 to 11 MB).
mkdir -p "$data"
if [[ ! -s $photo ]]; then
  echo "picture_job: making $photo" >&2
  convert -seed 11 -size 1500x1000 plasma:fractal -resize '6000x4000!' -attenuate 0.4 +noise Gaussian \
    -quality 90 "$photo.tmp.jpg"
  mv "$photo.tmp.jpg" "$photo"
fi
read -r cellWidth cellHeight < <("$build/picture-job/ink_cell" "$text" "$cell")
photo=$(realpath "$photo")
cell=$(realpath "$cell")

# The headless program's script: menu key 2, OK, the photo, the text, no
# wrapping, OK, save: yes, the file.
script() {
  printf 'key 50\nanswer ok\nfile %s\ntext %s\nanswer cancel\nanswer ok\nanswer ok\nfile %s\n' "$photo" "$text" "$1"
}

names=(textfx)
commands=("TEXTFX_SCRIPT=$work/textfx.script $(realpath "$build/textfx-headless") </dev/null")
script "$work/textfx.png" >"$work/textfx.script"
if [[ -n ${TEXTFX_BEFORE:-} ]]; then
  names+=(textfx-before)
  commands+=("TEXTFX_SCRIPT=$work/textfx-before.script $(realpath "$TEXTFX_BEFORE") </dev/null")
  script "$work/textfx-before.png" >"$work/textfx-before.script"
fi
names+=(libvips imagemagick)
commands+=("$(realpath "$build/picture-job/vips_job") $photo $cell $work/libvips.png")
# Multiply by the tiled white-on-black cell: the photo under ink, black elsewhere.
# Quality 65: zlib level 6, adaptive filters.
commands+=("convert $photo \\( -size 6000x4000 tile:$cell \\) -compose Multiply -composite -quality 65 $work/imagemagick.png")

declare -A walls mems sizes
for ((run = 1; run <= runs; ++run)); do
  for i in "${!names[@]}"; do
    name=${names[$i]}
    rm -f "$work/$name.png"
    if ! /usr/bin/time -v -o "$work/time.txt" bash -c "${commands[$i]}" >"$work/out.txt" 2>&1; then
      echo "picture_job: $name failed:" >&2
      cat "$work/out.txt" "$work/time.txt" >&2
      exit 1
    fi
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (k = 1; k <= n; ++k) s = s * 60 + t[k]; print s}' "$work/time.txt")
    mem=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    walls[$name]+="$wall "
    mems[$name]+="$mem "
    sizes[$name]=$(stat -c %s "$work/$name.png")
  done
done

# The same pixels everywhere, or the comparison means nothing.
for name in "${names[@]}"; do
  [[ $name == textfx ]] && continue
  differ=$(compare -metric AE "$work/textfx.png" "$work/$name.png" null: 2>&1 || true)
  [[ $differ == 0 ]] || { echo "picture_job: $name's result differs from textfx's in $differ pixels" >&2; exit 1; }
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
declare -A wall mem
for name in "${names[@]}"; do
  wall[$name]=$(median <<<"${walls[$name]}")
  mem[$name]=$(median <<<"${mems[$name]}")
done

pictureKib=$((6000 * 4000 * 4 / 1024))
echo "picture job: $(basename "$photo") ($(stat -c %s "$photo") bytes), text \"$text\" (cell ${cellWidth} x ${cellHeight}), no wrap, PNG; median of $runs, interleaved"
printf '%-14s %9s %12s %8s %12s %10s\n' program "wall s" "peak KiB" "x 32-bit" "file bytes" "textfx x"
for name in "${names[@]}"; do
  printf '%-14s %9.3f %12d %8.2f %12d %10s\n' "$name" "${wall[$name]}" "${mem[$name]}" \
    "$(awk -v m="${mem[$name]}" -v p=$pictureKib 'BEGIN {print m / p}')" "${sizes[$name]}" \
    "$(awk -v a="${wall[textfx]}" -v b="${wall[$name]}" 'BEGIN {printf "%.3f", a / b}')"
done
