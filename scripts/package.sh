#!/usr/bin/env bash
# Builds the Debian package dist/murel_<version>_amd64.deb with CPack: the
# game in /usr/bin, its desktop entry, icons, AppStream metainfo, manual
# page, copyright and changelog, the dependencies found by dpkg-shlibdeps.
# Install it with: sudo apt install ./dist/murel_<version>_amd64.deb
#   scripts/package.sh     BUILD_DIR (build-package) may be set
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --package
build=${BUILD_DIR:-build-package}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

# The changelog's latest entry, the manual page and the metainfo's latest
# release name the version being packaged.
version=$(grep -m1 '^set(CPACK_PACKAGE_VERSION ' "$build/CPackConfig.cmake" | sed 's/.*"\(.*\)".*/\1/')
stale=()
[[ $(sed -n '1s/^murel (\([^)]*\)).*/\1/p' data/changelog) == "$version" ]] || stale+=(data/changelog)
grep -q "^\.TH MUREL 6 .*\"murel $version\"" data/murel.6 || stale+=(data/murel.6)
grep -m1 '<release ' data/io.github.vantoril.murel.metainfo.xml | grep -q "version=\"$version\"" ||
  stale+=(data/io.github.vantoril.murel.metainfo.xml)
if ((${#stale[@]})); then
  echo "the project's version is $version; these name another: ${stale[*]}" >&2
  exit 1
fi

rm -rf "$build/cpack"
(cd "$build" && cpack -G DEB -B cpack >cpack.log 2>&1) || {
  cat "$build/cpack.log" >&2
  exit 1
}
mkdir -p dist
deb=dist/murel_${version}_amd64.deb
mv "$build/cpack/murel_${version}_amd64.deb" "$deb"
echo "$deb"
