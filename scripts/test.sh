#!/usr/bin/env bash
# Sets up, builds and runs every test, in this order:
#   1. fuzzing: each libFuzzer target of fuzz/ over its seeds, then for
#      FUZZ_SECONDS (default 60) s, built with clang in build-fuzz
#      (scripts/fuzz.sh); SKIP_FUZZ=1 leaves it out of a local run (.ci/run
#      always fuzzes);
#   2. the tests in a normal build (build), the formatting check among them;
#   3. the Debian package (scripts/package.sh) and lintian over it;
#   4. the tests again, built with AddressSanitizer and
#      UndefinedBehaviorSanitizer (build-asan).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --test
jobs=$(nproc)

if [[ ${SKIP_FUZZ:-0} == 1 ]]; then
  echo "fuzzing skipped (SKIP_FUZZ=1)"
else
  bash scripts/fuzz.sh
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUREL_BUILD_TESTS=ON
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

deb=$(bash scripts/package.sh | tail -n1)
# lintian warns when run as root, which is not about the package.
lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2)
echo "package: $deb, lintian: no errors or warnings"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMUREL_SANITIZE=ON -DMUREL_BUILD_TESTS=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs")
