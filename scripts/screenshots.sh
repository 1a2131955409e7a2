#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the README's screenshots with the program's own render mode:
#   scripts/screenshots.sh BUILD_FOLDER
set -euo pipefail
exe=${1:-build}/textfx
cd "$(dirname "$0")/.."
"$exe" render menu --output docs/menu.png
"$exe" render gradient --text '渐变色文字：每个笔画像素按列从黑色渐变到蓝色 Gradient text, column by column' \
  --output docs/gradient.png
"$exe" render picture --picture docs/sample-picture.svg --text 'textfx 文字特效 ' --wrap --output docs/picture.png
"$exe" render 3d --text 'textfx 3D Text' --output docs/3d.png
echo "screenshots: docs/menu.png docs/gradient.png docs/picture.png docs/3d.png"
