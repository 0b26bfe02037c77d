#!/bin/bash
# Runs the Wayland desktop tests inside a session of their own (session.sh,
# in a fresh folder under /tmp, stopped and removed afterwards).
#   run.sh TESTS [ARGS...]     TESTS: the murel_wayland_tests binary
# The session needs root (sway runs as another user): without root the
# script runs itself through password-less sudo, and fails loudly when
# neither is there. A session that cannot start fails the tests too.
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [[ $(id -u) != 0 ]]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    exec sudo -n env "PATH=$PATH" "$0" "$@"
  fi
  echo "FAILED: the Wayland tests need root or password-less sudo (sway must run as another user)" >&2
  exit 1
fi
missing=()
for tool in sway swaybg Xwayland grim swaymsg xdpyinfo xdotool convert dbus-daemon pipewire gdbus \
  /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-wlr; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
/usr/bin/python3 -c 'import dbus, gi' 2>/dev/null || missing+=(python3-dbus python3-gi)
if ((${#missing[@]})); then
  echo "FAILED: the Wayland tests need ${missing[*]} (scripts/setup.sh installs them)" >&2
  exit 1
fi
# One session on the machine at a time, whichever build or checkout runs
# it: the portal writes every screenshot to the one file /tmp/out.png, and
# a program of another session would read or remove this one's. The lock
# is held until this script ends.
exec 9>/tmp/murel-wayland.lock
if ! flock -w 400 9; then
  echo "FAILED: another Wayland test session held /tmp/murel-wayland.lock for 400 s" >&2
  exit 1
fi
work=$(mktemp -d /tmp/murel-wayland.XXXXXX)
chmod 755 "$work"
finish() {
  "$here/session.sh" down "$work/session" >/dev/null 2>&1 9>&-
  rm -rf --one-file-system "$work"
}
trap finish EXIT
# A wallpaper in which no two places look alike.
convert -size 1920x1080 -seed 7 plasma:tomato-steelblue PNG24:"$work/wallpaper.png"
# The session's daemons do not inherit the lock: only this script holds it.
if ! "$here/session.sh" up "$work/session" "$work/wallpaper.png" 9>&-; then
  echo "FAILED: the Wayland session did not start; its logs:" >&2
  tail -n 20 "$work"/session/logs/*.log >&2
  exit 1
fi
set -a
. "$work/session/run/client.env"
set +a
MUREL_FAKE_PORTAL=$here/fake_portal.py "$@" 9>&-
