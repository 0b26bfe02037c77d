// The particle collection in 16-byte SSE2 vectors, which every x86-64
// processor has.
#define MUREL_ISA sse2
#include "bgfx/collect.h"
