#!/usr/bin/env bash
# The memory a long recorded session takes to play back: a session of
# FRAMES frames (10 million) with a desktop recapture every FRAMES/PHOTOS
# frames (1915 photos of an unchanged screen), played headless, its peak
# resident size measured by GNU time. Two forms of the same session:
#   one photo   what the recorder writes: every recapture names one file
#   a file each what older recordings hold: 1915 files of the same picture
# Each must play in less than LIMIT_MB (100) at its peak. Prints one row a
# form: what, peak MiB, limit, met, and the run's seconds.
#
#   bench/replay_memory.sh [MUREL]   MUREL: the binary (build/murel);
#                                    FRAMES, PHOTOS, LIMIT_MB from the
#                                    environment
set -euo pipefail
cd "$(dirname "$0")/.."

murel=${1:-build/murel}
frames=${FRAMES:-10000000}
photos=${PHOTOS:-1915}
limit_mb=${LIMIT_MB:-100}
[ -x "$murel" ] || { echo "no murel binary at $murel (give its path)" >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 2; }
murel=$(realpath "$murel")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The photo the recorder takes of the built-in 1280 x 1024 desktop.
printf 'frames 2\n' >"$work/short.txt"
"$murel" --headless --script "$work/short.txt" --record "$work/photo.txt" 2>/dev/null
photo="$work/photo.txt.desktop-1.png"
[ -f "$photo" ] || { echo "the recorder wrote no photo" >&2; exit 1; }

# The session: the start, then a recapture (its photo, then the menu
# command) every `step` frames.
step=$((frames / photos))
session() { # FORM: "one" or "each"
  local out="$work/$1/session.txt"
  mkdir -p "$work/$1"
  cp "$photo" "$work/$1/session.txt.desktop-1.png"
  {
    printf '# murel session recording\nseed 7\npixel-format 3\njoysticks 0\nstore empty\n'
    printf 'desktop session.txt.desktop-1.png\nframes %d\n' "$step"
    for ((i = 2; i <= photos + 1; i++)); do
      if [ "$1" = one ]; then
        name=session.txt.desktop-1.png
      else
        name=session.txt.desktop-$i.png
        ln "$work/$1/session.txt.desktop-1.png" "$work/$1/$name"
      fi
      printf 'desktop %s\nmenu 202\nframes %d\n' "$name" "$step"
    done
  } >"$out"
}

status=0
for form in one each; do
  session "$form"
  /usr/bin/time -f '%M %e' -o "$work/$form.time" \
    "$murel" --headless --script "$work/$form/session.txt" >/dev/null 2>"$work/$form.err" || {
    echo "the $form session did not play: $(tail -3 "$work/$form.err")" >&2
    status=1
    continue
  }
  read -r kb seconds <"$work/$form.time"
  mb=$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')
  met=$(awk -v m="$mb" -v l="$limit_mb" 'BEGIN { print (m < l ? "yes" : "no") }')
  [ "$met" = yes ] || status=1
  what=$([ "$form" = one ] && echo "one photo" || echo "a file each")
  printf 'replay memory, %s frames, %s recaptures, %s: %s MiB peak (limit %s MiB) met: %s, %s s\n' \
    "$frames" "$photos" "$what" "$mb" "$limit_mb" "$met" "$seconds"
done
exit "$status"
