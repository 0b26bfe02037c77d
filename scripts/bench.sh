#!/usr/bin/env bash
# Builds the benchmarks in their own build directory (the normal build's
# type, RelWithDebInfo), runs them and a whole headless run of scripted play
# for the peak memory, and prints one table: what is measured, the measured
# value, its limit and whether it is met. Every ratio compares two
# benchmarks of the same run.
#
#   scripts/bench.sh            BUILD_DIR (build-bench), JOBS (2),
#                               REPETITIONS (9), MIN_TIME (0.1 s) and
#                               FRAMES (100000) may be set in the environment.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --test

build=${BUILD_DIR:-build-bench}
jobs=${JOBS:-2}
repetitions=${REPETITIONS:-9}
min_time=${MIN_TIME:-0.1}
frames=${FRAMES:-100000}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUREL_BUILD_TESTS=OFF \
  -DMUREL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The machine may be shared: each program runs on one processor (the last)
# where taskset is there, which steadies the figures.
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$(($(nproc) - 1))"); fi

rows=()
for program in frame blit fractal; do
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

# Peak resident memory of the whole program, headless, over FRAMES frames
# of play with the fractal behind the board (the default options hold it):
# games started, blocks moved, swapped and dropped, names entered when a
# game ends, until the frames are spent.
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
mkdir -p "$work/config"
/usr/bin/time -v "$build/murel" --headless --seed 1 --config-dir "$work/config" \
  --script "$script" >"$work/play.log" 2>"$work/time.log" || {
  cat "$work/play.log" "$work/time.log" >&2
  exit 1
}
peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.log")
peak_mb=$(awk -v kb="$peak_kb" 'BEGIN {printf "%.1f", kb / 1024}')
played=$(grep -o '"frame_counter": *[0-9]*' "$work/end.json" | grep -o '[0-9]*$' || echo "?")
met=$(awk -v mb="$peak_mb" 'BEGIN {print (mb <= 40) ? "yes" : "no"}')
rows+=("| peak memory | peak resident memory (MB), headless, $frames frames of play with the fractal ($played presented) | $peak_mb | <= 40 | $met |")

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "machine: $cpu, $(nproc) cores; $(${CXX:-c++} --version | head -1); RelWithDebInfo"
echo "fastest of $repetitions repetitions (CPU time), ratios within one run of each program"
echo
echo "| goal | what | measured | limit | met |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
