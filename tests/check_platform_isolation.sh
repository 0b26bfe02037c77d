#!/bin/sh
# Fails when a file outside src/platform/sdl/ includes an SDL, X11 or D-Bus
# (GIO, GLib, libdbus, libportal) header.
root=${1:-.}
bad=$(grep -rlE '#[[:space:]]*include[[:space:]]*[<"](SDL|X11|gio/|glib|dbus/|libportal/)' "$root/src" |
  grep -v "^$root/src/platform/sdl/")
if [ -n "$bad" ]; then
  echo "SDL, X11 or D-Bus included outside src/platform/sdl/:"
  echo "$bad"
  exit 1
fi
echo "platform isolation: ok"
