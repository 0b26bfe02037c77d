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

// Installs, once, an error handler that lets a message sent to a window
// already destroyed fail quietly (see display_loss.cpp); every other error
// goes to the handler there was. Called before SDL opens the display: SDL
// puts back the handler it found there when it closes, which then answers
// an error that arrives at the close.
void forgive_messages_to_closed_windows();

}  // namespace murel::sdl
