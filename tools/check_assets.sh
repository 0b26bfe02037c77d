#!/usr/bin/env bash
# Builds the asset generators, runs them into a temporary folder and
# compares every output byte for byte with the committed files in assets/
# and docs/ and with the popup menu's face in src/platform/sdl/. Exit status 1 names the files that differ.
#   tools/check_assets.sh           check
#   tools/check_assets.sh --write   replace the committed files instead
# Needs cmake, a C++20 compiler, libfreetype-dev, zlib1g-dev and
# fonts-dejavu-core (MUREL_FONT_DIR overrides the font folder).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fonts=${MUREL_FONT_DIR:-/usr/share/fonts/truetype/dejavu}
write=0
[[ "${1:-}" == "--write" ]] && write=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root/tools" -B "$work/build" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 2; }
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 2; }

out=$work/out
mkdir -p "$out/assets/icons" "$out/docs" "$out/src/platform/sdl"
"$work/build/gen_glyphs" "$fonts" "$out/assets"
"$work/build/gen_pictures" "$fonts" "$out/assets"
"$work/build/gen_sounds" "$out/assets"
"$work/build/contact_sheet" "$out/assets" "$out/docs/contact_sheet.png"
"$work/build/make_menu_font" "$fonts/DejaVuSans.ttf" >"$out/src/platform/sdl/menu_font_data.cpp"

files=$(cd "$out" && find . -type f | sed 's|^\./||' | sort)
if (( write )); then
  for f in $files; do
    mkdir -p "$root/$(dirname "$f")"
    cp "$out/$f" "$root/$f"
  done
  echo "wrote $(echo "$files" | wc -l) files"
  exit 0
fi

bad=0
for f in $files; do
  if ! cmp -s "$out/$f" "$root/$f"; then
    echo "differs: $f"
    bad=1
  fi
done
# Anything committed under assets/ that no generator makes is stale.
for f in $(cd "$root" && find assets -type f | sort); do
  if [[ ! -f "$out/$f" ]]; then
    echo "not generated: $f"
    bad=1
  fi
done
if (( bad )); then
  echo "assets differ from their generators (tools/check_assets.sh --write rebuilds them)"
  exit 1
fi
echo "all $(echo "$files" | wc -l) generated files match"
