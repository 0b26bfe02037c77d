#!/usr/bin/env bash
# Writes the terminal screenshots of docs/screenshots/ from headless runs:
# the banner, a cat listing, ls and the blue screen.
#   bash tools/screenshots_terminal.sh [BINARY]   (default: build/murel)
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build/murel}
out=docs/screenshots
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# Runs the terminal over the script on standard input, with a store of its
# own so that the shots do not depend on the machine's settings.
shoot() {
  cat >"$work/script.txt"
  "$binary" --headless --seed 7 --config-dir "$work/config" --script "$work/script.txt" term
}

shoot <<SCRIPT
frames 2
screenshot $out/terminal-banner.png
SCRIPT

shoot <<SCRIPT
type CAT G
key ENTER
frames 2
screenshot $out/terminal-cat.png
SCRIPT

shoot <<SCRIPT
type LS
key ENTER
frames 2
screenshot $out/terminal-ls.png
SCRIPT

shoot <<SCRIPT
type BLUE
key ENTER
frames 2
screenshot $out/terminal-blue-screen.png
SCRIPT

echo "wrote $out/terminal-*.png"
