#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short, bounded time, starting
# from a copy of its committed seed corpus (the committed corpus is never written). Fails if
# any target crashes, leaks, trips a sanitizer or hangs; the input that did it is kept under
# build/fuzz/artifacts/<target>/ and belongs in the unit tests as a regression case.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${QEV_FUZZ_SECONDS:-20}"
build=build/fuzz
targets=(eval_fuzz expand_tokens_fuzz manifest_fuzz)

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQEV_DESKTOP=OFF -DQEV_BENCH=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]}"

failed=()
for t in "${targets[@]}"; do
  work="$build/work/$t"
  artifacts="$build/artifacts/$t/"
  rm -rf "$work" "$artifacts"
  mkdir -p "$work" "$artifacts"
  cp fuzz/corpus/"$t"/* "$work"/
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  echo "fuzz: $t for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/$t" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
    -artifact_prefix="$artifacts" -print_final_stats=1 "$work" 2>"$build/$t.log"; then
    tail -n 60 "$build/$t.log"
    echo "fuzz: $t failed; the input is in $artifacts"
    failed+=("$t")
  else
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$build/$t.log" || true
  fi
done

[ ${#failed[@]} -eq 0 ] || { echo "fuzz: failed: ${failed[*]}"; exit 1; }
echo "fuzz: no crashes"
