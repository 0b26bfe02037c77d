# Shared by the desktop yardsticks (bench_desktop.sh, bench_wayland.sh):
# the CPU of a process, a free display number for xtrace, the replies in
# an xtrace log, and the keys at a person's pace. Sourced, not run.

# Nanoseconds every thread of a process has run, threads that have ended
# left out (none of the measured processes ends a thread while measured).
cpu_ns() {
  local sum=0 ns _ f
  for f in /proc/"$1"/task/*/schedstat; do
    read -r ns _ <"$f" 2>/dev/null || continue
    sum=$((sum + ns))
  done
  echo "$sum"
}

# A display number nobody serves, for xtrace to pose as.
free_display() {
  local n
  for ((n = 90; n < 200; n++)); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || {
      echo "$n"
      return
    }
  done
  echo "no free display number for xtrace" >&2
  exit 1
}

# The replies the server sent in an xtrace log.
replies() { grep -c ':>:.*Reply to' "$1" 2>/dev/null || true; }

keys=(Left Up Right Down Left Right Down Up)
# play SECONDS DISPLAY...: a key every 250 ms on each display, counted from
# the phase's start so that a slow xdotool does not stretch the pace.
play() {
  local start end next now i=0 display
  start=${EPOCHREALTIME/./}
  end=$((start + $1 * 1000000))
  shift
  next=$start
  while :; do
    now=${EPOCHREALTIME/./}
    ((now >= end)) && break
    if ((now >= next)); then
      local key=${keys[i % ${#keys[@]}]}
      # Every 32nd a drop and what ends a game's name entry, so that a game
      # that ends goes on to the next.
      ((i % 32 == 31)) && key=space
      ((i % 64 == 63)) && key=Return
      for display in "$@"; do
        DISPLAY=$display xdotool key "$key" 2>/dev/null || true
      done
      i=$((i + 1))
      next=$((start + i * 250000))
    fi
    now=${EPOCHREALTIME/./}
    if ((next > now)); then
      local wait=$((next - now))
      ((next > end)) && wait=$((end - now))
      ((wait > 0)) && sleep "$(printf '0.%06d' "$wait")"
    fi
  done
}
