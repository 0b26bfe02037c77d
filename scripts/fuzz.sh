#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each one:
# first over its seeds and its saved regressions, then fuzzing for
# FUZZ_SECONDS (default 60) from a corpus kept in build-fuzz/corpus.
# A crash, an invariant that fails or a sanitizer report fails the target;
# its input is left in build-fuzz/findings/<target>/. Closes with the line
# "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
targets=(store script typing play replay)
build=build-fuzz

mkdir -p "$build"
log="$build/build.log"
if ! { CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DMUREL_BUILD_FUZZ=ON -DMUREL_BUILD_TESTS=OFF -DMUREL_WERROR=ON &&
       cmake --build "$build" -j "$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}"); } \
     >"$log" 2>&1; then
  tail -40 "$log"
  echo "fuzz: the targets did not build"
  echo "0 passed, ${#targets[@]} failed"
  exit 1
fi

passed=0
failed=0
for t in "${targets[@]}"; do
  bin="$build/fuzz/fuzz_$t"
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  log="$build/fuzz_$t.log"
  mkdir -p "$corpus" "$findings"
  dict=()
  [ -f "fuzz/$t/$t.dict" ] && dict=("-dict=fuzz/$t/$t.dict")

  ok=1
  # Every saved input must pass before any fuzzing.
  inputs=(fuzz/"$t"/seeds/*)
  [ -d "fuzz/$t/regressions" ] && inputs+=(fuzz/"$t"/regressions/*)
  if ! "$bin" "${inputs[@]}" >"$log" 2>&1; then
    ok=0
  elif ! "$bin" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2560 -print_final_stats=1 \
         -artifact_prefix="$findings/" "${dict[@]}" "$corpus" "fuzz/$t/seeds" >>"$log" 2>&1; then
    ok=0
  fi
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  if [ "$ok" = 1 ]; then
    passed=$((passed + 1))
    echo "fuzz_$t: ${runs:-0} executions in ${seconds} s, ${coverage:-0} edges, 0 crashes"
  else
    failed=$((failed + 1))
    echo "fuzz_$t: FAILED after ${runs:-?} executions; see $log (new inputs in $findings/)"
    grep -E 'invariant violated|ERROR:|runtime error|SUMMARY' "$log" | head -5
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
