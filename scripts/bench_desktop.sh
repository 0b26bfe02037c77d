#!/usr/bin/env bash
# The desktop build against the minimal SDL presenter, each on an Xvfb
# server of its own, so that each X server's work is counted on its side.
# Prints table rows (| goal | what | measured | limit | met |):
#
# - CPU: nanoseconds on a processor of every thread of the client and of
#   its X server (/proc/<pid>/task/*/schedstat), over the same seconds,
#   idle on the title and playing (a key every 250 ms, from the first
#   second of the phase to its end, the same keys sent to both sides);
#   the row's figure is (murel + its server) / (presenter + its server);
# - X round trips per frame of each side, counted at the protocol level
#   (Debian's xtrace between client and server: every reply the server
#   sends, SDL's and Xlib's own requests included), in a second start of
#   both clients, per 1/60 s (both sides present at most once a vblank of
#   a 60 Hz grid), over each phase's measured length.
#
#   scripts/bench_desktop.sh MUREL PRESENTER
#     DESKTOP_SECONDS  seconds of each CPU phase (20, at least 20 counts)
#     TRIP_SECONDS     seconds of each round-trip phase (10)
#     CPU              the processor all four processes are pinned to
#     SCREEN           the Xvfb screen (1024x768x24)
#     MUREL_ARGS       more arguments for murel
#     SCALE            a window scale: murel runs with --scale SCALE, the
#                      presenter enlarges its frame with SDL_BlitScaled at
#                      the same scale, the screen is 2688x2048x24 unless
#                      SCREEN says otherwise, and the rows report the CPU
#                      per frame of each side, without goals
#     TRIPS            0 leaves the round trips out (1)
#     KEEP_WORK        keeps the work folder (traces, logs) when set
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"

murel=$1
presenter=$2
seconds=${DESKTOP_SECONDS:-20}
trip_seconds=${TRIP_SECONDS:-10}
scale=${SCALE:-}
screen=${SCREEN:-1024x768x24}
[[ -n $scale ]] && screen=${SCREEN:-2688x2048x24}
trips=${TRIPS:-1}
read -r -a murel_args <<<"${MUREL_ARGS:-}"
presenter_args=()
if [[ -n $scale ]]; then
  murel_args+=(--scale "$scale")
  presenter_args=(0 "$scale")
fi
pin=()
if [[ -n ${CPU:-} ]] && command -v taskset >/dev/null; then pin=(taskset -c "$CPU"); fi

for tool in Xvfb xdotool xtrace; do
  if ! command -v "$tool" >/dev/null; then
    echo "the desktop comparison needs $tool (scripts/setup.sh --test): left out" >&2
    exit 0
  fi
done

murel_display='' presenter_display='' murel_server='' presenter_server=''
work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  if [[ -n ${KEEP_WORK:-} ]]; then echo "kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# start_server NAME: an Xvfb of its own; sets NAME_display and NAME_server.
start_server() {
  local name=$1 fd_file="$work/$1.display"
  : >"$fd_file"
  "${pin[@]}" Xvfb -displayfd 4 -screen 0 "$screen" -nolisten tcp -ac 4>"$fd_file" \
    2>"$work/$name.xvfb.err" &
  pids+=($!)
  printf -v "${name}_server" '%s' "$!"
  for _ in $(seq 100); do [[ -s $fd_file ]] && break; sleep 0.1; done
  [[ -s $fd_file ]] || {
    echo "Xvfb did not start:" >&2
    cat "$work/$name.xvfb.err" >&2
    exit 1
  }
  printf -v "${name}_display" ':%s' "$(head -n1 "$fd_file")"
}

# window_of DISPLAY NAME: polls until the window is there, prints its id.
window_of() {
  local id
  for _ in $(seq 300); do
    id=$(DISPLAY=$1 xdotool search --name "$2" 2>/dev/null | head -n1) && [[ -n $id ]] && {
      echo "$id"
      return
    }
    sleep 0.1
  done
  echo "no window named $2 on $1" >&2
  exit 1
}

# start_clients [xtrace]: murel and the presenter, through xtrace when
# asked; waits for both windows and gives each the keyboard focus.
start_clients() {
  local trace=${1:-}
  rm -rf "$work/config"
  mkdir -p "$work/config"
  local m=("$murel" --config-dir "$work/config" --seed 7 "${murel_args[@]}")
  local p=("$presenter" "${presenter_args[@]}")
  if [[ -n $trace ]]; then
    local mf pf
    mf=$(free_display)
    DISPLAY=$murel_display "${pin[@]}" xtrace -n -d "$murel_display" -D ":$mf" \
      -o "$work/murel.trace" -- env DISPLAY=":$mf" "${m[@]}" >"$work/murel.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$mf ]] && break; sleep 0.1; done
    pf=$(free_display)
    "${pin[@]}" xtrace -n -d "$presenter_display" -D ":$pf" -o "$work/presenter.trace" -- \
      env DISPLAY=":$pf" "${p[@]}" >"$work/presenter.log" 2>&1 &
    pids+=($!)
  else
    DISPLAY=$murel_display "${pin[@]}" "${m[@]}" >"$work/murel.log" 2>&1 &
    murel_pid=$!
    pids+=("$murel_pid")
    DISPLAY=$presenter_display "${pin[@]}" "${p[@]}" >"$work/presenter.log" 2>&1 &
    presenter_pid=$!
    pids+=("$presenter_pid")
  fi
  local mw pw
  mw=$(window_of "$murel_display" '^murel$')
  pw=$(window_of "$presenter_display" '^murel presenter$')
  # The frame-rate measurement at start and the title's first steps.
  sleep 8
  DISPLAY=$murel_display xdotool windowfocus --sync "$mw" 2>/dev/null || true
  DISPLAY=$presenter_display xdotool windowfocus --sync "$pw" 2>/dev/null || true
}

