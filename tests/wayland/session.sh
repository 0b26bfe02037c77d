#!/bin/bash
# A real, headless Wayland desktop for the tests, in a folder of its own:
# sway (software rendering, one 1920x1080 output showing WALLPAPER) with
# XWayland, a private D-Bus session bus, PipeWire and the desktop portal
# (xdg-desktop-portal with the wlr backend), whose non-interactive
# Screenshot works without a dialog.
#   session.sh up DIR WALLPAPER.png    then: set -a; . DIR/run/client.env; set +a
#   session.sh down DIR
# Run as root: sway refuses to, so it runs as uid $MUREL_SWAY_UID (5050).
# What such a session is like (Debian 12): sway centres floating windows
# and ignores the position an X11 client asks for; XWayland cannot read
# its root window (only the portal sees the desktop); the portal's wlr
# backend writes every screenshot to /tmp/out.png, so two sessions taking
# screenshots at once collide.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
command=${1:-}
S=${2:-}
[[ ($command == up || $command == down) && -n $S ]] || {
  echo "usage: session.sh up DIR WALLPAPER.png | session.sh down DIR" >&2
  exit 2
}
[[ $(id -u) == 0 ]] || { echo "session.sh: run it as root" >&2; exit 2; }
U=${MUREL_SWAY_UID:-5050}
RUN=$S/run PIDS=$S/pids LOGS=$S/logs

pid_of() { cat "$PIDS/$1.pid" 2>/dev/null || true; }
stop() { for p in "$@"; do [[ -n $p ]] && kill "$p" 2>/dev/null || true; done; }

