#!/usr/bin/env bash
# Sets up, builds and runs every check, in this order, the quick ones first:
#   setup         scripts/setup.sh --test
#   build         the normal build (build/)
#   tests         its tests but the desktop ones (ctest -LE desktop), the
#                 formatting and layer checks among them
#   desktop       the tests that need a display, a session or real time
#                 (ctest -L desktop)
#   assets        the asset generators built on their own and every
#                 generated file compared with the committed one
#                 (tools/check_assets.sh)
#   package       the Debian package (scripts/package.sh) and lintian over it
#   asan-build    the build with AddressSanitizer and
#                 UndefinedBehaviorSanitizer (build-asan/)
#   asan-tests    every test of that build
#   fuzz          each libFuzzer target over its seeds, then for
#                 FUZZ_SECONDS (default 60) s (scripts/fuzz.sh, build-fuzz/);
#                 SKIP_FUZZ=1 leaves it out of a local run (.ci/run always
#                 fuzzes)
# A failed stage does not stop the run: every stage that does not need it
# still runs, and one that does is skipped. The run closes with a summary of
# every stage and its time, then "N passed, N failed" over the stages, and
# exits 1 when any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
names=()
declare -A result seconds why

# run NAME NEEDED... -- COMMAND...: runs COMMAND as stage NAME when every
# NEEDED stage passed, else records NAME as skipped.
run() {
  local name=$1
  shift
  local needs=()
  while [[ $1 != -- ]]; do
    needs+=("$1")
    shift
  done
  shift
  names+=("$name")
  for n in "${needs[@]}"; do
    if [[ ${result[$n]} != passed ]]; then
      result[$name]=skipped
      why[$name]="$n ${result[$n]}"
      seconds[$name]=0
      echo "== $name: skipped ($n ${result[$n]})"
      return
    fi
  done
  echo "== $name"
  local start=$SECONDS
  # Not under `if`: there errexit would be off inside the stage too.
  (
    set -e
    "$@"
  )
  if (($? == 0)); then
    result[$name]=passed
  else
    result[$name]=failed
  fi
  seconds[$name]=$((SECONDS - start))
  echo "== $name: ${result[$name]} in ${seconds[$name]} s"
}

skip() {
  names+=("$1")
  result[$1]=skipped
  why[$1]=$2
  seconds[$1]=0
  echo "== $1: skipped ($2)"
}

normal_build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUREL_BUILD_TESTS=ON \
    -DMUREL_WERROR=ON
  cmake --build build -j "$jobs"
}

asan_build() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMUREL_SANITIZE=ON \
    -DMUREL_BUILD_TESTS=ON -DMUREL_WERROR=ON
  cmake --build build-asan -j "$jobs"
}

asan_tests() {
  cd build-asan
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs"
}

package() {
  local deb
  deb=$(bash scripts/package.sh | tail -n1)
  # lintian warns when run as root, which is not about the package.
  lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2)
  echo "package: $deb, lintian: no errors or warnings"
}

run setup -- bash scripts/setup.sh --test
run build setup -- normal_build
run tests build -- bash -c 'cd build && ctest --output-on-failure -j "$1" -LE desktop' - "$jobs"
run desktop build -- bash -c 'cd build && ctest --output-on-failure -j "$1" -L desktop' - "$jobs"
run assets setup -- bash tools/check_assets.sh
run package setup -- package
run asan-build setup -- asan_build
run asan-tests asan-build -- asan_tests
if [[ ${SKIP_FUZZ:-0} == 1 ]]; then
  skip fuzz "SKIP_FUZZ=1"
else
  run fuzz setup -- bash scripts/fuzz.sh
fi

passed=0
failed=0
echo
echo "== summary"
for n in "${names[@]}"; do
  case ${result[$n]} in
    passed)
      passed=$((passed + 1))
      printf '%-12s passed   %6d s\n' "$n" "${seconds[$n]}"
      ;;
    failed)
      failed=$((failed + 1))
      printf '%-12s FAILED   %6d s\n' "$n" "${seconds[$n]}"
      ;;
    skipped) printf '%-12s skipped  (%s)\n' "$n" "${why[$n]}" ;;
  esac
done
echo "$passed passed, $failed failed"
((failed == 0))
