#!/usr/bin/env bash
# Builds the benchmarks in their own build directory (the normal build's
# type, RelWithDebInfo), runs them, and prints one table: what is measured,
# the measured value, its limit and whether it is met. Every ratio compares
# two measurements of one run, taken in interleaved repetitions, on the
# processor that was least busy when the run began.
#
#   scripts/bench.sh   BUILD_DIR (build-bench), JOBS (2), REPETITIONS (9),
#                      MIN_TIME (0.1 s), FRAMES (100000), RUNS (3: whole
#                      headless runs of each format), DESKTOP_SECONDS (20),
#                      SCALES ("1 2 3 4": the window scales reported; empty
#                      for none)
#                      and CPU (the processor to use) may be set in the
#                      environment.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --test

build=${BUILD_DIR:-build-bench}
jobs=${JOBS:-2}
repetitions=${REPETITIONS:-9}
min_time=${MIN_TIME:-0.1}
frames=${FRAMES:-100000}
runs=${RUNS:-3}
desktop_seconds=${DESKTOP_SECONDS:-20}
scales=${SCALES-1 2 3 4}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUREL_BUILD_TESTS=OFF \
  -DMUREL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The processor with the most idle time over one second, and how busy the
# whole machine was meanwhile.
idle_ticks() { awk '/^cpu[0-9]/ { print substr($1, 4), $5 + $6, $2 + $3 + $4 + $5 + $6 + $7 + $8 }' /proc/stat; }
idle_ticks >"$work/stat0"
sleep 1
idle_ticks >"$work/stat1"
read -r least_busy machine_busy < <(paste "$work/stat0" "$work/stat1" | awk '
  { idle = $5 - $2; total = $6 - $3; all_idle += idle; all_total += total
    if (total > 0 && (best == "" || idle / total > best_share)) { best = $1; best_share = idle / total } }
  END { printf "%s %.0f\n", best, (all_total > 0 ? 100 * (1 - all_idle / all_total) : 0) }')
cpu=${CPU:-$least_busy}
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$cpu"); fi

rows=()
for program in frame blit fractal replay; do
  binary="$build/bench/murel_bench_$program"
  if [[ ! -x $binary ]]; then
    echo "$binary was not built (SDL2 missing?)" >&2
    continue
  fi
  # Repetitions of all the benchmarks of a program run in random order, so
  # that a stretch of disturbance does not fall on every repetition of one.
  "${pin[@]}" "$binary" --benchmark_repetitions="$repetitions" --benchmark_min_time="$min_time" \
    --benchmark_enable_random_interleaving=true >"$work/$program.log" 2>&1 || {
    cat "$work/$program.log" >&2
    exit 1
  }
  while IFS= read -r row; do rows+=("$row"); done < <(grep '^| ' "$work/$program.log")
done

# ---- Whole headless runs ---------------------------------------------------
# FRAMES frames of scripted play with the fractal behind the board (the
# default options hold it), start-up included: games started, blocks moved,
# swapped and dropped, names entered when a game ends, until the frames are
# spent. Against a memcpy of as many whole frames of the same format;
# repetitions of the two alternate, and the least CPU time of each counts.
script="$work/play.txt"
{
  echo "wait WAIT_START"
  cycle=0
  left=$frames
  while ((left > 0)); do
    case $((cycle % 4)) in
      0) echo "key LEFT" ;;
      1) echo "key UP" ;;
      2) echo "key RIGHT" ;;
      3) echo "key DOWN" ;;
    esac
    if ((cycle % 16 == 15)); then
      echo "key ENTER"
      echo "key SPACE"
    fi
    n=$((left < 12 ? left : 12))
    echo "frames $n"
    left=$((left - n))
    cycle=$((cycle + 1))
  done
  echo "dump $work/end.json"
} >"$script"
cpu_seconds() { awk '{ printf "%.3f\n", $1 + $2 }' "$1"; }
least() { sort -g | head -n1; }
formats=("1:5:5:5" "5:6:5" "8:8:8" "8:8:8:8")
peak_kb=0
for format in 0 1 2 3; do
  : >"$work/game.times"
  : >"$work/memcpy.times"
  for ((r = 0; r < runs; r++)); do
    rm -rf "$work/config"
    mkdir -p "$work/config"
    "${pin[@]}" /usr/bin/time -f "%U %S %M" -o "$work/time.log" "$build/murel" --headless --seed 1 \
      --pixel-format "$format" --config-dir "$work/config" --script "$script" >"$work/play.log" 2>&1 || {
      cat "$work/play.log" "$work/time.log" >&2
      exit 1
    }
    cpu_seconds "$work/time.log" >>"$work/game.times"
    kb=$(awk '{ print $3 }' "$work/time.log")
    ((kb > peak_kb)) && peak_kb=$kb
    "${pin[@]}" /usr/bin/time -f "%U %S" -o "$work/time.log" "$build/bench/murel_memcpy_frames" \
      "$format" "$frames" >/dev/null
    cpu_seconds "$work/time.log" >>"$work/memcpy.times"
  done
  game_s=$(least <"$work/game.times")
  memcpy_s=$(least <"$work/memcpy.times")
  ratio=$(awk -v g="$game_s" -v m="$memcpy_s" 'BEGIN { printf "%.3g", g / m }')
  met=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.1) ? "yes" : "no" }')
  rows+=("| headless run | whole headless run of $frames frames of scripted play, start-up included ($game_s s) / memcpy of $frames frames ($memcpy_s s), ${formats[format]} | $ratio | <= 1.1 | $met |")