if [[ $command == down ]]; then
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$RUN/bus
  # Helpers the bus started on demand (the document portal, ...) go too.
  helpers=()
  if [[ -S $RUN/bus ]]; then
    for name in $(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.ListNames 2>/dev/null | grep -o "':1\.[0-9]*'" | tr -d "'"); do
      p=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null |
        grep -o '[0-9]\+' | tail -1) || true
      [[ -n $p && $p != "$(pid_of sway)" && $p != $$ ]] && helpers+=("$p")
    done
  fi
  stop "$(pid_of portal)" "$(pid_of access)" "$(pid_of wlr)" "$(pid_of pipewire)" "${helpers[@]}"
  sway=$(pid_of sway)
  stop "$sway"  # swaybg and Xwayland go with it
  for _ in $(seq 1 60); do [[ -n $sway ]] && kill -0 "$sway" 2>/dev/null || break; sleep 0.05; done
  stop "$(pid_of dbus)"
  mountpoint -q "$RUN/doc" 2>/dev/null && fusermount3 -u "$RUN/doc" || true
  if [[ -f $S/shm-mounted ]]; then
    umount /dev/shm 2>/dev/null || true
    rm -f "$S/shm-mounted"
  fi
  rm -f "$PIDS"/*.pid "$RUN/session.env" "$RUN/client.env"
  exit 0
fi

wall=${3:?session.sh up needs a wallpaper}
mkdir -p "$RUN" "$PIDS" "$LOGS" "$S/home" "$S/config/xdg-desktop-portal-wlr" "$S/portals"
chmod 755 "$S"
chmod 700 "$RUN"
chown "$U:$U" "$RUN" "$S/home"
cp "$wall" "$S/wallpaper.png"
chmod 644 "$S/wallpaper.png"
cat >"$S/sway.conf" <<EOT
output HEADLESS-1 resolution 1920x1080 position 0,0
output * bg $S/wallpaper.png fill
xwayland force
default_border none
default_floating_border none
focus_follows_mouse no
for_window [class=".*"] floating enable
for_window [app_id=".*"] floating enable
exec sh -c 'env | grep -E "^(WAYLAND_DISPLAY|DISPLAY|SWAYSOCK)=" > $RUN/session.env'
EOT
# wlroots starts Xwayland without -auth; host access control would then
# refuse every client.
printf '#!/bin/sh\nexec /usr/bin/Xwayland "$@" -ac\n' >"$S/xwayland.sh"
chmod 755 "$S/xwayland.sh"
printf '[screencast]\noutput_name=HEADLESS-1\nchooser_type=none\n' \
  >"$S/config/xdg-desktop-portal-wlr/config"
cp /usr/share/xdg-desktop-portal/portals/wlr.portal "$S/portals/"
# xdg-desktop-portal 1.16 offers Screenshot only where some backend
# implements Access; access.py grants every request.
printf '[portal]\nDBusName=org.freedesktop.impl.portal.desktop.murelaccess\nInterfaces=org.freedesktop.impl.portal.Access;\nUseIn=sway;\n' \
  >"$S/portals/murelaccess.portal"
setpriv --reuid="$U" --regid="$U" --clear-groups test -r "$S/sway.conf" -a -r "$S/wallpaper.png" || {
  echo "session.sh: uid $U cannot read $S: every folder above it must be reachable" >&2
  exit 1
}

# XWayland refuses a socket folder that neither root nor its own user
# owns, as a system makes it (root, mode 1777); an X server that a normal
# user started first (the desktop tests' Xvfb) may have made it theirs.
if [ -d /tmp/.X11-unix ] && [ "$(stat -c %u /tmp/.X11-unix)" != 0 ]; then
  chown root:root /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
fi

# Wayland clients hand their pixels over in POSIX shared memory
# (/dev/shm). A chroot whose /dev is a plain bind of the host's has only a
# bare root-owned /dev/shm there; a private one serves, removed again by
# "down".
if ! setpriv --reuid="$U" --regid="$U" --clear-groups test -w /dev/shm; then
  mount -t tmpfs -o mode=1777,size=512m murel-shm /dev/shm || {
    echo "session.sh: /dev/shm is not writable for uid $U and no tmpfs can be mounted there" >&2
    exit 1
  }
  touch "$S/shm-mounted"
fi

export XDG_RUNTIME_DIR=$RUN DBUS_SESSION_BUS_ADDRESS=unix:path=$RUN/bus
export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland HOME=$S/home
export XDG_CONFIG_HOME=$S/config XDG_DESKTOP_PORTAL_DIR=$S/portals
export WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_XWAYLAND=$S/xwayland.sh
rm -f "$RUN/session.env" "$RUN/client.env" /tmp/out.png

waitfor() {
  # At most 30 s: a bound for a hang, with room for a loaded machine.
  for _ in $(seq 1 600); do eval "$1" >/dev/null 2>&1 && return 0; sleep 0.05; done
  echo "session.sh: timed out waiting for: $1 (logs in $LOGS)" >&2
  return 1
}
owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}

dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile --print-pid=3 \
  3>"$PIDS/dbus.pid" >"$LOGS/dbus.log" 2>&1 &
waitfor "[ -S $RUN/bus ] && [ -s $PIDS/dbus.pid ]"
setpriv --reuid="$U" --regid="$U" --clear-groups --inh-caps=-all sway -c "$S/sway.conf" \
  >"$LOGS/sway.log" 2>&1 &
echo $! >"$PIDS/sway.pid"
waitfor "grep -q '^DISPLAY=' $RUN/session.env"
set -a
. "$RUN/session.env"
set +a
waitfor "xdpyinfo"
pipewire >"$LOGS/pipewire.log" 2>&1 &
echo $! >"$PIDS/pipewire.pid"
waitfor "[ -S $RUN/pipewire-0 ]"
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP \
  XDG_CONFIG_HOME XDG_DESKTOP_PORTAL_DIR XDG_RUNTIME_DIR HOME
/usr/libexec/xdg-desktop-portal-wlr -l INFO >"$LOGS/wlr.log" 2>&1 &
echo $! >"$PIDS/wlr.pid"
/usr/bin/python3 "$here/access.py" >"$LOGS/access.log" 2>&1 &
echo $! >"$PIDS/access.pid"
waitfor "owned org.freedesktop.impl.portal.desktop.wlr"
waitfor "owned org.freedesktop.impl.portal.desktop.murelaccess"
/usr/libexec/xdg-desktop-portal -v >"$LOGS/portal.log" 2>&1 &
echo $! >"$PIDS/portal.pid"
waitfor "owned org.freedesktop.portal.Desktop"
waitfor "grep -q 'providing portal org.freedesktop.portal.Screenshot' $LOGS/portal.log"
cat >"$RUN/client.env" <<EOT
XDG_RUNTIME_DIR=$RUN
DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS
WAYLAND_DISPLAY=$WAYLAND_DISPLAY
DISPLAY=$DISPLAY
SWAYSOCK=$SWAYSOCK
XDG_CURRENT_DESKTOP=sway
XDG_SESSION_TYPE=wayland
EOT
