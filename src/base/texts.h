// The program's name, version and credit as it shows them.
#pragma once

namespace murel {

extern const char* const VERSION_TEXT;  // "murel 0.93 (12/31/00)"
extern const char* const CREDIT_TEXT;   // the author credit line

}  // namespace murel