done
played=$(grep -o '"frame_counter": *[0-9]*' "$work/end.json" | grep -o '[0-9]*$' || echo "?")
peak_mb=$(awk -v kb="$peak_kb" 'BEGIN {printf "%.1f", kb / 1024}')
met=$(awk -v mb="$peak_mb" 'BEGIN {print (mb <= 40) ? "yes" : "no"}')
rows+=("| peak memory | peak resident memory (MB), headless, $frames frames of play with the fractal ($played presented) | $peak_mb | <= 40 | $met |")

# ---- The desktop build under Xvfb ----------------------------------------
# murel and the minimal SDL presenter, each on an Xvfb of its own, the four
# processes on the same processor: CPU in nanoseconds of every thread of
# each client and its X server, idle on the title and playing, and the X
# round trips per frame of each side (scripts/bench_desktop.sh).
presenter="$build/bench/murel_sdl_presenter"
if [[ -x $presenter ]] && ldd "$build/murel" | grep -q SDL2; then
  while IFS= read -r row; do rows+=("$row"); done < <(CPU=$cpu DESKTOP_SECONDS=$desktop_seconds \
    bash scripts/bench_desktop.sh "$build/murel" "$presenter")
  # The same in a Wayland session, where root can start one.
  while IFS= read -r row; do rows+=("$row"); done < <(CPU=$cpu DESKTOP_SECONDS=$desktop_seconds \
    bash scripts/bench_wayland.sh "$build/murel" "$presenter")
  # The window scales, each beside a presenter that enlarges as SDL does,
  # on a screen large enough for scale 4: a report, no goal.
  for scale in $scales; do
    while IFS= read -r row; do rows+=("$row"); done < <(CPU=$cpu DESKTOP_SECONDS=$desktop_seconds \
      SCALE=$scale TRIPS=0 bash scripts/bench_desktop.sh "$build/murel" "$presenter")
  done
else
  echo "the desktop comparison needs an SDL build: left out" >&2
fi

model=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "machine: $model, $(nproc) cores; $(${CXX:-c++} --version | head -1); RelWithDebInfo"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min), all processors ${machine_busy} % busy when the run began; pinned to processor $cpu, the least busy"
echo "fastest of $repetitions repetitions (CPU time) for the benchmarks, of $runs for the whole runs; ratios within one run"
echo
echo "| goal | what | measured | limit | met |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
