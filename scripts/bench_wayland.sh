#!/usr/bin/env bash
# The desktop build against the minimal SDL presenter in a Wayland session
# (sway with XWayland, software rendering: tests/wayland/session.sh), the
# two clients one after the other in the same session, each alone there.
# Prints table rows as scripts/bench_desktop.sh does:
#
# - CPU: nanoseconds of every thread of the client, of XWayland and of sway
#   (/proc/<pid>/task/*/schedstat) over the same length of phase, idle on
#   the title and playing (a key every 250 ms, the same keys for both);
#   (murel + XWayland + sway) / (presenter + XWayland + sway);
# - X round trips per frame of each client, counted at the protocol level
#   by xtrace between the client and XWayland, per 1/60 s of each phase's
#   measured length.
#
# Needs root (sway runs as another user) and the test set of
# scripts/setup.sh.
#   scripts/bench_wayland.sh MUREL PRESENTER
#     DESKTOP_SECONDS (20), TRIP_SECONDS (10), CPU (all processes of the
#     session and the clients pinned to it)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/bench_lib.sh"
murel=$(realpath "$1")
presenter=$(realpath "$2")
seconds=${DESKTOP_SECONDS:-20}
trip_seconds=${TRIP_SECONDS:-10}
pin=()
if [[ -n ${CPU:-} ]] && command -v taskset >/dev/null; then pin=(taskset -c "$CPU"); fi
if [[ $(id -u) != 0 ]]; then
  echo "the Wayland comparison needs root (sway runs as another user): left out" >&2
  exit 0
fi
for tool in sway Xwayland xdotool xtrace convert; do
  command -v "$tool" >/dev/null || {
    echo "the Wayland comparison needs $tool (scripts/setup.sh --test): left out" >&2
    exit 0
  }
done

