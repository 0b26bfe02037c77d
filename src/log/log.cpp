/*
 * Stubs that let callers open and close a log without effect.
 */
#include "log/log.h"

namespace murel {

Result log_open() { return true; }
void log_close() {}

}  // namespace murel
