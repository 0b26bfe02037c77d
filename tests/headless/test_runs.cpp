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
  // One Sandbox serves all the runs here, because none of them may leave anything behind. The last
  // check of the test relies on that.
  Sandbox box;
  const std::vector<std::vector<std::string>> bad = {{"--pixel-format", "4"},
                                                     {"--seed", "x"},
                                                     {"--refresh"},
                                                     {"--joysticks", "3"},
                                                     // desktop only: headless runs stay 640 x 480
                                                     {"--scale", "2"},
                                                     {"--fail", "no_such_operation"}};
  for (const auto& args : bad) {
    const Outcome run = run_murel(box, "dump -\n", args);
    EXPECT_EQ(run.exit_code, 2) << args[0];
    EXPECT_TRUE(run.dumps.empty());
    EXPECT_FALSE(run.err.empty());
  }
  // A word that looks like an option and is none is named, with the usage.
  for (const std::string word : {"--fullscreen", "--headles", "--", "--seed=", "--help=1"}) {
    const Outcome run = run_murel(box, "dump -\n", {word});
    EXPECT_EQ(run.exit_code, 2) << word;
    EXPECT_TRUE(run.dumps.empty()) << word;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the message must open with the program's name.
    EXPECT_EQ(run.err.rfind("murel: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(word), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage: murel"), std::string::npos) << run.err;
  }
  const Outcome parse = run_murel(box, "frames 1\nbogus command\n");
  EXPECT_EQ(parse.exit_code, 2);
  EXPECT_NE(parse.err.find("2"), std::string::npos) << parse.err;  // names the line
  EXPECT_FALSE(fs::exists(box.store()));                           // nothing ran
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
    // The option ends at the first space after column 2. In "  --seed N" that space is at 8, so 6
    // characters are taken, "--seed". If no space follows, the length runs past the end and substr
    // stops at the end of the line.
    const std::string option = line.substr(2, line.find(' ', 2) - 2);
    ++options;
    const std::string e = escaped(option);
    // The manual sets an option without an argument with .B and one with an argument with .BI. The
    // newline or the space and quote after the name keep a short option from matching a longer one
    // that begins alike.
    EXPECT_TRUE(manual.find(".B " + e + "\n") != std::string::npos ||
                manual.find(".BI " + e + " \"") != std::string::npos)
        << option;
    EXPECT_NE(readme.find("`" + option), std::string::npos) << option;
  }
  // Without a lower bound the loop would pass even if the help layout changed and no line matched.
  EXPECT_GE(options, 12);
  // Each exit code with the same meaning in all three.
  for (const char* code : {"0", "1", "2", "3"}) {
    EXPECT_NE(help.out.find(std::string("  ") + code + "  "), std::string::npos) << code;
  }
  for (const char* words : {"display", "was lost", "wait ran out", "no window system"}) {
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