work=$(mktemp -d /tmp/murel-wlbench.XXXXXX)
chmod 755 "$work"
client=''
finish() {
  [[ -n $client ]] && { kill "$client" 2>/dev/null || true; }
  "${pin[@]}" "$here/tests/wayland/session.sh" down "$work/session" >/dev/null 2>&1 || true
  rm -rf --one-file-system "$work"
}
trap finish EXIT
convert -size 1920x1080 -seed 7 plasma:tomato-steelblue PNG24:"$work/wallpaper.png"
"${pin[@]}" "$here/tests/wayland/session.sh" up "$work/session" "$work/wallpaper.png" >"$work/up.log" 2>&1 || {
  echo "the Wayland session did not start:" >&2
  tail -n 20 "$work/up.log" "$work"/session/logs/*.log >&2
  exit 1
}
set -a
# shellcheck disable=SC1091
. "$work/session/run/client.env"
set +a
export SDL_AUDIODRIVER=dummy
sway=$(cat "$work/session/pids/sway.pid")
# The session's own XWayland, serving its DISPLAY.
xwayland=$(pgrep -f "Xwayland $DISPLAY( |\$)" | head -n1 || true)
[[ -n $xwayland ]] || {
  echo "no XWayland under sway" >&2
  exit 1
}

sample() { echo "$(cpu_ns "$client") $(cpu_ns "$xwayland") $(cpu_ns "$sway") ${EPOCHREALTIME/./}"; }

# run NAME TRACE COMMAND...: the client alone in the session, idle then
# playing; prints "idle_client idle_servers play_client play_servers" in
# ns a second, or with TRACE the replies a frame idle and playing.
run() {
  local name=$1 trace=$2
  shift 2
  rm -rf "$work/config"
  mkdir -p "$work/config"
  if ((trace)); then
    local fake
    fake=$(free_display)
    "${pin[@]}" xtrace -n -d "$DISPLAY" -D ":$fake" -o "$work/$name.trace" -- \
      env DISPLAY=":$fake" "$@" >"$work/$name.log" 2>&1 &
  else
    "${pin[@]}" "$@" >"$work/$name.log" 2>&1 &
  fi
  client=$!
  local title=$name
  [[ $name == presenter ]] && title="murel presenter"
  for _ in $(seq 300); do xdotool search --name "^$title\$" >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 8 # the frame-rate measurement at start and the title's first steps
  if ((trace)); then
    local r0 r1 r2 r3 t0 t1 t2 t3
    r0=$(replies "$work/$name.trace") t0=${EPOCHREALTIME/./}
    sleep "$trip_seconds"
    r1=$(replies "$work/$name.trace") t1=${EPOCHREALTIME/./}
    xdotool key space
    sleep 1
    r2=$(replies "$work/$name.trace") t2=${EPOCHREALTIME/./}
    play "$trip_seconds" "$DISPLAY"
    r3=$(replies "$work/$name.trace") t3=${EPOCHREALTIME/./}
    awk -v a=$((r1 - r0)) -v b=$((r3 - r2)) -v ta=$((t1 - t0)) -v tb=$((t3 - t2)) \
      'BEGIN { printf "%.3f %.3f\n", a / (ta * 60 / 1e6), b / (tb * 60 / 1e6) }'
  else
    local s0 s1 s2 s3
    s0=$(sample)
    sleep "$seconds"
    s1=$(sample)
    xdotool key space
    sleep 1
    s2=$(sample)
    play "$seconds" "$DISPLAY"
    s3=$(sample)
    awk -v a="$s0" -v b="$s1" -v c="$s2" -v d="$s3" 'BEGIN {
      split(a, w); split(b, x); split(c, y); split(d, z)
      ti = (x[4] - w[4]) / 1e6; tp = (z[4] - y[4]) / 1e6
      printf "%.0f %.0f %.0f %.0f\n", (x[1] - w[1]) / ti, (x[2] - w[2] + x[3] - w[3]) / ti,
        (z[1] - y[1]) / tp, (z[2] - y[2] + z[3] - y[3]) / tp }'
  fi
  kill "$client" 2>/dev/null || true
  wait "$client" 2>/dev/null || true
  client=''
  # The session settles before the next client.
  sleep 2
}

read -r pi ps pp pps < <(run presenter 0 "$presenter")
read -r mi ms mp mps < <(run murel 0 "$murel" --config-dir "$work/config" --seed 7)
read -r tpi tpp < <(run presenter 1 "$presenter")
read -r tmi tmp < <(run murel 1 "$murel" --config-dir "$work/config" --seed 7)

awk -v mi="$mi" -v ms="$ms" -v pi="$pi" -v ps="$ps" -v mp="$mp" -v mps="$mps" -v pp="$pp" \
  -v pps="$pps" -v s="$seconds" 'BEGIN {
  r = (mi + ms) / (pi + ps)
  printf "| desktop, Wayland | CPU (ns, all threads) murel %.2f %% + XWayland and sway %.2f %% / minimal SDL presenter %.2f %% + XWayland and sway %.2f %%, sway session, idle on the title, %d s each, one after the other | %.3g | <= 0.5 | %s |\n",
    mi / 1e7, ms / 1e7, pi / 1e7, ps / 1e7, s, r, (r <= 0.5 ? "yes" : "no")
  r = (mp + mps) / (pp + pps)
  printf "| desktop, Wayland | CPU (ns, all threads) murel %.2f %% + XWayland and sway %.2f %% / minimal SDL presenter %.2f %% + XWayland and sway %.2f %%, sway session, playing, a key every 250 ms, %d s each, one after the other | %.3g | <= 0.8 | %s |\n",
    mp / 1e7, mps / 1e7, pp / 1e7, pps / 1e7, s, r, (r <= 0.8 ? "yes" : "no") }'
awk -v m="$tmi" -v p="$tpi" -v s="$trip_seconds" 'BEGIN {
  printf "| desktop, Wayland | X round trips per frame (replies at the protocol level / 60 a second), murel (the presenter %.3f), sway session, idle on the title, %d s | %.3f |  |  |\n", p, s, m }'
awk -v m="$tmp" -v p="$tpp" -v s="$trip_seconds" 'BEGIN {
  printf "| desktop, Wayland | X round trips per frame (replies at the protocol level / 60 a second), murel (the presenter %.3f), sway session, playing, a key every 250 ms, %d s | %.3f | <= 1 | %s |\n", p, s, m, (m <= 1 ? "yes" : "no") }'
