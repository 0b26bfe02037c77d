#!/usr/bin/env bash
# Screenshots of the real window on a desktop: murel runs under an Xvfb
# server of its own over a generated picture on the root window, is played
# with xdotool, and the screen is read back with ImageMagick's import.
# Writes docs/screenshots/desktop-*.png.
#   tools/desktop_screenshots.sh [path to the murel binary]
set -euo pipefail
cd "$(dirname "$0")/.."

murel=${1:-build/murel}
out=docs/screenshots
[ -x "$murel" ] || { echo "no murel binary at $murel (build it first)"; exit 1; }
for tool in Xvfb xdotool import convert display; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (bash scripts/setup.sh --test)"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A server on a free display number, which it writes to a file.
Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset -nolisten tcp \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.2; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"

# The desktop: a sky-to-ground gradient with a fractal cloud over it, kept
# on the root window by a client that stays (the server runs with -noreset).
convert -size 1024x768 gradient:'#3a6ea5-#e8d9b0' \
  \( -size 1024x768 -seed 4 plasma:fractal -blur 0x6 \) -compose softlight -composite \
  "$work/desktop.png"
display -window root "$work/desktop.png" &
pids+=($!)
sleep 1

shot() {  # name [crop]
  import -window root "$work/screen.png"
  if [ $# -gt 1 ]; then
    convert "$work/screen.png" -crop "$2" +repage "$out/$1.png"
  else
    convert "$work/screen.png" -resize 50% "$out/$1.png"
  fi
  echo "wrote $out/$1.png"
}
key() { xdotool key "$@"; sleep 0.3; }

export XDG_CONFIG_HOME="$work/config"
SDL_AUDIODRIVER=dummy "$murel" >"$work/murel.log" 2>&1 &
pids+=($!)
window=""
for _ in $(seq 50); do
  window=$(xdotool search --name '^murel$' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the window did not appear"; cat "$work/murel.log"; exit 1; }
# The window is centred: (1024 - 640) / 2, (768 - 480) / 2.
crop=640x480+192+144

sleep 3                       # the desktop wait; the frame rate is being measured
shot desktop-calibration "$crop"
sleep 6
shot desktop-title "$crop"
shot desktop-screen           # the whole screen, halved
key space
sleep 2
for k in Left Left Up Down Right Right Right Down Left Up Down; do key "$k"; done
sleep 2
shot desktop-game "$crop"
xdotool mousemove 420 300 click 3
sleep 1
import -window root "$work/screen.png"
convert "$work/screen.png" -crop 640x600+192+144 +repage "$out/desktop-menu.png"
echo "wrote $out/desktop-menu.png"
xdotool key Escape
sleep 0.5
key q
