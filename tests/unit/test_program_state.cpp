// The shared reset and start sequence give what a fresh process has: after
// a run that dirties every module (a game played, the terminal used, each
// animated background stepped, the options changed), reset_program_state()
// and start_program() in the same process must draw and dump exactly what
// a new murel process does over the same script. The fuzz targets, the
// benchmarks and the unit-test fixtures start through these two calls.

#include <gtest/gtest.h>

#include <string>

#include "../headless/harness.h"
#include "main/main.h"
#include "platform/platform.h"

namespace murel {
namespace {

using murel_test::run_murel;
using murel_test::Sandbox;
namespace fs = std::filesystem;

// Every animation in turn for a few hundred frames, a game, the terminal;
// each step leaves a dump and a raw frame in `out`.
std::string probe_script(const fs::path& out) {
  const std::string d = out.string() + "/";
  return "wait WAIT_START\n"
         "dump " +
         d + "0.json\nrawshot " + d +
         "0.raw\n"
         "frames 150\nrawshot " +
         d +
         "1.raw\n"  // fractal (the default)
         "menu 213\nframes 150\ndump " +
         d + "2.json\nrawshot " + d +
         "2.raw\n"  // dust
         "menu 214\nframes 150\nrawshot " +
         d +
         "3.raw\n"  // swarm
         "menu 212\nframes 150\nrawshot " +
         d +
         "4.raw\n"  // fractal
         "key SPACE\nframes 40\ndown LEFT\nframes 20\nup LEFT\nkey DOWN\nframes 120\n"
         "dump " +
         d + "5.json\nrawshot " + d +
         "5.raw\n"
         "key F12\ntype !!\nkey ENTER\ntype ls\nkey ENTER\nframes 5\n"
         "dump " +
         d + "6.json\nrawshot " + d + "6.raw\n";
}

constexpr const char* kOutputs[] = {"0.json", "0.raw",  "1.raw", "2.json", "2.raw", "3.raw",
                                    "4.raw",  "5.json", "5.raw", "6.json", "6.raw"};

// Plays, types into the terminal (history included), steps every background
// and changes every drawing option, then ends as a run ends.
const char* const kDirtyScript =
    "wait WAIT_START\nkey SPACE\nframes 30\nkey LEFT\nkey UP\nkey DOWN\nframes 200\n"
    "down RIGHT\nframes 30\nup RIGHT\nkey 5\nframes 100\n"
    "key F12\ntype cat opt\nkey ENTER\ntype !!\nkey ENTER\ntype date\nkey ENTER\nkey F12\n"
    "menu 213\nframes 90\nmenu 214\nframes 90\nmenu 212\nframes 90\nkey F12\n"
    "type ls\nkey ENTER\ntype ls\nkey ENTER\ntype ls\nkey ENTER\ntype ls\nkey ENTER\n"
    "type ls\nkey ENTER\ntype ls\nkey ENTER\ntype help\nkey ENTER\nkey F12\n"
    "menu 209\nmenu 210\nmenu 215\nmenu 211\nframes 20\nmenu 204\nframes 10\n";

// One run of the program inside this process, over a backend of its own.
void run_in_process(const std::string& script, const fs::path& folder, int format) {
  fs::create_directories(folder / "config");
  const fs::path script_file = folder / "script.txt";
  murel_support::write_file(script_file, script);
  CommandLine cmd;
  cmd.headless = true;
  cmd.script = script_file.string();
  cmd.has_seed = true;
  cmd.seed = 4242;
  cmd.pixel_format = format;
  cmd.config_dir = (folder / "config").string();
  std::string error;
  std::unique_ptr<Platform> platform = make_headless_platform(cmd, error);
  ASSERT_NE(platform, nullptr) << error;
  EXPECT_EQ(run_program(*platform, cmd), 0);
}

TEST(ProgramState, AResetAndAStartInOneProcessGiveWhatAFreshProcessGives) {
  for (int format = 0; format < 4; ++format) {
    SCOPED_TRACE("pixel format " + std::to_string(format));
    Sandbox fresh;
    const fs::path fresh_out = fresh.dir() / "out";
    fs::create_directories(fresh_out);
    const murel_test::Outcome reference =
        run_murel(fresh, probe_script(fresh_out),
                  {"--seed", "4242", "--pixel-format", std::to_string(format)});
    ASSERT_EQ(reference.exit_code, 0) << reference.err;

    Sandbox again;
    run_in_process(kDirtyScript, again.dir() / "dirty", format);
    const fs::path again_out = again.dir() / "out";
    fs::create_directories(again_out);
    run_in_process(probe_script(again_out), again.dir() / "clean", format);

    for (const char* name : kOutputs) {
      SCOPED_TRACE(name);
      const std::string want = murel_support::read_file(fresh_out / name);
      ASSERT_FALSE(want.empty());
      const std::string got = murel_support::read_file(again_out / name);
      if (std::string(name).ends_with(".json")) {
        EXPECT_EQ(nlohmann::json::parse(got), nlohmann::json::parse(want));
      } else {
        EXPECT_TRUE(got == want) << "the frame differs from a fresh process's";
      }
    }
  }
}

}  // namespace
}  // namespace murel
