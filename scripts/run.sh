#!/usr/bin/env bash
# Sets up what building and playing need, builds the game in build-play
# and starts it; arguments go to murel, and file names in them are taken
# from the folder the script was started in.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build-play" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMUREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build-play" -j "$(nproc)" --target murel
exec "$root/build-play/murel" "$@"
