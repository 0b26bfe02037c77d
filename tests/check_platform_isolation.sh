#!/bin/sh
# Fails when a file outside src/platform/sdl/ includes an SDL, X11 or D-Bus
# (GIO, GLib, libdbus, libportal) header, or a file outside
# src/platform/video/ an FFmpeg one (libavcodec, libavformat, libavutil,
# libswresample, libswscale).
root=${1:-.}
status=0
bad=$(grep -rlE '#[[:space:]]*include[[:space:]]*[<"](SDL|X11|gio/|glib|dbus/|libportal/)' "$root/src" |
  grep -v "^$root/src/platform/sdl/")
if [ -n "$bad" ]; then
  echo "SDL, X11 or D-Bus included outside src/platform/sdl/:"
  echo "$bad"
  status=1
fi
bad=$(grep -rlE '#[[:space:]]*include[[:space:]]*[<"](libav|libsw)' "$root/src" |
  grep -v "^$root/src/platform/video/")
if [ -n "$bad" ]; then
  echo "FFmpeg included outside src/platform/video/:"
  echo "$bad"
  status=1
fi
[ $status = 0 ] && echo "platform isolation: ok"
exit $status
