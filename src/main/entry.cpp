// The murel executable: parses the command line, makes the backend and
// runs the program over it.
#include <cstdio>
#include <string>
#include <vector>

#include "game/game.h"
#include "main/main.h"
#include "platform/quit_signals.h"
#include "platform/replay_files.h"
#include "platform/settings_store.h"
#include "platform/stop_request.h"
#include "replay/replay.h"
#ifdef MUREL_HAVE_VIDEO
#include <dlfcn.h>
#include <unistd.h>

#include "platform/video/video.h"
#endif

#ifdef MUREL_HAVE_VIDEO
namespace {

using MakeRecorder = decltype(&murel_make_recorder);

// The video module: beside the binary (a build tree), else where it is
// installed. Loaded only for a run that writes a video.
MakeRecorder load_video_module(std::string& error) {
  std::vector<std::string> places;
  const std::string installed = MUREL_VIDEO_MODULE;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    const std::string exe(self, static_cast<std::size_t>(n));
    const std::string folder = exe.substr(0, exe.rfind('/') + 1);
    places.push_back(folder + "murel-video.so");
    if (installed[0] != '/') places.push_back(folder + "../" + installed);
  }
  if (installed[0] == '/') places.push_back(installed);
  for (const std::string& place : places) {
    if (access(place.c_str(), F_OK) != 0) continue;
    void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      error = std::string("cannot load the video module: ") + dlerror();
      return nullptr;
    }
    if (auto make = reinterpret_cast<MakeRecorder>(dlsym(module, "murel_make_recorder"))) {
      return make;
    }
    error = "the video module " + place + " is not this build's";
    return nullptr;
  }
  error = "this installation has no video module (" + installed + ")";
  return nullptr;
}

}  // namespace
#endif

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
  if (!cmd.video_file.empty()) {
#ifndef MUREL_HAVE_VIDEO
    std::fprintf(stderr, "murel: --video: this build has no video support\n");
    return 2;
#endif
    // The video of a table entry is of the player's own table, which it
    // only reads (a replay saves nothing).
    if (cmd.replay_entry > 0 && cmd.config_dir.empty()) {
      cmd.config_dir = SettingsStore::folder_for("");
    }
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
#ifdef MUREL_HAVE_VIDEO
  std::unique_ptr<video::Recorder> recorder;
  if (!cmd.video_file.empty()) {
    video::Request request;
    request.output = cmd.video_file;
    request.scale = cmd.video_scale;
    request.rate_limit = cmd.video_fps;
    request.desktop_file = cmd.desktop_file;
    request.frame_rate = [] { return static_cast<int>(fps); };
    request.rate_measured = [] { return GameState < -100 || GameState > -96; };
    request.total = [] { return replay_frames(); };
    request.stopped = [] { return stop_requested(); };
    const MakeRecorder make = load_video_module(error);
    if (make != nullptr) recorder.reset(make(platform.get(), &request, &error));
    if (!recorder) {
      std::fprintf(stderr, "murel: %s\n", error.c_str());
      return 2;
    }
  }
  int code = run_program(recorder ? *recorder : *platform, cmd);
  if (recorder && code == 2) {
    recorder->discard();  // the run did not start (a replay refused)
  } else if (recorder) {
    // Written when the run is over; like every output, one not written
    // whole goes before a replay that differed and a wait that ran out.
    if (recorder->finish(stop_requested()) != 0 && code != 1) code = 5;
  }
  return code;
#else
  return run_program(*platform, cmd);
#endif
}
