#!/usr/bin/env bash
# Installs what building and testing murel needs on Debian 12, where it is
# missing. Runs apt-get through sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libstb-dev
  libsdl2-dev libx11-dev libxext-dev libglib2.0-dev
  libfreetype-dev fonts-dejavu-core
  xvfb xauth x11-xserver-utils xdotool imagemagick xfonts-base
  sway swaybg xwayland grim xdg-desktop-portal xdg-desktop-portal-wlr dbus-daemon
  pipewire pipewire-bin x11-utils python3-gi python3-dbus libglib2.0-bin
  desktop-file-utils appstream
  clang libclang-rt-14-dev
  time util-linux
)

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
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
