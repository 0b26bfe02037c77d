#!/bin/sh
# Fails when a file outside src/platform/sdl/ includes an SDL or X11 header.
root=${1:-.}
bad=$(grep -rlE '#[[:space:]]*include[[:space:]]*[<"](SDL|X11)' "$root/src" | grep -v "^$root/src/platform/sdl/")
if [ -n "$bad" ]; then
  echo "SDL or X11 included outside src/platform/sdl/:"
  echo "$bad"
  exit 1
fi
echo "platform isolation: ok"
