#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole picture job (a photo JPEG, the text "Hello", no wrapping, the
# result saved as PNG) as `textfx render picture` does it (streamed) and as the
# window's key 2 does it (textfx-headless: the file held and checked at the
# open, the shown part drawn, the save streamed; textfx-open is the open alone,
# an empty text and no save), beside djpeg's decode of the same file (the floor: the decode cannot
# be shared out, everything else can hide behind it), the same job as one
# libvips pipeline and in ImageMagick. Every program runs pinned to the same
# cores (taskset; libvips told their number), interleaved, median of $RUNS
# (5), each under /usr/bin/time -v: wall time, peak memory, the file's size,
# and the ratios to djpeg and to textfx. Every peer tiles the ink cell textfx
# draws, and the results are checked to be the same pixels.
#
#   bash bench/picture_job.sh [BUILD]    (BUILD: the build folder, build/)
#
# Sizes: 24 MP (6000 x 4000, a plasma photo made by ImageMagick) and 96 MP
# (12000 x 8000); TEXTFX_GIGAPIXEL=1 adds 1 GP (40000 x 25000: textfx and
# djpeg only, one run, about a minute and 350 MB of JPEG). The larger photos
# are made a row at a time (picture-job/photo_rows | cjpeg). CORES=LIST
# chooses the cores (default the first 8, or all there are). Then the same
# photos with a restart marker every MCU row (jpegtran -restart 1), which the
# reader decodes in bands on every core, beside the job on the photo without
# markers (checked to write the same file) and the window's job;
# TEXTFX_BEFORE=path/to/textfx adds an earlier build's render and, beside it,
# its textfx-headless's window job (the same variable as the other scripts').
# Beside the job on the photo without markers (decoded in bands where a walk
# of its codes finds the MCU rows): the same photo on a pipe (the one-pass
# decode, checked to write the same file) and made progressive (no bands).
set -euo pipefail

build=${1:-build}
runs=${RUNS:-5}
text=Hello
data=$build/bench-data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in convert-im6.q16 compare-im6.q16 cjpeg djpeg jpegtran taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "picture_job: $tool is missing (scripts/setup.sh bench installs it)" >&2; exit 1; }
done

available=$(nproc)
cores=${CORES:-0-$(( (available < 8 ? available : 8) - 1 ))}
count=$(taskset -c "$cores" nproc)
pin=(taskset -c "$cores")

# ImageMagick's system policy caps pictures at 128 MP and its cache at 1 GiB
# of disk; its own limits for these runs, raised to what the job needs.
cat >"$work/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="16GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="32GiB"/>
</policymap>
POLICY

mkdir -p "$data"
cell=$data/cell-$text.png
read -r cellWidth cellHeight < <("$build/picture-job/ink_cell" "$text" "$cell")
cell=$(realpath "$cell")
textfx=$(realpath "$build/textfx")
headless=$(realpath "$build/textfx-headless")
# An earlier build's textfx (its textfx-headless beside it), for the rows "before-...".
before=${TEXTFX_BEFORE:+$(realpath "$TEXTFX_BEFORE")}

# The photo of a size, made once (the PNG writer's benchmark makes the same).
photo_of() { bash "$(dirname "$0")/support/job_photo.sh" "$build" "$1" "$2"; }

