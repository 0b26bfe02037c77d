#!/usr/bin/env bash
# Sets up, builds and starts the game; arguments go to murel.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUREL_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)" --target murel
exec build/murel "$@"
