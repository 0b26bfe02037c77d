#!/usr/bin/env bash
# Installs what murel needs on Debian 12, where it is missing, through sudo
# when not root.
#   scripts/setup.sh             what building and playing need
#                                (scripts/run.sh)
#   scripts/setup.sh --package   that, and what the Debian package needs
#                                (scripts/package.sh)
#   scripts/setup.sh --test      all that, and what the tests, the fuzzing,
#                                the benchmarks, the desktop tests, the
#                                package checks and the asset generators
#                                need (scripts/test.sh, scripts/bench.sh)
# One package a line, in the set that needs it.
set -euo pipefail

play=(
  build-essential
  cmake
  ninja-build
  pkg-config
  libsdl2-dev
  libx11-dev
  libxext-dev
  libglib2.0-dev
  libstb-dev
  libavcodec-dev
  libavformat-dev
  libswresample-dev
)

package=(
  file
)

test=(
  libgtest-dev
  libgmock-dev
  nlohmann-json3-dev
  libbenchmark-dev
  clang
  libclang-rt-14-dev
  clang-format-14
  xvfb
  xauth
  xfonts-base
  x11-utils
  x11-xserver-utils
  xdotool
  xtrace
  imagemagick
  sway
  swaybg
  xwayland
  grim
  xdg-desktop-portal
  xdg-desktop-portal-wlr
  dbus-daemon
  pipewire
  pipewire-bin
  python3-gi
  python3-dbus
  libglib2.0-bin
  desktop-file-utils
  appstream
  lintian
  time
  util-linux
  stress-ng
  libfreetype-dev
  fonts-dejavu-core
  fonts-dejavu-extra
  ffmpeg
)

packages=("${play[@]}")
case "${1:-}" in
  "") ;;
  --package) packages+=("${package[@]}") ;;
  --test) packages+=("${package[@]}" "${test[@]}") ;;
  *)
    echo "usage: scripts/setup.sh [--package | --test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
