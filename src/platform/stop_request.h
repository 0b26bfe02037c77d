// A request to end the program that may come from anywhere, a signal
// handler included: setting it is async-signal-safe. The SDL backend's
// modal loops (popup menu, message boxes, the wait for the desktop
// portal) look at it every turn, at least ten times a second, and leave
// at once when it is set; the program then ends through its close
// request as usual.
#pragma once

namespace murel {

void request_stop() noexcept;
bool stop_requested() noexcept;

}  // namespace murel
