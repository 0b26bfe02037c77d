// The murel executable: parses the command line, makes the backend and
// runs the program over it.
#include <cstdio>
#include <string>
#include <vector>

#include "main/main.h"
#include "platform/quit_signals.h"
#include "platform/replay_files.h"

int main(int argc, char** argv) {
  using namespace murel;
  std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine cmd;
  std::string error;
  if (!parse_command_line(args, cmd, error)) {
    std::fprintf(stderr, "murel: %s\nsee 'murel --help'\n", error.c_str());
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
  if (!check_outputs(cmd, error)) {
    std::fprintf(stderr, "murel: %s\n", error.c_str());
    return 2;
  }
  install_quit_signals();
  if (!cmd.replay_file.empty()) {
    std::string why;
    if (!read_small_file(cmd.replay_file, ReplayFiles::MAX_FILE_SIZE, cmd.replay_text, why)) {
      std::fprintf(stderr, "murel: cannot read the replay %s: %s\n", cmd.replay_file.c_str(),
                   why.c_str());
      return 2;
    }
  }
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
