#!/usr/bin/env bash
# Times the making of videos against the game's own time: a scripted game
# of about three minutes is played once into a table entry, then its replay
# is rendered as .mp4 at scale 2, .mkv at scale 1 and .webm at scale 2, each
# RUNS times (the whole murel process, start-up included). Prints one table:
# the file, the game's seconds, the median wall seconds of a render, how
# many times faster than the game that is, the goal, and the processors the
# encoders could use.
#
#   scripts/bench_video.sh   BUILD_DIR (build-bench-video) and RUNS (3) may
#                            be set in the environment.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-bench-video}
runs=${RUNS:-3}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUREL_BUILD_TESTS=OFF \
  -DMUREL_WITH_VIDEO=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
murel=$build/murel

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 45 blocks spread over the columns with four seconds between them, then
# column 1 until the board is full; the name typed into the table.
{
  printf 'wait WAIT_START\nkey SPACE\nframes 1\n'
  for ((i = 0; i < 45; i++)); do
    d=$((1 + (i * 4) % 9))
    printf 'down %d\nframes 2\nkey DOWN\nup %d\nframes 240\n' "$d" "$d"
  done
  printf 'down 1\n'
  for ((i = 0; i < 8; i++)); do printf 'frames 2\nkey DOWN\nframes 40\n'; done
  printf 'up 1\nwait ENTER_NAME 20000\nkey DELETE\ntype BENCH\nkey ENTER\nframes 2\n'
} >"$work/game.txt"
mkdir "$work/config"
"$murel" --headless --config-dir "$work/config" --script "$work/game.txt" --seed 11
replay=$(ls "$work"/config/replays/*.replay)
read -r frames rate < <(awk '$1 == "end" { f = $3 } $1 == "rate" { r = $2 } END { print f, r }' "$replay")
game=$(awk -v f="$frames" -v r="$rate" 'BEGIN { printf "%.1f", f / r }')

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "machine: $(nproc) processors; load $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min)"
echo "game: $frames frames at $rate a second ($game s); median of $runs renders"
echo
echo "| video | game (s) | render (s) | faster than the game | goal | processors |"
echo "|---|---|---|---|---|---|"
for row in "mp4 2 4" "mkv 1 10" "webm 2 1"; do
  read -r ext scale goal <<<"$row"
  times=()
  for ((r = 0; r < runs; r++)); do
    start=$(now)
    "$murel" --replay 1 --config-dir "$work/config" --video "$work/out.$ext" \
      --video-scale "$scale" 2>/dev/null
    times+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')")
  done
  wall=$(printf '%s\n' "${times[@]}" | median)
  awk -v e="$ext" -v s="$scale" -v g="$game" -v w="$wall" -v goal="$goal" -v p="$(nproc)" \
    'BEGIN { printf "| .%s, scale %s | %s | %.1f | %.1f x | >= %s x | %s |\n", e, s, g, w, g / w, goal, p }'
done
