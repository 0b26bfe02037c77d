#!/usr/bin/env bash
# Runs the tests labelled `desktop` (those that need a display, a session or
# real time) N times over, side by side as ctest -j $(nproc) runs them, with
# every processor kept busy by stress-ng --cpu $((2 * $(nproc))), to show
# that they fail only for a real fault.
#   scripts/soak.sh N     BUILD_DIR (build) may be set; it is built first
# Each failing test is named with its run; the run's output and ctest's own
# log are kept in BUILD_DIR/soak/. Closes with "N passed, N failed" over
# the runs and exits 1 when any failed.
set -uo pipefail
cd "$(dirname "$0")/.."

runs=${1:-}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/soak.sh N   (N runs of ctest -L desktop under stress-ng)" >&2
  exit 2
fi
command -v stress-ng >/dev/null || {
  echo "soak: stress-ng is missing (bash scripts/setup.sh --test installs it)" >&2
  exit 2
}
build=${BUILD_DIR:-build}
jobs=$(nproc)

if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUREL_BUILD_TESTS=ON &&
       cmake --build "$build" -j "$jobs"; } >/dev/null; then
  echo "soak: the build in $build failed" >&2
  exit 2
fi
logs=$build/soak
rm -rf "$logs"
mkdir -p "$logs"

stress-ng --cpu $((2 * jobs)) --timeout 0 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null' EXIT
echo "soak: $runs runs of ctest -L desktop -j $jobs under stress-ng --cpu $((2 * jobs)) (pid $stress)"

passed=0
failed=0
for ((i = 1; i <= runs; i++)); do
  out=$logs/run-$i.log
  start=$SECONDS
  (cd "$build" && ctest -L desktop -j "$jobs" --output-on-failure) >"$out" 2>&1
  status=$?
  took=$((SECONDS - start))
  if ((status == 0)); then
    passed=$((passed + 1))
    echo "run $i: passed in $took s"
    rm -f "$out"
  else
    failed=$((failed + 1))
    cp "$build/Testing/Temporary/LastTest.log" "$logs/run-$i.ctest.log" 2>/dev/null
    echo "run $i: FAILED in $took s (log: $out)"
    # ctest closes with the failing tests, one a line after this header.
    sed -n '/^The following tests FAILED:/,$p' "$out" | sed -n 's/^[[:space:]]*[0-9]* - /  failed: /p'
    grep -q '^The following tests FAILED:' "$out" || echo "  ctest ended with status $status"
  fi
done
echo "$passed passed, $failed failed"
((failed == 0))
