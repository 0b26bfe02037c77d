#!/bin/sh
# Fails when a C++ file of the tree differs from what clang-format-14 makes
# of it with the repository's .clang-format, and names those files. The
# files are git's (git ls-files); a tree without git (an unpacked archive)
# checks every C++ file outside the build folders. Sources generated at
# build time live in the build folders and are not checked.
#   tests/check_format.sh [ROOT]     clang-format-14 -i FILE... mends them
root=${1:-.}
cd "$root" || exit 2
format=$(command -v clang-format-14) || { echo "clang-format-14 is missing (scripts/setup.sh --test)"; exit 2; }
list=$(mktemp)
trap 'rm -f "$list"' EXIT
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -- '*.cpp' '*.h' '*.cc' '*.hpp' >"$list"
else
  find . \( -path './build*' -o -path './dist' -o -path './.git' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' -o -name '*.hpp' \) -print |
    sed 's|^\./||' | sort >"$list"
fi
[ -s "$list" ] || { echo "no C++ files found under $root"; exit 2; }
# One error line per place that differs, "FILE:LINE:COL: error: ...".
out=$(tr '\n' '\0' <"$list" | xargs -0 "$format" --style=file --dry-run --Werror 2>&1)
status=$?
bad=$(printf '%s\n' "$out" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ "$status" -ne 0 ] && [ -z "$bad" ]; then
  printf '%s\n' "$out"
  echo "clang-format-14 failed"
  exit 2
fi
if [ -n "$bad" ]; then
  echo "not formatted with clang-format-14 (clang-format-14 -i mends them):"
  printf '%s\n' "$bad"
  exit 1
fi
echo "format: $(wc -l <"$list") files ok"
