// The particle collection in 32-byte AVX2 vectors, for the processors that
// have them. CMake compiles this file with -mavx2; nothing in it runs
// before particle_routines() has asked the processor.
#define MUREL_ISA avx2
#include "bgfx/collect.h"
