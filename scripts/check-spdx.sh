#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every tracked source file opens with its licence line:
#   scripts/check-spdx.sh [FILE...]     (default: every file git tracks)
# C and C++ (also their .in templates) open with "// SPDX-License-Identifier: MIT",
# scripts, CMake, Python and makefiles with "# SPDX-License-Identifier: MIT"; a
# script's #! line may come first. Prints each file that lacks it; status 1 if any.
set -euo pipefail
cd "$(dirname "$0")/.."

line='SPDX-License-Identifier: MIT'

# The comment a file's licence line is written in, or nothing for files that
# are not source (pictures, documents, data).
comment_of() {
  case $1 in
    *.c | *.cc | *.cpp | *.h | *.hpp | *.h.in | *.inc.in) echo '//' ;;
    *.py | *.sh | *.cmake | *.mk | */CMakeLists.txt | CMakeLists.txt | Makefile | */Makefile) echo "#" ;;
    debian/rules | debian/tests/*)
      [[ $1 == debian/tests/control ]] || echo '#' ;;
    *)
      # Other executable scripts: whatever their #! names.
      if [[ -x $1 ]] && head -c 2 "$1" | grep -q '^#!'; then echo '#'; fi ;;
  esac
}

if [[ $# -gt 0 ]]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files)
fi

missing=0
for f in "${files[@]}"; do
  [[ -f $f && ! -L $f ]] || continue
  comment=$(comment_of "$f")
  [[ -n $comment ]] || continue
  first=$(head -n 1 "$f")
  if [[ $first == '#!'* ]]; then first=$(sed -n 2p "$f"); fi
  if [[ $first != "$comment $line" ]]; then
    echo "$f: the first line is not \"$comment $line\""
    missing=1
  fi
done
exit $missing
