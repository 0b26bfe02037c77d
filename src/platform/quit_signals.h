// The signals that ask a program to end (SIGINT from the terminal, SIGTERM
// from a session or a service manager, SIGHUP when the terminal closes or
// the user logs out): each becomes a stop request (stop_request.h), which
// the backend's loops turn into the window's close request, so the program
// ends through its normal shutdown, with its saves, within about a second
// whatever is open (the menu, a box). Repeats change nothing more.
#pragma once

namespace murel {

// Installs the handlers; called once by the executable before the backend
// is made.
void install_quit_signals();

}  // namespace murel
