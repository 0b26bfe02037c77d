/*
 * Defines the program's texts once; all users share these constant pointers.
 */
#include "base/texts.h"

namespace murel {

const char* const VERSION_TEXT = "murel 0.93 (12/31/00)";
const char* const CREDIT_TEXT = "Made by the murel project and its players";

}  // namespace murel
