// The log: opening always succeeds and nothing is ever written.
#pragma once

namespace murel {

[[nodiscard]] int log_open();
void log_close();

}  // namespace murel
