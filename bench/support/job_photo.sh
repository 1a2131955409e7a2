#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The photo JPEG of the picture job's benchmarks, WIDTH x HEIGHT, made once
# into DATA (the build's bench-data folder) and its path printed: up to 24 MP
# a plasma fractal scaled up with Gaussian noise (ImageMagick), above that
# picture-job/photo_rows through cjpeg a row at a time; quality 90.
#
#   bash bench/support/job_photo.sh BUILD WIDTH HEIGHT
set -euo pipefail

build=$1 width=$2 height=$3
data=$build/bench-data
photo=$data/photo-${width}x${height}.jpg
mkdir -p "$data"
if [[ ! -s $photo ]]; then
  echo "job_photo: making $photo" >&2
  if ((width * height <= 24000000)); then
    convert-im6.q16 -seed 11 -size $((width / 4))x$((height / 4)) plasma:fractal -resize "${width}x${height}!" \
      -attenuate 0.4 +noise Gaussian -quality 90 "$photo.tmp.jpg"
  else
    "$build/picture-job/photo_rows" "$width" "$height" | cjpeg -quality 90 >"$photo.tmp.jpg"
  fi
  mv "$photo.tmp.jpg" "$photo"
fi
realpath "$photo"
