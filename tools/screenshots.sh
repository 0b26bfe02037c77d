#!/usr/bin/env bash
# Regenerates docs/screenshots/ from headless runs of the game: every
# screen with the default options, then the game and the title in each
# combination of transparency, translucency and animated background.
#
#   bash tools/screenshots.sh [path/to/murel]      (default build/murel)
#
# Every run is seeded and driven by a script over the virtual clock, so the
# pictures come out the same on every machine.
set -euo pipefail
cd "$(dirname "$0")/.."

murel=$(realpath "${1:-build/murel}")
out=$(realpath docs/screenshots)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# ---- The settings store ----------------------------------------------------

value() {
  local v=$(($2 & 0xFFFFFFFF))
  printf '"%s"=hex:%02x,%02x,%02x,%02x\n' "$1" $((v & 255)) $((v >> 8 & 255)) \
    $((v >> 16 & 255)) $((v >> 24 & 255))
}

# store DIR OPTIONS [ENTRY...], an ENTRY being "NAME SCORE CELLS BLOCKS
# CLUSTERS MAX_CHAIN MAX_CLUSTER TIME"; the table is filled up with empty
# entries and every entry gets its checksum.
store() {
  local dir=$1 options=$2
  shift 2
  mkdir -p "$dir"
  {
    printf 'Windows Registry Editor Version 5.00\n\n'
    printf '[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\n'
    value exec_count 7
    value options "$options"
    local e k i name crc word
    local -a stats
    for e in 0 1 2 3 4 5 6 7 8 9; do
      name="" stats=(0 0 0 0 0 0 0)
      if [ $# -gt 0 ]; then
        read -r name stats[0] stats[1] stats[2] stats[3] stats[4] stats[5] stats[6] <<<"$1"
        shift
      fi
      crc=0x6C65726D
      for k in 0 1 2 3 4 5 6 7; do
        word=0
        for i in 3 2 1 0; do
          local c=${name:$((4 * k + i)):1} code=0
          [ -n "$c" ] && code=$(printf '%d' "'$c")
          word=$((word << 8 | code))
        done
        value "$(printf 'p%02d_ndata%d' $e $k)" $word
        crc=$((crc ^ word))
      done
      for k in 0 1 2 3 4 5 6; do
        value "$(printf 'p%02d_data%d' $e $k)" "${stats[$k]}"
        crc=$((crc ^ stats[k]))
      done
      value "$(printf 'p%02d_data7' $e)" $crc
    done
  } >"$dir/murel.reg"
}

full_table=(
  "ADA 48211 312 171 94 6 9 54021"
  "BORIS 31877 244 139 71 5 7 43210"
  "CLEO 20544 201 118 60 4 8 39001"
  "DEV 12093 160 97 49 4 6 30112"
  "ESME 8810 131 80 41 3 6 25008"
  "FINN 5032 102 66 33 3 5 21000"
  "GUS 2990 77 51 25 3 5 16230"
  "HANA 1504 52 38 17 2 4 12004"
  "IVO 820 36 29 12 2 4 9300"
  "JUNE 401 24 20 8 2 3 6020"
)

# ---- Scripts ---------------------------------------------------------------

# N blocks, each nudged left or right by a varying count and dropped.
play() {
  local i j m
  for i in $(seq 1 "$1"); do
    m=$(((i * 7) % 9 - 4))
    echo "frames 2"
    for j in $(seq 1 ${m#-}); do
      if [ "$m" -lt 0 ]; then echo "key LEFT"; else echo "key RIGHT"; fi
    done
    echo "key DOWN"
    echo "frames 50"
  done
}

# Holding a digit forces the column: a tower there ends the game quickly.
stack() {
  echo "down 5"
  local i
  for i in $(seq 1 5); do printf 'frames 2\nkey DOWN\nframes 30\n'; done
  echo "up 5"
}

start() { printf 'wait WAIT_START\nkey SPACE\nframes 1\n'; }

# run NAME OPTIONS SEED SCRIPT-FILE [STORE ENTRIES...]: one run in a fresh
# folder; the script writes $out/NAME.png itself. Returns the run's code.
run() {
  local name=$1 options=$2 seed=$3 script=$4
  shift 4
  local dir="$work/$name"
  rm -rf "$dir"
  store "$dir/config" "$options" "$@"
  "$murel" --headless --seed "$seed" --config-dir "$dir/config" --script "$script" >/dev/null
}

shot() { echo "screenshot $out/$1.png"; }

default=239  # sounds, translucency, desktop background, fractal

# ---- Every screen ----------------------------------------------------------

{ echo "wait -95"; echo "frames 1"; shot calibration; } >"$work/s"
run calibration $default 7 "$work/s"

{ echo "wait WAIT_START"; echo "frames 40"; shot title; } >"$work/s"
run title $default 7 "$work/s"

{ echo "wait SHOW_HISTORY"; echo "frames 40"; shot scores-empty; } >"$work/s"
run scores-empty $default 7 "$work/s"
{ echo "wait SHOW_HISTORY"; echo "frames 40"; shot scores-full; } >"$work/s"
run scores-full $default 7 "$work/s" "${full_table[@]}"

{ start; play 40; echo "wait INPUT_LOOP"; echo "frames 20"; shot game; echo "key P";
  echo "frames 2"; shot paused; } >"$work/s"
run game $default 3 "$work/s"

# The moment a later cluster sends the marked cells away: due cells in red.
{ start; play 24; echo "wait REMOVE_CLUSTER"; shot game-removing; } >"$work/s"
run game-removing $default 3 "$work/s"

# A game that ends below the lowest high score shows its statistics; on an
# empty table any score is kept, and the name is asked for.
{ start; play 20; stack; echo "wait SHOW_STATS"; echo "frames 2"; shot statistics; } >"$work/s"
run statistics $default 3 "$work/s" "${full_table[@]}"
{ start; play 20; stack; echo "wait ENTER_NAME"; echo "type Zed"; echo "frames 2";
  shot name-entry; } >"$work/s"
run name-entry $default 3 "$work/s"

# The face is drawn at random: the first seed that shows each one.
faces=(GAME_OVER0 GAME_OVER1 GAME_OVER2 GAME_OVER3)
for k in 0 1 2 3; do
  { start; play 12; stack; echo "wait ${faces[$k]} 4000"; echo "frames 2"; shot game-over-$k; } \
    >"$work/s"
  found=
  for seed in $(seq 1 60); do
    if run game-over-$k $default "$seed" "$work/s"; then found=$seed; break; fi
  done
  [ -n "$found" ] || { echo "no seed shows ${faces[$k]}" >&2; exit 1; }
done

# ---- How to play: a chain ------------------------------------------------

# Like play, with the 50 frames after each drop in ten steps of 5; a shot
# "K:NAME" is taken after the K-th step (from 0), and the script ends after
# the last shot.
play_steps() {
  local blocks=$1 step=0 i j m shot
  shift
  local -A shots=()
  for shot in "$@"; do shots[${shot%%:*}]=${shot#*:}; done
  local last=${1%%:*}
  for shot in "$@"; do ((${shot%%:*} > last)) && last=${shot%%:*}; done
  for i in $(seq 1 "$blocks"); do
    m=$(((i * 7) % 9 - 4))
    echo "frames 2"
    for j in $(seq 1 ${m#-}); do
      if [ "$m" -lt 0 ]; then echo "key LEFT"; else echo "key RIGHT"; fi
    done
    echo "key DOWN"
    for j in $(seq 1 10); do
      echo "frames 5"
      [ -n "${shots[$step]:-}" ] && shot "${shots[$step]}"
      ((step == last)) && return
      step=$((step + 1))
    done
  done
}

# Seed 102, transparent art over the desktop with no animation: clusters
# wait (green), a landing forms a new one of triangles and sends the eleven
# waiting cells (red, 512 points), and the cells that fall form another
# cluster, which sends the triangles: the chain's second step, x3.
{ start; play_steps 40 325:chain-waiting 330:chain-trigger 334:chain-second; } >"$work/s"
run chain 95 102 "$work/s"

# ---- Options ---------------------------------------------------------------

fx_names=(opaque transparent translucent both)
anim_names=(none fractal dust swarm)
for fx in 0 1 2 3; do
  for anim in 0 1 2 3; do
    options=$((15 | 64 | fx * 16 | anim * 128))
    name=game-${fx_names[$fx]}-${anim_names[$anim]}
    { start; play 30; echo "wait INPUT_LOOP"; echo "frames 40"; shot "$name"; } >"$work/s"
    run "$name" $options 5 "$work/s"
  done
  { echo "wait WAIT_START"; echo "frames 40"; shot "title-${fx_names[$fx]}"; } >"$work/s"
  run "title-${fx_names[$fx]}" $((15 | 64 | fx * 16 | 128)) 7 "$work/s"
done

# The solid colours: violet on 1:5:5:5, lavender on the other formats.
for format in 0 3; do
  { start; play 30; echo "wait INPUT_LOOP"; echo "frames 40"; shot "solid-format$format"; } \
    >"$work/s"
  dir="$work/solid$format"
  store "$dir/config" $((15 | 16))
  "$murel" --headless --seed 5 --pixel-format $format --config-dir "$dir/config" \
    --script "$work/s" >/dev/null
done

echo "screenshots written to $out"
