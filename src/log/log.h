// The log: opening always succeeds and nothing is ever written.
#pragma once

namespace murel {

int log_open();
void log_close();

}  // namespace murel
