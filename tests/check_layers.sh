#!/bin/sh
# Fails when a source file under src/ includes a header of a module in a
# higher layer than its own, or lives in a folder the order does not name;
# and when a file outside the two backends (platform/sdl, platform/headless)
# includes a header of either: the program reaches a backend only through
# the Platform interface.
# The order (docs/architecture.md explains it), lowest first; modules on one
# line form one layer and may include each other:
layers='base image
platform assets
global log
sound
game
dd
sprite spritefx bg bgfx
windoze input term
gfx
replay
main'
root=${1:-.}
cd "$root" || exit 2
layer_of() {
  echo "$layers" | awk -v m="$1" '{ for (i = 1; i <= NF; i++) if ($i == m) print NR }'
}
bad=0
found=$(mktemp)
for file in $(find src -name '*.cpp' -o -name '*.h' | sort); do
  module=$(echo "$file" | cut -d/ -f2)
  own=$(layer_of "$module")
  if [ -z "$own" ]; then
    echo "$file: the folder $module has no place in the layer order"
    bad=1
    continue
  fi
  grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]*/' "$file" | while IFS= read -r line; do
    number=${line%%:*}
    target=$(echo "$line" | sed 's/.*include[[:space:]]*"\([a-z_]*\)\/.*/\1/')
    theirs=$(layer_of "$target")
    if [ -z "$theirs" ] || [ "$theirs" -gt "$own" ]; then
      echo "$file:$number: $module (layer $own) includes $target (layer ${theirs:-none})"
    fi
  done
  case $file in
    src/platform/sdl/* | src/platform/headless/*) ;;
    *)
      grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"platform/\(sdl\|headless\)/' "$file" |
        while IFS= read -r line; do
          backend=$(echo "$line" | sed 's/.*include[[:space:]]*"platform\/\([a-z]*\)\/.*/\1/')
          echo "$file:${line%%:*}: $module includes the $backend backend (platform/$backend/)"
        done
      ;;
  esac
done >"$found"
if [ -s "$found" ] || [ $bad = 1 ]; then
  echo "includes against the layer order:"
  cat "$found"
  rm -f "$found"
  exit 1
fi
rm -f "$found"
echo "layer order: ok"
