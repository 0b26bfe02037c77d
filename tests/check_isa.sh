#!/bin/sh
# Checks the instruction-set builds of the kernels in a build tree (the
# objects of murel_core):
# - no object but the *_avx2 ones holds an AVX instruction (VEX or EVEX
#   encoded: a mnemonic that starts with v, or a ymm or zmm register);
# - the *_avx2 objects define no inline or template function (a weak
#   symbol, which the linker keeps one copy of) outside their namespaces,
#   murel::avx2 for the kernels and murel::target_avx2 for what dd/pixel.h
#   compiles for those flags, and no function that another object defines:
#   otherwise the linker may keep their AVX2 copy for code that runs on
#   every processor;
# - nothing of theirs runs at start, before the program has asked the
#   processor for AVX2 (but a sanitizer's registration, free of AVX).
# Needs nm and objdump (binutils).
build=${1:?usage: check_isa.sh BUILD_DIR}
objects=$(find "$build" -path '*/murel_core.dir/*' -name '*.o' | sort)
avx2=$(printf '%s\n' "$objects" | grep '_avx2\.cpp\.o$')
if [ -z "$avx2" ]; then
  echo "check_isa: no *_avx2 objects under $build"
  exit 1
fi
failed=0

# The first three AVX instructions of a disassembly.
avx_instructions() {
  awk -F'\t' 'NF >= 2 && ($2 ~ /^v[a-z0-9]+/ || $2 ~ /%[yz]mm/) { print "  " $2; n++ }
              n == 3 { exit }'
}

for o in $objects; do
  case $o in *_avx2.cpp.o) continue ;; esac
  found=$(objdump -d --no-show-raw-insn "$o" | avx_instructions)
  if [ -n "$found" ]; then
    echo "AVX instructions in $o:"
    echo "$found"
    failed=1
  fi
done

# Defined external symbols, mangled: "TYPE NAME".
defined() { nm --defined-only "$1" | awk 'NF == 3 && $2 ~ /^[A-Zui]$/ { print $2, $3 }'; }

others=$(mktemp)
symbols=$(mktemp)
trap 'rm -f "$others" "$symbols"' EXIT
for o in $objects; do
  case $o in *_avx2.cpp.o) ;; *) defined "$o" | awk '{ print $2 }' ;; esac
done | sort -u >"$others"

for o in $avx2; do
  # Code: weak functions (W) and indirect ones (i). Weak data (V, u: type
  # information, say) holds no instruction and may be shared.
  stray=$(defined "$o" | awk '$1 ~ /^[Wi]$/ { print $2 }' |
    grep -Ev '^_Z(GV|TH|TW)?Z?N[KVRO]*5murel(4avx2|11target_avx2)' | c++filt | sed 's/^/  /')
  if [ -n "$stray" ]; then
    echo "inline or template functions outside murel::avx2 in $o:"
    echo "$stray"
    failed=1
  fi
  shared=$(defined "$o" | awk '$1 ~ /^[TWi]$/ { print $2 }' | sort -u | comm -12 - "$others" |
    c++filt | sed 's/^/  /')
  if [ -n "$shared" ]; then
    echo "symbols of $o that other objects define too:"
    echo "$shared"
    failed=1
  fi
  # What runs at start: the functions that .init_array (or .ctors) entries
  # point at. Only a sanitizer's registration of the file may be there, and
  # it must hold no AVX instruction.
  objdump -t "$o" >"$symbols"
  for entry in $(objdump -r "$o" |
    awk '/^RELOCATION RECORDS FOR/ { s = ($4 ~ /^\[\.(init_array|ctors)/) }
         s && $2 ~ /^R_/ { print $3 }'); do
    section=${entry%%+*}
    address=0000000000000000
    [ "$section" != "$entry" ] && address=$(printf '%016x' "${entry#*+}")
    name=$(awk -v a="$address" -v s="$section" \
      '$1 == a && $(NF - 2) == s && / F / { print $NF; exit }' "$symbols")
    case $name in
      asan.module_ctor | sancov.module_ctor* | _sub_I_00099_*)
        found=$(objdump -d --no-show-raw-insn --disassemble="$name" "$o" | avx_instructions) ;;
      *) found="  (not a sanitizer's)" ;;
    esac
    if [ -n "$found" ]; then
      echo "code that runs at start in $o: ${name:-$entry}"
      echo "$found"
      failed=1
    fi
  done
done

if [ "$failed" = 0 ]; then
  echo "instruction sets: ok ($(printf '%s\n' "$avx2" | wc -l) AVX2 objects," \
    "$(printf '%s\n' "$objects" | wc -l) objects)"
fi
exit "$failed"
