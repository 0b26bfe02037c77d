// The program's command line: the backend's options, the replay layers'
// and the program's own, parsed once by the entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "replay/replay.h"

namespace murel {

// The backend is opened with the BackendOptions part and the replay layers
// with the ReplayOptions part; the rest is read by main/ alone.
struct CommandLine : BackendOptions, ReplayOptions {
  bool headless = false;  // the backend to open
  bool help = false;
  bool version = false;
  bool has_seed = false;
  std::uint32_t seed = 0;
  std::string exit_dump;  // --exit-dump FILE: the state as a dump when the run ends
  // --video OUT: the run written as a video file (a headless run), each
  // game pixel a video_scale x video_scale block, at most video_fps frames
  // a second (0: the container's own limit).
  std::string video_file;
  int video_scale = 2;
  int video_fps = 0;
  std::string text;  // every other word, joined by blanks
};

// Parses the command line; false with a message in `error` when bad: a
// word that begins with "--" and is no option is bad, unless it holds
// "term".
[[nodiscard]] bool parse_command_line(const std::vector<std::string>& args, CommandLine& cmd,
                                      std::string& error);
// False with a message when an output the command line asks for
// (--record and its photos, --exit-dump, --log) would overwrite the store,
// an input of the run, or another output. Looks at the files as they are.
[[nodiscard]] bool check_outputs(const CommandLine& cmd, std::string& error);
// What --help prints: the options and the exit codes.
const std::string& usage_text();

}  // namespace murel
