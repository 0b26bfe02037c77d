#include "platform/quit_signals.h"

#include <signal.h>

#include <initializer_list>

#include "platform/stop_request.h"

namespace murel {

namespace {

extern "C" void on_quit_signal(int) { request_stop(); }

}  // namespace

void install_quit_signals() {
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  // Restarted, so that no read or write anywhere fails on the way; the
  // loops that wait look at the request at least ten times a second.
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace murel
