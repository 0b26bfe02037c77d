// A display connection that breaks (the X server ends or goes away): Xlib
// calls its I/O error handler and ends the process when it returns. Ours
// ends the run's work first (the exit dump, the save), without a further X
// call, and exits with 1.
#pragma once

#include <functional>

namespace murel::sdl {

// Installs the handler; `save` is what it runs before the exit (empty:
// nothing). Called again, it replaces `save`.
void on_display_loss(std::function<void()> save);

}  // namespace murel::sdl