stop_clients() {
  local keep=()
  for p in "${pids[@]}"; do
    if [[ $p == "$murel_server" || $p == "$presenter_server" ]]; then
      keep+=("$p")
    else
      kill "$p" 2>/dev/null || true
      wait "$p" 2>/dev/null || true
    fi
  done
  pids=("${keep[@]}")
}

start_server murel
start_server presenter

# ---- CPU --------------------------------------------------------------------
sample() { echo "$(cpu_ns "$murel_pid") $(cpu_ns "$murel_server") $(cpu_ns "$presenter_pid") $(cpu_ns "$presenter_server")"; }
row() {
  local label=$1 limit=$2 before=$3 after=$4
  awk -v l="$label" -v limit="$limit" -v s="$seconds" -v b="$before" -v a="$after" 'BEGIN {
    split(b, x); split(a, y)
    m = y[1] - x[1]; mx = y[2] - x[2]; p = y[3] - x[3]; px = y[4] - x[4]
    r = (p + px > 0 ? (m + mx) / (p + px) : -1)
    met = ((r >= 0 && r <= limit) ? "yes" : "no")
    printf "| desktop | CPU (ns, all threads) murel %.2f %% + its Xvfb %.2f %% / minimal SDL presenter %.2f %% + its Xvfb %.2f %%, %s, %d s | %.3g | <= %s | %s |\n",
      m / s / 1e7, mx / s / 1e7, p / s / 1e7, px / s / 1e7, l, s, r, limit, met }'
}

# The CPU per frame of each side (client + its server, 60 frames a
# second) at a window scale, against the window's pixel count.
scale_row() {
  local label=$1 before=$2 after=$3
  awk -v l="$label" -v s="$seconds" -v b="$before" -v a="$after" -v k="$scale" 'BEGIN {
    split(b, x); split(a, y)
    f = s * 60
    m = (y[1] - x[1] + y[2] - x[2]) / f / 1000; p = (y[3] - x[3] + y[4] - x[4]) / f / 1000
    w = 640 * k; h = 480 * k
    printf "| scale | CPU per frame (us, client + its Xvfb), --scale %d, window %d x %d (%.2f M pixels): murel %.1f us / presenter enlarging with SDL_BlitScaled %.1f us, %s, %d s | %.3g | none | reported |\n",
      k, w, h, w * h / 1e6, m, p, l, s, (p > 0 ? m / p : -1) }'
}

start_clients
s0=$(sample)
sleep "$seconds"
s1=$(sample)
if [[ -n $scale ]]; then
  scale_row "idle on the title" "$s0" "$s1"
else
  row "idle on the title" 0.5 "$s0" "$s1"
fi
DISPLAY=$murel_display xdotool key space # a game starts
sleep 1
s0=$(sample)
play "$seconds" "$murel_display" "$presenter_display"
s1=$(sample)
if [[ -n $scale ]]; then
  scale_row "playing, a key every 250 ms" "$s0" "$s1"
else
  row "playing, a key every 250 ms" 0.8 "$s0" "$s1"
fi
stop_clients
((trips)) || exit 0

# ---- Round trips --------------------------------------------------------------
# The replies of both sides so far and the time, in microseconds: the
# frames of a phase are its measured length in 1/60 s.
trip_sample() {
  echo "$(replies "$work/murel.trace") $(replies "$work/presenter.trace") ${EPOCHREALTIME/./}"
}
start_clients xtrace
read -r m0 p0 t0 < <(trip_sample)
sleep "$trip_seconds"
read -r m1 p1 t1 < <(trip_sample)
DISPLAY=$murel_display xdotool key space
sleep 1
read -r m2 p2 t2 < <(trip_sample)
play "$trip_seconds" "$murel_display" "$presenter_display"
read -r m3 p3 t3 < <(trip_sample)
stop_clients
trips() {
  local label=$1 limit=$2 ours=$3 theirs=$4 micros=$5
  awk -v l="$label" -v limit="$limit" -v s="$trip_seconds" -v m="$ours" -v p="$theirs" \
    -v us="$micros" 'BEGIN {
    f = us * 60 / 1e6; r = m / f
    met = (limit == "" ? "" : (r <= limit ? "yes" : "no"))
    printf "| desktop | X round trips per frame (replies at the protocol level / 60 a second), murel (the presenter %.3f), %s, %d s | %.3f | %s | %s |\n",
      p / f, l, s, r, (limit == "" ? "" : "<= " limit), met }'
}
trips "idle on the title" "" $((m1 - m0)) $((p1 - p0)) $((t1 - t0))
trips "playing, a key every 250 ms" 1 $((m3 - m2)) $((p3 - p2)) $((t3 - t2))
