// The log: opening always succeeds and nothing is ever written.
#pragma once

#include "base/result.h"

namespace murel {

Result log_open();
void log_close();

}  // namespace murel
