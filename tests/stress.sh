#!/bin/bash
# SPDX-License-Identifier: MIT
# The soak of the picture job's bytes (make stress): every row of the worker
# table (tests/effects/picture_stream_workers_test.cpp) RUNS times over, the
# inputs side by side, and the count of jobs and of runs that gave other bytes.
# Usage: tests/stress.sh BUILD_FOLDER [RUNS]
set -euo pipefail
build=$1
runs=${2:-3}
tests=$build/tests/effects_tests
logs=$(mktemp -d /tmp/textfx-stress-XXXXXX)
trap 'rm -rf "$logs"' EXIT

"$tests" --gtest_list_tests --gtest_filter='Inputs/PictureStreamWorkers.*' |
  awk '/^[^ ]/ {suite = $1} /^  / {print suite $1}' >"$logs/names"
status=0
xargs -P "$(wc -l <"$logs/names")" -I{} sh -c \
  '"$1" --gtest_filter="$2" --gtest_repeat="$3" --gtest_output=xml:"$4/$(echo "$2" | tr / _).xml" >"$4/$(echo "$2" | tr / _).log" 2>&1' \
  _ "$tests" {} "$runs" "$logs" <"$logs/names" || status=1
# The XML holds the last repeat's properties; every repeat runs as many jobs.
jobs=$(cat "$logs"/*.xml | { grep -o 'name="jobs" value="[0-9]*"' || true; } | tr -dc '0-9\n' |
  awk -v runs="$runs" '{n += $1} END {print n * runs}')
differing=$(cat "$logs"/*.log | { grep -c 'other bytes on' || true; })
cat "$logs"/*.log | { grep 'other bytes on\|did not end\|Failure' || true; } | sort | uniq -c | sort -rn
echo "stress: $jobs jobs, $differing runs with other bytes"
exit $status
