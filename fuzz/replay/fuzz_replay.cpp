// Replay files on any bytes: the reader, then the program playing what it
// accepts.
//
// - a refused file comes with a reason;
// - an accepted file writes back to a text the reader takes again, and
//   that writes back unchanged;
// - a short accepted replay plays back through the real program over the
//   headless backend (the frame loop, the window procedure, every handler)
//   to its end without a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "program.h"
#include "replay/replay.h"

namespace murel::fuzz {
namespace {

// Frames a replay may ask for before it is only read, not played.
constexpr std::uint32_t PLAYED_FRAMES = 1500;

const std::string& desktop_file() {
  static const std::string file = [] {
    const std::string f = write_desktop_file();
    std::atexit([] { std::remove(desktop_file().c_str()); });
    return f;
  }();
  return file;
}

void play(const std::string& text) {
  CommandLine cmd;
  cmd.headless = true;
  cmd.desktop_file = desktop_file();
  cmd.faults = {"store_open"};
  cmd.replay_file = "fuzz.replay";
  cmd.replay_text = text;
  std::string error;
  std::unique_ptr<Platform> p = make_headless_platform(cmd, error);
  if (!p) {
    std::fprintf(stderr, "cannot make the headless backend: %s\n", error.c_str());
    std::abort();
  }
  const int code = run_program(*p, cmd);
  MUREL_FUZZ_CHECK(code == 0 || code == 4, code);
  MUREL_FUZZ_CHECK(current_record.score <= SCORE_MAX, current_record.score);
  MUREL_FUZZ_CHECK(name_ends_in_time(current_record.name), 0);
}

}  // namespace
}  // namespace murel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murel;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Replay replay;
  std::string error;
  if (!parse_replay(text, replay, error)) {
    MUREL_FUZZ_CHECK(!error.empty(), 0);
    return 0;
  }
  const std::string written = format_replay(replay);
  Replay again;
  MUREL_FUZZ_CHECK(parse_replay(written, again, error), 0);
  MUREL_FUZZ_CHECK(format_replay(again) == written, 0);
  if (replay.end_frame <= fuzz::PLAYED_FRAMES) fuzz::play(text);
  return 0;
}
