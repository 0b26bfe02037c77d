// The copies in 32-byte AVX2 vectors, for the processors that have them.
// CMake compiles this file with -mavx2; nothing in it runs before
// sprite_fx() has asked the processor.
#define MUREL_ISA avx2
#include "spritefx/copies.h"
