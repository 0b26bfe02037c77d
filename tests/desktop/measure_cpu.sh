#!/usr/bin/env bash
# CPU time murel and the X server use while a game runs at 60 frames a
# second, and while murel's window is inactive, on an Xvfb desktop of its
# own. Reads utime + stime from /proc/<pid>/stat before and after each
# interval; prints percent of one core.
#
#   tests/desktop/measure_cpu.sh [build/murel] [seconds]
set -euo pipefail

murel=${1:-build/murel}
seconds=${2:-10}
work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    p=${pids[i]}
    kill -9 "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset -nolisten tcp -ac 2>"$work/xvfb.err" &
pids+=($!)
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

convert -size 1024x768 gradient:orange-navy "$work/root.ppm"
display -window root "$work/root.ppm" || true  # sets the picture, yet exits 1

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Percent of one core the processes used over the next $seconds seconds.
measure() {
  local label=$1 m0 x0 m1 x1 hz
  hz=$(getconf CLK_TCK)
  m0=$(cpu_ticks "$murel_pid")
  x0=$(cpu_ticks "$xvfb")
  sleep "$seconds"
  m1=$(cpu_ticks "$murel_pid")
  x1=$(cpu_ticks "$xvfb")
  awk -v l="$label" -v m=$((m1 - m0)) -v x=$((x1 - x0)) -v s="$seconds" -v hz="$hz" \
    'BEGIN { printf "%-28s murel %5.1f %%   Xvfb %5.1f %%\n", l, 100 * m / hz / s, 100 * x / hz / s }'
}

mkdir -p "$work/config"
"$murel" --config-dir "$work/config" --seed 7 >"$work/murel.out" 2>"$work/murel.err" &
murel_pid=$!
pids+=("$murel_pid")
for _ in $(seq 100); do xdotool search --name '^murel$' >/dev/null 2>&1 && break; sleep 0.1; done
sleep 8  # the frame-rate measurement and its result
xdotool key space
sleep 1
measure "playing (60 Hz)"

# Another window takes the focus: murel's window is inactive.
display -geometry 200x200+0+0 "$work/root.ppm" &
pids+=($!)
for _ in $(seq 100); do
  other=$(xdotool search --name 'root.ppm' 2>/dev/null | head -n1) && [ -n "$other" ] && break
  sleep 0.1
done
xdotool windowfocus --sync "$other"
sleep 1
measure "inactive"

kill -TERM "$murel_pid"
wait "$murel_pid" || true
