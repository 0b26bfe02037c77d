// The reference copies alone, in plain C++: what a build for a processor
// other than x86-64 draws with.
#define MUREL_ISA scalar
#include "spritefx/copies.h"
