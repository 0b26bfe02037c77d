// Whole scripted runs: calibration, the command line, the terminal word,
// activation, and the settings carried from one run to the next.
#include <gtest/gtest.h>

#include "harness.h"

namespace murel_test {
namespace {

// Each case gets a fresh Sandbox, so no rate or setting stored by one run can reach the next. The
// rate found need not equal the one asked for: 61 comes out as 62, and every later figure follows
// the measured value.
TEST(Calibration, MeasuresTheVirtualRefreshRate) {
  const struct {
    const char* refresh;
    int fps;
  } cases[] = {{"60", 60}, {"61", 62}, {"30", 30}};
  for (const auto& c : cases) {
    Sandbox box;
    // The dump is taken as soon as the wait is met, while the state's countdown is still at its
    // full length.
    const Outcome run = run_murel(box, "wait WAIT_START 1000\ndump -\n", {"--refresh", c.refresh});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.dumps.size(), 1u);
    const json& d = run.dumps[0];
    EXPECT_EQ(d["GameState"], 0);
    EXPECT_EQ(d["state_name"], "WAIT_START");
    EXPECT_EQ(d["fps"], c.fps) << c.refresh;
    // Both limits derive from the measured rate. For the 61 case that gives 62 * 6000 = 372000
    // frames and a timer of 6 * 62 = 372.
    EXPECT_EQ(d["max_frames"], c.fps * 6000);
    EXPECT_EQ(d["state_timer"], 6 * c.fps);
  }
}

TEST(Calibration, StatesAreNamedAndWaitRunsOut) {
  Sandbox box;
  // The first dump comes after one frame, while calibration is still under way. The wait for
  // SHOW_STATS then gives up after its limit of 50 and ends the script, so the second dump is
  // never reached and one dump is expected.
  const Outcome run = run_murel(box, "frames 1\ndump -\nwait SHOW_STATS 50\ndump -\n");
  EXPECT_EQ(run.exit_code, 3);  // the wait ran out
  ASSERT_EQ(run.dumps.size(), 1u);
  EXPECT_EQ(run.dumps[0]["GameState"], -99);
  EXPECT_EQ(run.dumps[0]["state_name"], "CALIBRATION");
}

// The match is a case-sensitive substring search over every word: "determine" and "--terminal"
// contain "term", "TERM" does not, and in {"x", "term"} the second word counts. No frame has run
// at the dump, so a normal start shows -100 and not yet the -99 of calibration.
TEST(CommandLine, TermAnywhereStartsInTheTerminal) {
  const struct {
    std::vector<std::string> words;
    int state;
  } cases[] = {{{"determine"}, 13}, {{"TERM"}, -100},     {{"x", "term"}, 13},
               {{}, -100},          {{"--terminal"}, 13}, {{"-x", "--seed=5"}, -100}};
  for (const auto& c : cases) {
    Sandbox box;
    const Outcome run = run_murel(box, "dump -\n", c.words);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_EQ(run.dumps[0]["GameState"], c.state);
  }
}

TEST(CommandLine, BadWordsAreRefusedBeforeAnythingRuns) {
  Sandbox box;
  const std::vector<std::vector<std::string>> bad = {{"--pixel-format", "4"},
                                                     {"--seed", "x"},
                                                     {"--refresh"},
                                                     {"--joysticks", "3"},
                                                     // desktop only: headless runs stay 640 x 480
                                                     {"--scale", "2"},
                                                     {"--fail", "no_such_operation"},
                                                     // an option where its value should be
                                                     {"--record", "--seed", "5"},
                                                     {"--exit-dump", "--log", "x"},
                                                     // a file named by nothing
                                                     {"--replay", ""},
                                                     {"--record", ""},
                                                     {"--exit-dump="}};
  for (const auto& args : bad) {
    const Outcome run = run_murel(box, "dump -\n", args);
    EXPECT_EQ(run.exit_code, 2) << args[0];
    EXPECT_TRUE(run.dumps.empty());
    // One line that names the option, and where to read more.
    EXPECT_EQ(run.err.rfind("murel: " + args[0].substr(0, args[0].find('=')), 0), 0u) << run.err;
    EXPECT_EQ(lines_of(run.err).size(), 2u) << run.err;
    EXPECT_NE(run.err.find("see 'murel --help'"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(box.dir() / "--seed"));
  EXPECT_FALSE(fs::exists(box.dir() / "--log"));
  // A word that looks like an option and is none is named, with the
  // pointer to the usage rather than the usage itself.
  for (const std::string word : {"--fullscreen", "--headles", "--", "--seed=", "--help=1"}) {
    const Outcome run = run_murel(box, "dump -\n", {word});
    EXPECT_EQ(run.exit_code, 2) << word;
    EXPECT_TRUE(run.dumps.empty()) << word;
    EXPECT_EQ(run.err.rfind("murel: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(word.substr(0, word.find('='))), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("see 'murel --help'"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("usage: murel"), std::string::npos) << run.err;
  }
  const Outcome parse = run_murel(box, "frames 1\nbogus command\n");
  EXPECT_EQ(parse.exit_code, 2);
  EXPECT_NE(parse.err.find("2"), std::string::npos) << parse.err;  // names the line
  EXPECT_FALSE(fs::exists(box.store()));                           // nothing ran

  // A value that begins with "--" is taken when it follows '='.
  Sandbox other;
  const std::string command = "cd " + quote(other.dir().string()) + " && " + quote(MUREL_BINARY) +
                              " --headless --exit-dump=--dump >/dev/null 2>&1 </dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(fs::exists(other.dir() / "--dump"));
}

// An output that would overwrite what the run reads or keeps, or another
// output, is refused before anything is opened: the file stays as it was.
TEST(CommandLine, AnOutputNeverOverwritesAnInputTheStoreOrAnotherOutput) {
  Sandbox box;
  write_file(box.store(), "kept\n");
  fs::create_directories(box.config() / "replays");
  write_file(box.config() / "replays" / "a.replay", "kept\n");
  write_file(box.dir() / "pic.ppm", "kept\n");
  write_file(box.dir() / "out.json", "kept\n");
  const std::string script_text = "frames 2\ndump -\n";
  const fs::path script = box.dir() / "script.txt";  // the harness's own --script
  write_file(script, script_text);
  fs::create_symlink(box.config(), box.dir() / "link");
  const struct {
    std::vector<std::string> args;
    fs::path untouched;
  } cases[] = {
      {{"--exit-dump", script.string()}, script},
      {{"--record", box.store().string()}, box.store()},
      {{"--exit-dump", (box.dir() / "link" / "murel.reg").string()}, box.store()},
      {{"--exit-dump", (box.config() / "replays" / "a.replay").string()},
       box.config() / "replays" / "a.replay"},
      {{"--exit-dump", (box.dir() / "pic.ppm").string(), "--desktop",
        (box.dir() / "." / "pic.ppm").string()},
       box.dir() / "pic.ppm"},
      {{"--exit-dump", (box.dir() / "events.log").string()}, {}},  // the harness's --log
      {{"--exit-dump", (box.dir() / "out.json").string(), "--record",
        (box.dir() / "out.json").string()},
       box.dir() / "out.json"},
      // a photo of the recording named "out" would be out.desktop-1.png
      {{"--record", (box.dir() / "out").string(), "--exit-dump",
        (box.dir() / "out.desktop-1.png").string()},
       box.dir() / "out"},
  };
  for (const auto& c : cases) {
    const std::string before = fs::exists(c.untouched) ? read_file(c.untouched) : "";
    const Outcome run = run_murel(box, script_text, c.args);
    EXPECT_EQ(run.exit_code, 2) << c.args[1] << ": " << run.err;
    EXPECT_TRUE(run.dumps.empty()) << c.args[1];
    EXPECT_EQ(run.err.rfind("murel: --", 0), 0u) << run.err;
    EXPECT_EQ(fs::exists(c.untouched) ? read_file(c.untouched) : "", before) << c.args[1];
  }
  EXPECT_FALSE(fs::exists(box.dir() / "out.desktop-1.png"));
  // The photo is left out, so the name is free; devices overwrite nothing.
  const Outcome free = run_murel(box, "frames 2\n",
                                 {"--record", (box.dir() / "rec").string(), "--record-no-desktop",
                                  "--exit-dump", (box.dir() / "rec.desktop-1.png").string()});
  EXPECT_EQ(free.exit_code, 0) << free.err;
  const Outcome devices =
      run_murel(box, "frames 2\n", {"--exit-dump", "/dev/null", "--log", "/dev/null"});
  EXPECT_EQ(devices.exit_code, 0) << devices.err;
}

// An output that cannot be written whole is named and ends the run with
// exit 5, after the settings are saved; 5 outranks 4 and 3.
TEST(CommandLine, AnOutputThatCannotBeWrittenEndsWithExitFive) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const struct {
    std::vector<std::string> args;
    std::string script;
    std::string named;
  } cases[] = {
      {{"--exit-dump", "/dev/full"}, "frames 2\n", "/dev/full"},
      {{"--record", "/dev/full"}, "frames 2\nkey SPACE\nframes 2\n", "/dev/full"},
      {{"--log", "/dev/full"}, "frames 2\nmenu 999\nframes 2\n", "/dev/full"},
      {{"--exit-dump", "-"}, "frames 2\n", "standard output"},  // run with stdout full
      // the wait that runs out would be 3
      {{"--exit-dump", "/dev/full"}, "wait SHOW_STATS 20\n", "/dev/full"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    std::vector<std::string> args = c.args;
    const bool full_stdout = c.named == "standard output";
    Outcome run;
    if (full_stdout) {
      const std::string command = quote(MUREL_BINARY) + " --headless --config-dir " +
                                  quote(box.config().string()) + " --exit-dump - >/dev/full 2>" +
                                  quote((box.dir() / "err").string()) + " </dev/null";
      const int status = std::system(command.c_str());
      run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      run.err = read_file(box.dir() / "err");
    } else {
      run = run_murel(box, c.script, args);
    }
    EXPECT_EQ(run.exit_code, 5) << c.args[0] << ": " << run.err;
    EXPECT_NE(run.err.find("cannot write " + c.named), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(box.store())) << c.args[0] << ": the settings were not saved";
  }
  // A photo beside a device has no place: none is made in /dev.
  EXPECT_FALSE(fs::exists("/dev/full.desktop-1.png"));
  // A photo that cannot be written is named too.
  Sandbox box;
  fs::create_directories(box.dir() / "rec.desktop-1.png");  // a folder in its place
  const Outcome photo = run_murel(box, "frames 2\n", {"--record", (box.dir() / "rec").string()});
  EXPECT_EQ(photo.exit_code, 5) << photo.err;
  EXPECT_NE(photo.err.find("cannot write " + (box.dir() / "rec.desktop-1.png").string()),
            std::string::npos)
      << photo.err;
}

// --help, the manual page and the README list the same options and the
// same exit codes.
TEST(CommandLine, HelpManualAndReadmeAgree) {
  Sandbox box;
  const Outcome help = run_murel(box, "", {"--help"});
  ASSERT_EQ(help.exit_code, 0) << help.err;
  const std::string manual = read_file(fs::path(MUREL_SOURCE_DIR) / "data/murel.6");
  const std::string readme = read_file(fs::path(MUREL_SOURCE_DIR) / "README.md");
  ASSERT_FALSE(manual.empty());
  ASSERT_FALSE(readme.empty());
  auto escaped = [](const std::string& option) {  // as roff writes it: \-\-pixel\-format
    std::string out;
    for (char c : option) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
  };
  int options = 0;
  for (const std::string& line : lines_of(help.out)) {
    if (line.rfind("  --", 0) != 0) continue;
    const std::string option = line.substr(2, line.find(' ', 2) - 2);
    ++options;
    const std::string e = escaped(option);
    EXPECT_TRUE(manual.find(".B " + e + "\n") != std::string::npos ||
                manual.find(".BI " + e + " \"") != std::string::npos)
        << option;
    EXPECT_NE(readme.find("`" + option), std::string::npos) << option;
  }
  EXPECT_GE(options, 12);
  EXPECT_NE(help.out.find("Scores and replays: $XDG_CONFIG_HOME/Vantoril"), std::string::npos);
  // Each exit code with the same meaning in all three.
  for (const char* code : {"0", "1", "2", "3", "4", "5"}) {
    EXPECT_NE(help.out.find(std::string("  ") + code + "  "), std::string::npos) << code;
  }
  for (const char* words : {"display", "was lost", "wait ran out", "no window system",
                            "could not be written whole", "first of 1, 5, 4, 3"}) {
    EXPECT_NE(help.out.find(words), std::string::npos) << words;
    EXPECT_NE(manual.find(words), std::string::npos) << words;
    EXPECT_NE(readme.find(words), std::string::npos) << words;
  }
}

// Frames run while inactive must neither count nor be made up later. After 100 inactive and 10
// active frames the timer is 10 lower, not 110.
TEST(Activation, AnInactiveWindowStandsStill) {
  Sandbox box;
  const Outcome run = run_murel(box,
                                "wait WAIT_START\ndump -\nactivate 0\nframes 100\ndump -\n"
                                "activate 1\nframes 10\ndump -\n");
  ASSERT_EQ(run.dumps.size(), 3u);
  EXPECT_EQ(run.dumps[1]["state_timer"], run.dumps[0]["state_timer"]);
  EXPECT_EQ(run.dumps[1]["clock_ms"], run.dumps[0]["clock_ms"]);
  EXPECT_EQ(run.dumps[1]["frame_counter"], run.dumps[0]["frame_counter"]);
  EXPECT_EQ(run.dumps[2]["state_timer"].get<int>(), run.dumps[0]["state_timer"].get<int>() - 10);
}

TEST(Settings, CarriedFromRunToRun) {
  Sandbox box;
  // First run: a fresh store; turn transparency on (options 239 ^ 16).
  Outcome first = run_murel(box, "wait WAIT_START\nmenu 209\ndump -\n");
  ASSERT_EQ(first.dumps.size(), 1u);
  EXPECT_EQ(first.dumps[0]["exec_count"], 1);
  EXPECT_EQ(first.dumps[0]["options"], 239 ^ 16);
  // The same Sandbox gives the second run the store the first one saved. Its dump precedes any
  // frame, so the values must come from loading.
  Outcome second = run_murel(box, "dump -\n");
  ASSERT_EQ(second.dumps.size(), 1u);
  EXPECT_EQ(second.dumps[0]["exec_count"], 2);
  EXPECT_EQ(second.dumps[0]["options"], 239 ^ 16);
}

TEST(Settings, AnUnwritableFolderFailsSilently) {
  Sandbox box;
  // A regular file stands where a parent folder is needed, so the folder cannot be created
  // whatever rights the test runs with. The run must still end normally and show no box.
  write_file(box.dir() / "file", "not a folder");
  const Outcome run =
      run_murel(box, "frames 2\n", {"--config-dir", (box.dir() / "file" / "x").string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.boxes().empty());
}

}  // namespace
}  // namespace murel_test
