#!/usr/bin/env bash
# Sets up what building and playing need, builds the game in build-play
# and starts it; arguments go to murel.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-play -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUREL_BUILD_TESTS=OFF >/dev/null
cmake --build build-play -j "$(nproc)" --target murel
exec build-play/murel "$@"