# The headless program's script: menu key 2, OK, the photo, the text, no
# wrapping, OK, save: yes, the file.
window_script() {
  printf 'key 50\nanswer ok\nfile %s\ntext %s\nanswer cancel\nanswer ok\nanswer ok\nfile %s\n' "$1" "$text" "$2"
}
# The same up to the text, then an empty text (nothing to draw) and no save.
open_script() { printf 'key 50\nanswer ok\nfile %s\ntext \nanswer cancel\nanswer ok\nanswer cancel\n' "$1"; }

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# Runs the job on one photo size with its rows; prints the table.
job() {
  local width=$1 height=$2 rounds=$3 peers=$4 restart=${5:-0}
  local photo
  photo=$(photo_of "$width" "$height")
  local names=(djpeg textfx) commands=()
  if ((restart)); then
    # The same photo with a restart marker every MCU row (the same pixels),
    # beside the job on the photo without them, which must give the same file:
    # both coded again by jpegtran, so that they differ in the markers alone
    # (the photo's own Huffman codes may be optimised, jpegtran's are not).
    local plain=${photo%.jpg}-plain.jpg
    [[ -s $plain ]] || jpegtran -outfile "$plain" "$photo"
    photo=${photo%.jpg}-restart.jpg
    [[ -s $photo ]] || jpegtran -restart 1 -outfile "$photo" "$plain"
    names+=(textfx-plain textfx-window)
    window_script "$photo" "$work/textfx-window.png" >"$work/window.script"
    commands+=("djpeg -outfile /dev/null $photo")
    commands+=("$textfx render picture --picture $photo --text $text --output $work/textfx.png </dev/null")
    commands+=("$textfx render picture --picture $plain --text $text --output $work/textfx-plain.png </dev/null")
    commands+=("TEXTFX_SCRIPT=$work/window.script $headless </dev/null")
    peers=0
  else
    commands+=("djpeg -outfile /dev/null $photo")
    commands+=("$textfx render picture --picture $photo --text $text --output $work/textfx.png </dev/null")
    # The photo on a pipe, decoded in one pass (the file is decoded in bands
    # where its codes' walk finds the MCU rows): the same file, no slower than
    # before; and the same photo made progressive, which no band decode takes.
    local progressive=${photo%.jpg}-progressive.jpg
    [[ -s $progressive ]] || jpegtran -progressive -outfile "$progressive" "$photo"
    names+=(textfx-pipe textfx-progressive)
    commands+=("cat $photo | $textfx render picture --picture - --text $text --output $work/textfx-pipe.png")
    commands+=("$textfx render picture --picture $progressive --text $text --output $work/textfx-progressive.png </dev/null")
  fi
  if [[ -n $before ]]; then
    names+=(before-render)
    commands+=("$before render picture --picture $photo --text $text --output $work/before-render.png </dev/null")
  fi
  if ((peers)); then
    names+=(textfx-window)
    window_script "$photo" "$work/textfx-window.png" >"$work/window.script"
    commands+=("TEXTFX_SCRIPT=$work/window.script $headless </dev/null")
    names+=(textfx-open)
    open_script "$photo" >"$work/open.script"
    commands+=("TEXTFX_SCRIPT=$work/open.script $headless </dev/null")
    if [[ -n $before ]]; then
      names+=(before-window)
      window_script "$photo" "$work/before-window.png" >"$work/before.script"
      commands+=("TEXTFX_SCRIPT=$work/before.script $before-headless </dev/null")
    fi
    names+=(libvips imagemagick)
    commands+=("VIPS_CONCURRENCY=$count $(realpath "$build/picture-job/vips_job") $photo $cell $work/libvips.png")
    # Multiply by the tiled white-on-black cell: the photo under ink, black
    # elsewhere. Quality 65: zlib level 6, adaptive filters.
    commands+=("MAGICK_CONFIGURE_PATH=$work convert-im6.q16 -limit thread $count $photo \\( -size ${width}x${height} tile:$cell \\) -compose Multiply -composite -quality 65 $work/imagemagick.png")
  fi

  declare -A walls mems sizes
  local run i name wall mem
  for ((run = 1; run <= rounds; ++run)); do
    for i in "${!names[@]}"; do
      name=${names[$i]}
      rm -f "$work/$name.png"
      if ! /usr/bin/time -v -o "$work/time.txt" "${pin[@]}" bash -c "${commands[$i]}" >"$work/out.txt" 2>&1; then
        echo "picture_job: $name failed:" >&2
        cat "$work/out.txt" "$work/time.txt" >&2
        exit 1
      fi
      wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (k = 1; k <= n; ++k) s = s * 60 + t[k]; print s}' "$work/time.txt")
      mem=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
      walls[$name]+="$wall "
      mems[$name]+="$mem "
      sizes[$name]=$( [[ -f $work/$name.png ]] && stat -c %s "$work/$name.png" || echo 0)
    done
  done

  if [[ -f $work/textfx-pipe.png ]] && ! cmp -s "$work/textfx.png" "$work/textfx-pipe.png"; then
    echo "picture_job: the file from the photo in bands differs from the one decoded in one pass from a pipe" >&2
    exit 1
  fi
  if ((restart)) && ! cmp -s "$work/textfx.png" "$work/textfx-plain.png"; then
    echo "picture_job: the file from the photo with restart markers differs from the one without" >&2
    exit 1
  fi
  # The same pixels everywhere, or the comparison means nothing.
  for name in "${names[@]}"; do
    [[ $name == djpeg || $name == textfx || $name == textfx-open || $name == textfx-progressive ]] && continue
    local differ
    differ=$(MAGICK_CONFIGURE_PATH=$work compare-im6.q16 -metric AE "$work/textfx.png" "$work/$name.png" null: 2>&1 || true)
    [[ $differ == 0 ]] || { echo "picture_job: $name's result differs from textfx's in $differ pixels" >&2; exit 1; }
  done

  declare -A wallOf memOf
  for name in "${names[@]}"; do
    wallOf[$name]=$(median <<<"${walls[$name]}")
    memOf[$name]=$(median <<<"${mems[$name]}")
  done
  local pictureKib=$((width * height * 4 / 1024))
  echo
  echo "picture job: $(basename "$photo") ($(stat -c %s "$photo") bytes), text \"$text\" (cell ${cellWidth} x ${cellHeight}), no wrap, PNG; $count cores ($cores); median of $rounds, interleaved"
  printf '%-14s %9s %12s %8s %12s %9s %10s\n' program "wall s" "peak KiB" "x 32-bit" "file bytes" "x djpeg" "textfx x"
  for name in "${names[@]}"; do
    printf '%-14s %9.3f %12d %8.3f %12d %9s %10s\n' "$name" "${wallOf[$name]}" "${memOf[$name]}" \
      "$(awk -v m="${memOf[$name]}" -v p=$pictureKib 'BEGIN {print m / p}')" "${sizes[$name]}" \
      "$(awk -v a="${wallOf[$name]}" -v b="${wallOf[djpeg]}" 'BEGIN {printf "%.3f", a / b}')" \
      "$(awk -v a="${wallOf[textfx]}" -v b="${wallOf[$name]}" 'BEGIN {printf "%.3f", a / b}')"
  done
  rm -f "$work"/*.png
}

job 6000 4000 "$runs" 1
job 12000 8000 "$runs" 1
if [[ ${TEXTFX_GIGAPIXEL:-} == 1 ]]; then job 40000 25000 1 0; fi
# The photos with a restart marker every MCU row, decoded in bands on every core.
job 6000 4000 "$runs" 0 1
job 12000 8000 "$runs" 0 1
if [[ ${TEXTFX_GIGAPIXEL:-} == 1 ]]; then job 40000 25000 1 0 1; fi
