#include "log/log.h"

namespace murel {

int log_open() { return 1; }
void log_close() {}

}  // namespace murel
