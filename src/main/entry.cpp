// The murel executable: parses the command line, makes the backend and
// runs the program over it.
#include <cstdio>
#include <string>
#include <vector>

#include "main/main.h"
#include "platform/quit_signals.h"

int main(int argc, char** argv) {
  using namespace murel;
  std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine cmd;
  std::string error;
  if (!parse_command_line(args, cmd, error)) {
    std::fprintf(stderr, "murel: %s\n%s", error.c_str(), usage_text().c_str());
    return 2;
  }
  if (cmd.help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (cmd.version) {
    std::puts("murel " MUREL_VERSION);
    return 0;
  }
  install_quit_signals();
  std::unique_ptr<Platform> platform;
  if (cmd.headless) {
    platform = make_headless_platform(cmd, error);
  } else {
#ifdef MUREL_HAVE_SDL
    platform = make_sdl_platform(cmd, error);
#else
    error = "this build has no window backend; run with --headless";
#endif
  }
  if (!platform) {
    std::fprintf(stderr, "murel: %s\n", error.c_str());
    return 2;
  }
  return run_program(*platform, cmd);
}
