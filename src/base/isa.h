// Instruction sets. The per-pixel kernels (the sprite copies, the particle
// collection) come in one build per set: plain C++, 16-byte SSE2 vectors
// and 32-byte AVX2 vectors, each a file of its own compiled with its own
// flags; spritefx/copies.h describes the layout. MUREL_X86_KERNELS, set by
// CMake for the whole build on x86-64, says that the SSE2 and AVX2 builds
// are there.
#pragma once

// A kernel file names its set before any #include, as
// `#define MUREL_ISA avx2` (scalar, sse2 or avx2); MUREL_ISA_LEVEL is then
// 0, 1 or 2 for its #if lines. An unknown name is an undeclared identifier
// in the kernels' static_assert on the level.
#define MUREL_ISA_LEVEL MUREL_ISA_LEVEL_OF(MUREL_ISA)
#define MUREL_ISA_LEVEL_OF(isa) MUREL_ISA_LEVEL_PASTE(isa)
#define MUREL_ISA_LEVEL_PASTE(isa) MUREL_ISA_LEVEL_##isa
#define MUREL_ISA_LEVEL_scalar 0
#define MUREL_ISA_LEVEL_sse2 1
#define MUREL_ISA_LEVEL_avx2 2

#if defined(MUREL_ISA)
#if MUREL_ISA_LEVEL >= 1 && !defined(__SSE2__)
#error "the SSE2 kernels are built for x86-64 only"
#endif
#if MUREL_ISA_LEVEL >= 2 && !defined(__AVX2__)
#error "files named *_avx2.cpp are compiled with -mavx2 (CMakeLists.txt)"
#endif
#if MUREL_ISA_LEVEL >= 2
#include <immintrin.h>
#elif MUREL_ISA_LEVEL >= 1
#include <emmintrin.h>
#endif
#endif

// Inline functions of the headers that the kernels use are compiled into
// every file that uses them, those built with -mavx2 included. Such
// functions sit in a namespace named by the flags, so that the linker can
// never keep a copy compiled for AVX2 for a caller that runs on every
// processor.
#if defined(__AVX2__)
#define MUREL_TARGET_NAMESPACE target_avx2
#else
#define MUREL_TARGET_NAMESPACE target_base
#endif

namespace murel {

// Narrowest first; the enumerators are the kernels' namespace names.
enum class Isa { scalar, sse2, avx2 };

inline namespace MUREL_TARGET_NAMESPACE {

// Whether this build has kernels for `isa` and this processor runs them.
inline bool isa_usable(Isa isa) {
  if (isa == Isa::scalar) return true;
#if MUREL_X86_KERNELS
  return isa == Isa::sse2 || __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// The widest usable one: what the game draws with.
inline Isa widest_isa() {
  return isa_usable(Isa::avx2) ? Isa::avx2 : isa_usable(Isa::sse2) ? Isa::sse2 : Isa::scalar;
}

}  // namespace MUREL_TARGET_NAMESPACE
}  // namespace murel
