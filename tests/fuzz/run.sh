#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with clang (libFuzzer, ASan + UBSan) and runs them side by side, each for FUZZ_SECONDS.
#   tests/fuzz/run.sh [BUILD_DIR]    (default build-fuzz; FUZZ_SECONDS default 60)
# Each target starts from its seeds and kept cases in tests/fuzz/corpus/NAME
# (read only) and from what earlier runs found in BUILD_DIR/corpus/NAME. A
# failure prints the target's report and the input that caused it, saved
# as BUILD_DIR/crashes/NAME-...: fix the fault, then add the input to
# tests/fuzz/corpus/NAME so that every later run tries it again.
set -euo pipefail

source=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=(script_fuzz command_line_fuzz load_fuzz png_writer_fuzz picture_text_fuzz)

if [[ ! -f $build/CMakeCache.txt ]]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$source" -B "$build" -DTEXTFX_FUZZ=ON -DTEXTFX_TESTS=OFF \
    -DTEXTFX_BENCH=OFF -DTEXTFX_WERROR=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target fuzz_targets

mkdir -p "$build/crashes" "$build/logs"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export LSAN_OPTIONS=suppressions=$source/tests/fuzz/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The targets' work is small; two threads each leave the cores to the others.
export OMP_NUM_THREADS=2

# Leaks are looked for after every input, but for the PNG writer: its strip
# tasks wait in oneTBB's queue, in memory of oneTBB's own allocator that the
# leak checker does not see, and may still hold the writer's state for a
# moment after it returns. Its leaks are looked for at the end of the run.

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  seeds=$source/tests/fuzz/corpus/$target
  extra=()
  if [[ $target == png_writer_fuzz ]]; then extra=(-detect_leaks=0); fi
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -print_final_stats=1 "${extra[@]}" \
    -artifact_prefix="$build/crashes/$target-" "$build/corpus/$target" "$seeds" \
    >"$build/logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$target.log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz: $target: $runs inputs in ${seconds} s, no fault"
  else
    failed=1
    echo "fuzz: $target FAILED; its report ($build/logs/$target.log) ends:" >&2
    grep -a -v -e '^#[0-9]' -e 'NEW_FUNC' "$build/logs/$target.log" | tail -40 >&2
  fi
done
exit $failed
