#!/bin/sh
# Installs the build into a scratch prefix and checks the layout: every file
# in its standard place, the desktop entry and metadata valid.
set -eu
build=$1
version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/murel share/applications/io.github.vantoril.murel.desktop \
         share/metainfo/io.github.vantoril.murel.metainfo.xml share/man/man6/murel.6.gz \
         share/doc/murel/copyright share/doc/murel/changelog.gz; do
  [ -f "$prefix/$f" ] || { echo "missing: $f"; exit 1; }
done
for size in 16 22 24 32 48 64 128 256; do
  [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/murel.png" ] || { echo "missing icon $size"; exit 1; }
done
desktop-file-validate "$prefix/share/applications/io.github.vantoril.murel.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/io.github.vantoril.murel.metainfo.xml"
gzip -t "$prefix/share/man/man6/murel.6.gz" "$prefix/share/doc/murel/changelog.gz"
[ "$("$prefix/bin/murel" --version)" = "murel $version" ] || { echo "--version is not murel $version"; exit 1; }
# A build with video support installs its module where the binary finds it.
if grep -q '^MUREL_WITH_VIDEO:BOOL=ON' "$build/CMakeCache.txt"; then
  printf 'frames 3\n' | "$prefix/bin/murel" --headless --script - --video "$prefix/check.mkv" 2>/dev/null &&
    [ -s "$prefix/check.mkv" ] || { echo "the installed binary cannot write a video"; exit 1; }
fi
echo "install layout: ok"
