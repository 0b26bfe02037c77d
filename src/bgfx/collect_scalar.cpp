// The particle collection in plain C++, one entry at a time: what a build
// for a processor other than x86-64 draws with.
#define MUREL_ISA scalar
#include "bgfx/collect.h"
