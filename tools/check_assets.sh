#!/usr/bin/env bash
# Builds the asset generators, runs them into a temporary folder and
# compares every output byte for byte with the committed files in assets/
# and docs/ and with the popup menu's face in src/platform/sdl/. Exit status
# 1 names the files that differ, 2 a build or a generator that failed.
#   tools/check_assets.sh           check
#   tools/check_assets.sh --write   replace the committed files instead (and
#                                   record the packages they were made with)
# Needs cmake, a C++20 compiler, libfreetype-dev, libstb-dev and
# fonts-dejavu-core and fonts-dejavu-extra (MUREL_FONT_DIR overrides the font folder).
#
# The bytes depend on Debian's packages as well as on the generators: the
# rasteriser, the fonts, the PNG writer (stb's, header-only) and the C
# library's mathematics. tools/made_with.txt names the versions the
# committed files were made with. Where an installed version differs, the
# check says so and compares only the files that do not depend on it (the
# contact sheet is then drawn from the committed assets).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fonts=${MUREL_FONT_DIR:-/usr/share/fonts/truetype/dejavu}
made_with=$root/tools/made_with.txt
write=0
[[ "${1:-}" == "--write" ]] && write=1

# What each generator's output depends on, beyond the generator itself.
declare -A needs=(
  [gen_glyphs]="libfreetype6 fonts-dejavu-core fonts-dejavu-extra"
  [gen_pictures]="libfreetype6 fonts-dejavu-core libstb-dev libc6"
  [gen_sounds]="libc6"
  [contact_sheet]="libstb-dev libc6"
  [make_menu_font]="libfreetype6 fonts-dejavu-core"
)
packages=(libfreetype6 fonts-dejavu-core fonts-dejavu-extra libstb-dev libc6)

installed() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo "not-installed"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root/tools" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DMUREL_WERROR=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 2; }
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 2; }

# Each generator writes into a folder of its own, so that every file is
# known by the generator that made it; all is then gathered in $out.
bin=$work/build
out=$work/out
for t in gen_glyphs gen_pictures gen_sounds contact_sheet make_menu_font; do
  mkdir -p "$work/$t/assets/icons" "$work/$t/docs" "$work/$t/src/platform/sdl"
done
"$bin/gen_glyphs" "$fonts" "$work/gen_glyphs/assets"
"$bin/gen_pictures" "$fonts" "$work/gen_pictures/assets"
"$bin/gen_sounds" "$work/gen_sounds/assets"
"$bin/make_menu_font" "$fonts/DejaVuSans.ttf" >"$work/make_menu_font/src/platform/sdl/menu_font_data.cpp"
mkdir -p "$out"
for t in gen_glyphs gen_pictures gen_sounds make_menu_font; do cp -r "$work/$t/." "$out/"; done

# Which packages differ from those the committed files were made with.
declare -A differs=()
if ((!write)); then
  [[ -f $made_with ]] || { echo "missing: tools/made_with.txt"; exit 1; }
  for p in "${packages[@]}"; do
    want=$(awk -v p="$p" '$1 == p { print $2 }' "$made_with")
    have=$(installed "$p")
    if [[ $want != "$have" ]]; then
      differs[$p]=1
      echo "note: the committed assets were made with $p ${want:-(unrecorded)}, this machine has $have;" \
        "files that depend on it are not compared"
    fi
  done
fi
depends_on_difference() {
  local p
  for p in ${needs[$1]}; do [[ -n ${differs[$p]:-} ]] && return 0; done
  return 1
}

# The contact sheet shows the assets: drawn from the fresh ones unless those
# are not comparable here, then from the committed ones.
sheet_from=$out/assets
for t in gen_glyphs gen_pictures gen_sounds; do
  if depends_on_difference "$t"; then sheet_from=$root/assets; fi
done
"$bin/contact_sheet" "$sheet_from" "$work/contact_sheet/docs/contact_sheet.png"
cp -r "$work/contact_sheet/." "$out/"

files=$(cd "$out" && find . -type f | sed 's|^\./||' | sort)
if ((write)); then
  for f in $files; do
    mkdir -p "$root/$(dirname "$f")"
    cp "$out/$f" "$root/$f"
  done
  {
    echo "# The Debian packages the generated files of assets/, docs/contact_sheet.png"
    echo "# and src/platform/sdl/menu_font_data.cpp were made with (tools/check_assets.sh)."
    for p in "${packages[@]}"; do echo "$p $(installed "$p")"; done
  } >"$made_with"
  echo "wrote $(echo "$files" | wc -l) files and tools/made_with.txt"
  exit 0
fi

bad=0
compared=0
skipped=0
for t in gen_glyphs gen_pictures gen_sounds contact_sheet make_menu_font; do
  for f in $(cd "$work/$t" && find . -type f | sed 's|^\./||' | sort); do
    if depends_on_difference "$t"; then
      skipped=$((skipped + 1))
      continue
    fi
    compared=$((compared + 1))
    if ! cmp -s "$out/$f" "$root/$f"; then
      echo "differs: $f"
      bad=1
    fi
  done
done
# Anything committed under assets/ that no generator makes is stale.
for f in $(cd "$root" && find assets -type f | sort); do
  if [[ ! -f "$out/$f" ]]; then
    echo "not generated: $f"
    bad=1
  fi
done
if ((bad)); then
  echo "assets differ from their generators (tools/check_assets.sh --write rebuilds them)"
  exit 1
fi
if ((skipped)); then
  echo "all $compared compared files match; $skipped not compared (other package versions)"
else
  echo "all $compared generated files match"
fi
