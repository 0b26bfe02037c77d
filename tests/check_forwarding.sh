#!/usr/bin/env bash
# ForwardingPlatform must override every virtual of Platform: one it misses
# would quietly take Platform's default (or stay pure) in every recorded and
# replayed run. The compiler's own class layout is read (g++
# -fdump-lang-class), so a new virtual is seen wherever and however it is
# declared: every slot of the forwarder's vtable must be its own.
#   tests/check_forwarding.sh CXX SOURCE_DIR
#   tests/check_forwarding.sh CXX SOURCE_DIR --without NAME
#       checks a copy of the sources whose forwarder lacks NAME's override
#       (the check of the check: it must name what is missing)
set -euo pipefail
cxx=$1
src=$(cd "$2" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ ${3:-} == --without ]]; then
  mkdir "$work/copy"
  cp -r "$src/src" "$work/copy/"
  sed -i "/ $4(.*override/d" "$work/copy/src/platform/forwarding_platform.h"
  if cmp -s "$src/src/platform/forwarding_platform.h" "$work/copy/src/platform/forwarding_platform.h"; then
    echo "forwarding check: no override of $4 to leave out"
    exit 1
  fi
  src=$work/copy
fi
echo '#include "platform/forwarding_platform.h"' >"$work/forward.cpp"
(cd "$work" && "$cxx" -std=c++20 -I"$src/src" -fdump-lang-class -c forward.cpp -o forward.o) ||
  { echo "forwarding check: forwarding_platform.h does not compile"; exit 1; }
dump=$(ls "$work"/forward.cpp.*class 2>/dev/null | head -1)
[[ -n $dump ]] || { echo "forwarding check: $cxx wrote no class layout"; exit 1; }

# A vtable's slots, one "OFFSET TARGET" a line; the first two (the offset
# to the top and the type information) left out.
slots() {
  awk -v class="$1" '$0 == "Vtable for " class { on = 1; next }
                     on && /^$/ { exit }
                     on && /\(int \(\*\)\(\.\.\.\)\)/ { n++; if (n > 2) { sub(/\(int \(\*\)\(\.\.\.\)\)/, ""); print $1, $2 } }' "$dump"
}
forwarder=$(slots murel::ForwardingPlatform)
platform=$(slots murel::Platform)
[[ -n $forwarder && -n $platform ]] ||
  { echo "forwarding check: no vtable for murel::ForwardingPlatform or murel::Platform"; exit 1; }

# Each slot the forwarder does not fill itself, named as Platform names it.
missed=$(join <(echo "$forwarder" | sort) <(echo "$platform" | sort) |
         awk '$2 !~ /^murel::ForwardingPlatform::/ {
                if ($3 == "__cxa_pure_virtual") print "  a pure virtual, at byte " $1 " of the vtable"
                else print "  " $3 }')
if [[ -n $missed ]]; then
  echo "ForwardingPlatform does not forward:"
  echo "$missed"
  exit 1
fi
echo "ForwardingPlatform overrides all $(echo "$forwarder" | wc -l) slots of Platform's vtable"
